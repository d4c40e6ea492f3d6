#pragma once

#include "core/store/database.h"

#include <QString>

namespace mk {

// What an SQLite column of INTEGER affinity stores for a bound text: a text
// that reads as a number becomes an integer (when it is one exactly, as
// "007", " 12 ", "12.0", "1e3") or a real ("12.5", "1e400" gives infinity);
// every other text ("abc", "0x1F", "", "12abc") stays as it is. The same
// digits as SQLite's own conversion, so that a value written to a server
// register reads back as the file would have kept it.
DbValue integer_affinity(const QString& text);
// The same for any value: numbers and no value pass unchanged, as in SQLite.
DbValue integer_affinity(const DbValue& value);

}  // namespace mk
