#pragma once

#include <QString>

namespace mk {

// Writes one diagnostic line to standard output and flushes it. Returns an
// empty text on success, else the failure's description. A failed write
// never stops the program, not even on a pipe whose reader has gone.
QString print_line(const QString& line);

}  // namespace mk
