#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>

namespace mk {

// Estimated advance, in 1/64 px of the grid's font, of each UTF-8 byte: an
// ASCII character's own advance, a generous one for the lead byte of any
// other character, nothing for continuation bytes. Only ranks texts; the
// widest few are then measured exactly.
using WidthEstimates = std::array<quint16, 256>;

// The estimated width of a cell's UTF-8 text.
inline quint64 estimate_width(const char* utf8, size_t size, const WidthEstimates& estimates) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    quint64 width = 0;
    size_t i = 0;
    // Eight bytes a step, then the last few by one jump into a run of
    // additions: fewer instructions per byte than a loop over single bytes.
    for (; i + 8 <= size; i += 8)
        width += quint64(estimates[p[i]]) + estimates[p[i + 1]] + estimates[p[i + 2]] + estimates[p[i + 3]] +
                 estimates[p[i + 4]] + estimates[p[i + 5]] + estimates[p[i + 6]] + estimates[p[i + 7]];
    p += i;
    switch (size - i) {
    case 7: width += estimates[p[6]]; [[fallthrough]];
    case 6: width += estimates[p[5]]; [[fallthrough]];
    case 5: width += estimates[p[4]]; [[fallthrough]];
    case 4: width += estimates[p[3]]; [[fallthrough]];
    case 3: width += estimates[p[2]]; [[fallthrough]];
    case 2: width += estimates[p[1]]; [[fallthrough]];
    case 1: width += estimates[p[0]]; [[fallthrough]];
    default: break;
    }
    return width;
}

}  // namespace mk
