#pragma once

#include <cstddef>

namespace mk {

// The first place of `needle` (two bytes or more) in [hay, hay + size), or
// nullptr.
const char* find_bytes(const char* hay, size_t size, const char* needle, size_t length);
// The path find_bytes takes on processors without AVX2; size >= length.
const char* find_bytes_16(const char* hay, size_t size, const char* needle, size_t length);

}  // namespace mk
