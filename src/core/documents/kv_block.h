#pragma once

#include <QString>

#include <optional>

namespace mk {

// One pair of a key-value block: the label (colon added when drawn) and the
// value, which may be missing.
struct KvPair {
    QString label;
    std::optional<QString> value;
};

// A value wider than the space from its start to the right margin is set
// smaller down to this size, then wrapped under its start at this size,
// kv_wrap_leading apart.
constexpr double kv_min_size = 8;
constexpr double kv_wrap_leading = 10;

}  // namespace mk
