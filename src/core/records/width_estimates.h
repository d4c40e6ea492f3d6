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

// The estimated width of a cell's UTF-8 text (the fill takes it two bytes a
// lookup: PairWidthEstimates).
inline quint64 estimate_width(const char* utf8, size_t size, const WidthEstimates& estimates) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    quint64 width = 0;
    for (size_t i = 0; i < size; ++i) width += estimates[p[i]];
    return width;
}

}  // namespace mk
