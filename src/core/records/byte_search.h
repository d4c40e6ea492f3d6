#pragma once

#include <cstddef>

namespace mk {

// The first place of `needle` (two bytes or more) in [hay, hay + size), or
// nullptr.
const char* find_bytes(const char* hay, size_t size, const char* needle, size_t length);

}  // namespace mk
