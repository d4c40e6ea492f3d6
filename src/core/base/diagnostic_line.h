#pragma once

#include <QString>

namespace mk {

// Writes one diagnostic line to standard output and flushes it. Returns an
// empty text on success, else the failure's description. On a pipe whose
// reader has gone the write fails with EPIPE, since the program ignores
// SIGPIPE from its start (main).
QString print_line(const QString& line);

}  // namespace mk
