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
    // Eight bytes a step: fewer instructions per byte than one at a time.
    for (; i + 8 <= size; i += 8)
        width += quint64(estimates[p[i]]) + estimates[p[i + 1]] + estimates[p[i + 2]] + estimates[p[i + 3]] +
                 estimates[p[i + 4]] + estimates[p[i + 5]] + estimates[p[i + 6]] + estimates[p[i + 7]];
    for (; i < size; ++i) width += estimates[p[i]];
    return width;
}

// Whether a text of `size` bytes may be estimated wider than `floor`: no
// byte counts more than `widest_byte`, so most texts of a long column are
// ruled out by their length alone, before any per-byte estimate.
inline bool may_be_wider(size_t size, quint64 widest_byte, quint64 floor) { return quint64(size) * widest_byte > floor; }

}  // namespace mk
