#pragma once

#include "core/exchange/exchange_file.h"

#include <QString>

#include <optional>
#include <type_traits>

namespace mk {

// How the import reads the cells of an exchange file.

// The value of 1 to 15 ASCII digits (code units of UTF-8 or UTF-16), as
// every exported ID is; none for anything else. Below 10^15 the general
// conversion, through a double, could not give another value, and it costs
// thousands of instructions per row.
template <typename Unit>
std::optional<qint64> plain_digits_value(const Unit* text, qsizetype n) {
    if (n <= 0 || n > 15) return std::nullopt;
    qint64 value = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const auto c = static_cast<std::make_unsigned_t<Unit>>(text[k]);
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The row's ID: numbers truncated toward zero, booleans as 1/0, texts only
// when they are decimal numbers (blanks around them allowed); nothing
// otherwise.
std::optional<qint64> import_id(const Cell& cell);
// The same for a text cell in UTF-8.
std::optional<qint64> import_id_utf8(QByteArrayView text);
// The field text of a cell.
QString import_field_text(const Cell& cell);

}  // namespace mk
