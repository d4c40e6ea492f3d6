#include "core/documents/letterhead_logo.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace mk {

namespace {

LetterheadLogo decode_logo(const QString& path) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
    LetterheadLogo logo{image.size(), {}};
    // A large logo is embedded at its drawn size only; a smaller one keeps
    // its pixels and the viewer enlarges it.
    if (std::max(image.width(), image.height()) > logo_embed_pixels) {
        QSize size = image.size().scaled(logo_embed_pixels, logo_embed_pixels, Qt::KeepAspectRatio);
        size = size.expandedTo(QSize(1, 1));  // a thin strip keeps its one pixel row
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The page takes RGB32 and premultiplied ARGB32 as they are and converts
    // any other format on every document; opaque images also skip the mask.
    logo.image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                               : QImage::Format_RGB32);
    return logo;
}

}  // namespace

LetterheadLogo load_letterhead_logo(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return {};
    // The file's bytes, not its size and times, tell whether it changed: a
    // same-sized rewrite can keep both times within their granularity, and
    // copies or unpacked archives keep old times. Reading a logo file is
    // cheap next to decoding it.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    file.close();
    // One logo is in use at a time; documents are drawn on the GUI thread.
    static QString cached_path;
    static QByteArray cached_bytes;
    static LetterheadLogo cached_logo;
    const QString absolute = info.absoluteFilePath();
    if (absolute != cached_path || bytes != cached_bytes) {
        cached_logo = decode_logo(path);
        cached_path = absolute;
        cached_bytes = bytes;
    }
    return cached_logo;
}

}  // namespace mk
