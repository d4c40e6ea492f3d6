#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace mk {

// The letterhead logo as the page needs it: the file's own pixel size, which
// fixes the drawn geometry, and the pixels handed to the PDF writer.
struct LetterheadLogo {
    QSize source_size;
    QImage image;
    bool isNull() const { return image.isNull(); }
};

// Longer side, in pixels, of the embedded logo: four pixels per point of the
// 50 pt it is drawn at, enough for print. A smaller logo is never enlarged.
constexpr int logo_embed_pixels = 200;

// The largest logo file read; a logo is a few hundred kilobytes at most.
constexpr qint64 max_logo_bytes = 20ll * 1024 * 1024;

// The bytes of the logo file at `path`, or a null array unless it is a
// regular file of at most max_logo_bytes: the path comes from the register's
// settings, and a FIFO or a device (/dev/zero) there must neither stall the
// program nor fill its memory.
QByteArray read_logo_file(const QString& path);

// The logo's image, or a null image when the file is refused or no image.
// A 16-bit RGB PNG with a transparent colour comes out right.
QImage read_logo_image(const QString& path);

// The logo at `path` for the page, or a null logo when read_logo_image has
// none. The file is read for every document, as the settings are; its
// decoded form is reused while the bytes stay the same.
LetterheadLogo load_letterhead_logo(const QString& path);

}  // namespace mk
