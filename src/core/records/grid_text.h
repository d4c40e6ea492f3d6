#pragma once

#include <QString>

namespace mk {

// The grid's text of a database value: NULL empty, integers as digits,
// reals as their shortest round-trip text, text unchanged.
QString cell_text_of_real(double value);

}  // namespace mk
