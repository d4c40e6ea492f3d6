#pragma once

#include <QtGlobal>

#include <cstddef>
#include <limits>

namespace mk {

// Width candidates are sorted out by byte length before any per-byte
// estimate: no byte is estimated wider than `widest_byte`, so a text shorter
// than this cannot be estimated wider than `floor`, the narrowest of a
// column's widest texts kept so far. Only texts from this length on are
// estimated. The bound is loose (the widest byte is a CJK character's lead
// byte), so it spares a fill of 50 000 entries only about 1 % of its
// instructions (5.5 M of 530 M): the repeated long texts still pass.
inline size_t shortest_possibly_wider(quint64 floor, quint64 widest_byte) {
    if (widest_byte == 0) return std::numeric_limits<size_t>::max();
    return size_t(floor / widest_byte) + 1;
}

}  // namespace mk
