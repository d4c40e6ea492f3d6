/*
 * Builds a ZIP package in memory: minizip writes through file functions made for a QBuffer, and
 * the caller gets the buffer's bytes. Parts become entries in list order, and a failing minizip
 * call ends in a std::runtime_error.
 */
#pragma once

#include "core/exchange/zip_device.h"

#include <minizip/zip.h>

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <stdexcept>

namespace mk::test {

enum class ZipMethod { deflated, stored };

// A ZIP package with the given parts, built in memory.
inline QByteArray zip_of(const QList<QPair<QString, QByteArray>>& parts, ZipMethod method = ZipMethod::deflated) {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    zlib_filefunc64_def functions = zip_functions_of(buffer);
    zipFile zip = zipOpen2_64(&buffer, APPEND_STATUS_CREATE, nullptr, &functions);
    if (!zip) throw std::runtime_error("zipOpen2_64 failed");
    const bool stored = method == ZipMethod::stored;
    for (const auto& [name, data] : parts) {
        const zip_fileinfo info{};
        bool ok = zipOpenNewFileInZip64(zip, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION,
                                        data.size() >= 0xFFFFFFFFll) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, data.constData(), unsigned(data.size())) == ZIP_OK;
        // Closing stands first in the condition so that it runs even after a failed write; the
        // earlier failure still keeps ok false.
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
        if (!ok) {
            zipClose(zip, nullptr);
            throw std::runtime_error("writing a ZIP entry failed");
        }
    }
    // zipClose writes the central directory, so the buffer holds a complete package only after
    // this call.
    if (zipClose(zip, nullptr) != ZIP_OK) throw std::runtime_error("zipClose failed");
    return buffer.data();
}

}  // namespace mk::test
