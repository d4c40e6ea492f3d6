#pragma once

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
    bool empty() const { return !row.has_value(); }
};

}  // namespace mk
