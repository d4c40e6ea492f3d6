#pragma once

#include <QString>

namespace mk {

// Writes one diagnostic line to standard output and flushes it. Returns an
// empty text on success, else the failure's description.
QString print_line(const QString& line);

}  // namespace mk
