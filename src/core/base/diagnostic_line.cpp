/*
 * Writes and flushes one line through stdio, turning a failure into text.
 */
#include "core/base/diagnostic_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mk {

QString print_line(const QString& line) {
    const QByteArray utf8 = line.toUtf8() + '\n';
    // Cleared first, so that zero afterwards means no cause was reported.
    errno = 0;
    const bool ok = std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout) == size_t(utf8.size()) &&
                    std::fflush(stdout) == 0;
    // Taken before clearerr and strerror can change it.
    const int code = errno;
    if (ok) return {};
    std::clearerr(stdout);
    return code ? QString::fromLocal8Bit(std::strerror(code))
                : QStringLiteral("nie można pisać na standardowe wyjście");
}

}  // namespace mk
