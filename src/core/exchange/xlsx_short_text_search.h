#pragma once

#include <cstring>

namespace mk::xlsx {

// A worksheet's names, attribute values and cell texts are mostly a few
// bytes long, and a call of memchr costs more than a loop over them: the
// first `short_text` bytes are searched by a loop, only a longer text by
// the library. FIGURE_SHORT_TEXT
constexpr long short_text = 64;

// The first `c` in [from, to), or null.
inline const char* find_byte(const char* from, const char* to, char c) {
    const char* stop = to - from > short_text ? from + short_text : to;
    for (const char* q = from; q < stop; ++q)
        if (*q == c) return q;
    if (stop == to) return nullptr;
    return static_cast<const char*>(std::memchr(stop, c, size_t(to - stop)));
}

// Whether [from, to) holds `a` or `b`.
inline bool holds_either(const char* from, const char* to, char a, char b) {
    if (to - from <= short_text) {
        for (const char* q = from; q < to; ++q)
            if (*q == a || *q == b) return true;
        return false;
    }
    return std::memchr(from, a, size_t(to - from)) || std::memchr(from, b, size_t(to - from));
}

}  // namespace mk::xlsx
