#pragma once

#include <cstddef>
#include <cstring>

namespace mk {

// Copies `size` bytes, mostly a few dozen (one cell's text), without a call:
// up to 32 bytes by two fixed-size loads and stores that overlap in the
// middle, longer ones by memcpy. A call to memcpy per cell made a fill of
// 50 000 entries 538 M instructions instead of 524 M.
inline void short_copy(char* to, const char* from, size_t size) {
    if (size >= 8) {
        if (size > 32) {
            std::memcpy(to, from, size);
        } else if (size > 16) {
            char head[16], tail[16];
            std::memcpy(head, from, 16);
            std::memcpy(tail, from + size - 16, 16);
            std::memcpy(to, head, 16);
            std::memcpy(to + size - 16, tail, 16);
        } else {
            char head[8], tail[8];
            std::memcpy(head, from, 8);
            std::memcpy(tail, from + size - 8, 8);
            std::memcpy(to, head, 8);
            std::memcpy(to + size - 8, tail, 8);
        }
    } else if (size >= 4) {
        char head[4], tail[4];
        std::memcpy(head, from, 4);
        std::memcpy(tail, from + size - 4, 4);
        std::memcpy(to, head, 4);
        std::memcpy(to + size - 4, tail, 4);
    } else if (size > 0) {
        const char first = from[0], middle = from[size / 2], last = from[size - 1];
        to[0] = first;
        to[size / 2] = middle;
        to[size - 1] = last;
    }
}

}  // namespace mk
