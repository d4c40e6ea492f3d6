#include "core/documents/letterhead_logo.h"

#include "core/documents/letterhead_logo_cache.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>

namespace mk {

namespace {

// The transparent colour of a 16-bit RGB PNG, and the file without its tRNS
// chunk. Qt's PNG reader garbles such images (stripes, wrong colours), but
// reads them right without the chunk; the colour is then applied here.
struct RgbKey {
    std::array<quint16, 3> rgb;
    QByteArray without_key;
};

std::optional<RgbKey> rgb16_key(const QByteArray& png) {
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!png.startsWith(signature)) return std::nullopt;
    bool rgb16 = false;
    for (qsizetype at = signature.size(); at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        if (length > quint32(png.size() - at - 12)) return std::nullopt;
        const QByteArrayView type(png.constData() + at + 4, 4);
        const char* data = png.constData() + at + 8;
        const qsizetype whole = 12 + qsizetype(length);
        if (type == "IHDR" && length >= 13) {
            rgb16 = quint8(data[8]) == 16 && quint8(data[9]) == 2;  // bit depth, colour type
            if (!rgb16) return std::nullopt;
        } else if (type == "tRNS") {
            if (!rgb16 || length != 6) return std::nullopt;
            RgbKey key{{qFromBigEndian<quint16>(data), qFromBigEndian<quint16>(data + 2),
                        qFromBigEndian<quint16>(data + 4)},
                       png.left(at) + png.mid(at + whole)};
            return key;
        } else if (type == "IDAT" || type == "IEND") {
            return std::nullopt;  // the key comes before the pixels or not at all
        }
        at += whole;
    }
    return std::nullopt;
}

QImage decode(const QByteArray& bytes) {
    const std::optional<RgbKey> key = rgb16_key(bytes);
    QByteArray data = key ? key->without_key : bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (!key || image.isNull()) return image;
    image = image.convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgba64*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x].red() == key->rgb[0] && line[x].green() == key->rgb[1] && line[x].blue() == key->rgb[2])
                line[x] = QRgba64::fromRgba64(0, 0, 0, 0);
    }
    return image;
}

}  // namespace

QByteArray read_logo_file(const QString& path) {
    if (path.isEmpty()) return {};
    // Without blocking: opening a FIFO for reading waits for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    QByteArray bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max_logo_bytes) {
        QFile file;
        // One byte more than allowed tells a file that grew since.
        if (file.open(fd, QIODevice::ReadOnly)) bytes = file.read(max_logo_bytes + 1);
        if (bytes.size() > max_logo_bytes) bytes.clear();
    }
    ::close(fd);
    return bytes.isEmpty() ? QByteArray() : bytes;
}

QImage read_logo_image(const QString& path) {
    const QByteArray bytes = read_logo_file(path);
    return bytes.isNull() ? QImage() : decode(bytes);
}

namespace {

LetterheadLogo logo_for_page(const QByteArray& bytes) {
    QImage image = decode(bytes);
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
    const QByteArray bytes = read_logo_file(path);
    if (bytes.isNull()) return {};
    return cached_letterhead_logo(path, bytes, [&] { return logo_for_page(bytes); });
}

}  // namespace mk
