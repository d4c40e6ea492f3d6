/*
 * Scales a logo's size to its preview: 300 x 200 becomes 100 x 66, cut from 66.67.
 */
#include "core/parish_settings/logo_preview.h"

namespace mk {

QSize logo_preview_size(const QSize& image) {
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0) return {};
    if (w > h) return {100, int(double(h) * 100.0 / double(w))};
    return {int(double(w) * 100.0 / double(h)), 100};
}

}  // namespace mk
