/*
 * Points standard output's descriptor at a temporary file while a callable runs, so that output
 * written past stdio is caught too.
 */
#pragma once

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace mk::test {

// What a call prints on standard output.
template <class F>
QString capture_stdout(F&& f) {
    // Text buffered before the call would otherwise end up in the file.
    std::fflush(stdout);
    char name[] = "/tmp/mk_stdout_XXXXXX";
    const int fd = mkstemp(name);
    const int saved = dup(fileno(stdout));
    dup2(fd, fileno(stdout));
    f();
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    ::close(saved);
    ::close(fd);
    QFile file(QString::fromLatin1(name));
    file.open(QIODevice::ReadOnly);
    const QString out = QString::fromUtf8(file.readAll());
    file.remove();
    return out;
}

}  // namespace mk::test
