#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace mk {

// What an accepted sign-in dialog yields: named text fields in a fixed order
// (online: uid, email, token, refreshToken, username, role; offline:
// username, full_name, role). Held in memory only.
struct UserData {
    QList<QPair<QString, QString>> fields;

    QString value(const QString& key) const {
        for (const auto& [k, v] : fields)
            if (k == key) return v;
        return {};
    }
    bool has(const QString& key) const {
        for (const auto& f : fields)
            if (f.first == key) return true;
        return false;
    }
    QStringList keys() const {
        QStringList out;
        for (const auto& f : fields) out << f.first;
        return out;
    }
};

}  // namespace mk
