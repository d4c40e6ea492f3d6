#pragma once

#include "core/records/pod_block.h"

#include <cstddef>

namespace mk {

// Appends the lower-cased form of a cell (full Unicode lower-casing),
// NUL-terminated, for the filter.
void append_lower(PodBlock<char>& lower, const char* utf8, size_t size);

}  // namespace mk
