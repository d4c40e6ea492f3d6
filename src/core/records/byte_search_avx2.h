#pragma once

#include <cstddef>

namespace mk {

// True when this processor runs AVX2 code.
bool has_avx2();
// find_bytes over 32 positions a step; only where has_avx2().
const char* find_bytes_avx2(const char* hay, size_t size, const char* needle, size_t length);

}  // namespace mk
