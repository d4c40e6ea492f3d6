#pragma once

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace mk::test {

// A ZIP package with the given parts, built in memory.
inline QByteArray zip_of(const QList<QPair<QString, QByteArray>>& parts) {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        QuaZip zip(&buffer);
        zip.open(QuaZip::mdCreate);
        for (const auto& [name, data] : parts) {
            QuaZipFile f(&zip);
            f.open(QIODevice::WriteOnly, QuaZipNewInfo(name));
            f.write(data);
            f.close();
        }
        zip.close();
    }
    return buffer.data();
}

}  // namespace mk::test
