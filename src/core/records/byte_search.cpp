#include "core/records/byte_search.h"

#include "core/records/byte_search_avx2.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mk {

// Sixteen positions at a time are tested for the needle's first and last
// bytes, and only those that hold both are compared in full.
const char* find_bytes_16(const char* hay, size_t size, const char* needle, size_t length) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[length - 1]);
    for (; i + length - 1 + 16 <= size; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + length - 1));
        // One bit per position, taken out in one step.
        auto hits = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        for (; hits; hits &= hits - 1) {
            const size_t k = size_t(__builtin_ctz(hits));
            if (std::memcmp(hay + i + k + 1, needle + 1, length - 2) == 0) return hay + i + k;
        }
    }
#endif
    return static_cast<const char*>(memmem(hay + i, size - i, needle, length));
}

const char* find_bytes(const char* hay, size_t size, const char* needle, size_t length) {
    if (size < length) return nullptr;
    static const bool wide = has_avx2();
    return wide ? find_bytes_avx2(hay, size, needle, length) : find_bytes_16(hay, size, needle, length);
}

}  // namespace mk
