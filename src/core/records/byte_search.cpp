#include "core/records/byte_search.h"

#include <QtGlobal>

#include <cstring>

namespace mk {

// The first place of `needle` (two bytes or more) in [hay, hay + size):
// sixteen positions at a time are tested for the needle's first and last
// bytes, and only those that hold both are compared in full.
const char* find_bytes(const char* hay, size_t size, const char* needle, size_t length) {
    using Bytes16 = unsigned char __attribute__((vector_size(16)));
    if (size < length) return nullptr;
    const Bytes16 first = Bytes16{} + static_cast<unsigned char>(needle[0]);
    const Bytes16 last = Bytes16{} + static_cast<unsigned char>(needle[length - 1]);
    size_t i = 0;
    for (; i + length - 1 + 16 <= size; i += 16) {
        Bytes16 a, b;
        std::memcpy(&a, hay + i, 16);
        std::memcpy(&b, hay + i + length - 1, 16);
        const Bytes16 hits = (a == first) & (b == last);
        quint64 halves[2];
        std::memcpy(halves, &hits, 16);
        if (!(halves[0] | halves[1])) continue;
        for (size_t k = 0; k < 16; ++k)
            if (hits[k] && std::memcmp(hay + i + k + 1, needle + 1, length - 2) == 0) return hay + i + k;
    }
    return static_cast<const char*>(memmem(hay + i, size - i, needle, length));
}

}  // namespace mk
