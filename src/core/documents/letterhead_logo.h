#pragma once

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

// The logo at `path`, or a null logo when nothing exists there or the file is
// no usable image. The decoded logo is kept per process and reused while the
// file's absolute path and contents stay the same, so only a changed or
// replaced file is decoded again.
LetterheadLogo load_letterhead_logo(const QString& path);

}  // namespace mk
