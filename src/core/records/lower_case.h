#pragma once

#include "core/records/pod_block.h"
#include "core/records/width_estimates.h"

#include <cstddef>

namespace mk {

// Appends the lower-cased form of a cell (full Unicode lower-casing),
// NUL-terminated, for the filter; returns the cell's estimated width, taken
// in the same pass.
quint64 append_lower(PodBlock<char>& lower, const char* utf8, size_t size, const WidthEstimates& estimates);

}  // namespace mk
