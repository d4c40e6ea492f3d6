#pragma once

#include <QSize>

namespace mk {

// The preview size of a logo: the longer side becomes 100 pixels, the other
// one keeps the ratio, truncated. An empty image gives an empty size.
QSize logo_preview_size(const QSize& image);

}  // namespace mk
