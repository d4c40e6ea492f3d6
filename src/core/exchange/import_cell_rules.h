#pragma once

#include "core/exchange/exchange_file.h"

#include <QString>

#include <optional>

namespace mk {

// How the import reads the cells of an exchange file.

// The row's ID: numbers truncated toward zero, booleans as 1/0, texts only
// when they are decimal numbers (blanks around them allowed); nothing
// otherwise.
std::optional<qint64> import_id(const Cell& cell);
// The field text of a cell.
QString import_field_text(const Cell& cell);

}  // namespace mk
