#include "core/parish_settings/letterhead.h"

#include "core/store/database.h"
#include "core/store/schema.h"

#include <array>
#include <utility>

namespace mk {

namespace keys = parish_settings_keys;

namespace {

// The keys and their members, in the order in which they are written.
using Member = QString Letterhead::*;
constexpr std::array<std::pair<const char*, Member>, 5> letterhead_keys{{
    {keys::logo_path, &Letterhead::logo_path},
    {keys::parafia_name, &Letterhead::name},
    {keys::parafia_address, &Letterhead::address},
    {keys::parafia_phone, &Letterhead::phone},
    {keys::parafia_email, &Letterhead::email},
}};

}  // namespace

Letterhead read_letterhead(const QString& db_path) {
    Letterhead head;
    Database db(db_path);
    if (!db.has_table("settings")) return head;
    Statement q = db.prepare("SELECT key, value FROM settings WHERE key IN (?, ?, ?, ?, ?)");
    for (int k = 0; k < int(letterhead_keys.size()); ++k) q.bind(k + 1, QString::fromLatin1(letterhead_keys[size_t(k)].first));
    while (q.step()) {
        const QString key = q.text(0);
        for (const auto& [name, member] : letterhead_keys)
            if (key == QLatin1String(name)) head.*member = q.text(1);  // a stored NULL reads as empty
    }
    return head;
}

void write_letterhead(const QString& db_path, const Letterhead& letterhead) {
    QList<std::pair<QString, QString>> pairs;
    for (const auto& [name, member] : letterhead_keys) pairs.append({QString::fromLatin1(name), letterhead.*member});
    write_settings(db_path, pairs);
}

}  // namespace mk
