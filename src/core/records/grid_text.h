#pragma once

#include <QString>

#include <cstddef>

namespace mk {

// A real number as the grid, the documents and the import show it: the
// shortest digits that read back as the same double, with a point and at
// least one digit after it for decimal exponents -4 to 15 (0.0001, 12.0,
// 12.5), in exponent form beyond (1e-05, 1e+16); "inf", "-inf", "nan".
// (The grid's text of other values: NULL empty, integers as digits, text
// unchanged.)
QString cell_text_of_real(double value);

// The same text written to `out`, which holds real_text_capacity bytes;
// returns its length.
constexpr size_t real_text_capacity = 32;
size_t write_cell_text_of_real(double value, char* out);

}  // namespace mk
