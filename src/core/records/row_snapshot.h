#pragma once

#include "core/records/row_version.h"

#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace mk {

// The selected row: its position in the whole grid, its ID when the ID cell
// reads as a whole number, and the 26 field texts. Empty when nothing is
// selected.
struct RowSnapshot {
    std::optional<int> row;
    std::optional<qint64> id;
    std::optional<QStringList> fields;
    // The entry's version as the grid was filled with it.
    std::optional<RowVersion> version;
    bool empty() const { return !row.has_value(); }
};

}  // namespace mk
