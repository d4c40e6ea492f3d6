#pragma once

#include "sample_register.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace mk::bench {

// Runs f with standard output thrown away (schema and copy lines), so that
// the figures stay readable.
template <class F>
void quietly(F&& f) {
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, fileno(stdout));
    f();
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    ::close(null);
    ::close(saved);
}

// A generated register of `count` entries, made once and kept in the
// temporary folder between runs.
inline QString sample_register(int count) {
    const QString path = QDir::temp().filePath(QStringLiteral("metrykant_bench_%1.db").arg(count));
    if (!QFile::exists(path)) {
        const QString part = path + QStringLiteral(".part");
        QFile::remove(part);
        quietly([&] { generate_sample_register(part, count, 7); });
        QFile::rename(part, path);
    }
    return path;
}

// Resident memory of this process in megabytes.
inline double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

}  // namespace mk::bench
