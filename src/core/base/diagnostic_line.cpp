#include "core/base/diagnostic_line.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <pthread.h>

namespace mk {

namespace {

// While alive, SIGPIPE is held back on this thread, and one raised by a write
// in between is taken away: a reader that went away (a closed pipe, `| head`)
// then only makes the write fail with EPIPE instead of ending the program.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &saved_) == 0;
        was_pending_ = held_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeHeld() {
        if (!held_) return;
        sigset_t pending;
        sigemptyset(&pending);
        if (!was_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{};
            while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t pipe_{};
    sigset_t saved_{};
    bool held_ = false;
    bool was_pending_ = false;
};

}  // namespace

QString print_line(const QString& line) {
    const QByteArray utf8 = line.toUtf8() + '\n';
    int code = 0;
    bool ok = false;
    {
        const SigpipeHeld held;
        errno = 0;
        ok = std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout) == size_t(utf8.size()) &&
             std::fflush(stdout) == 0;
        code = errno;
    }
    if (ok) return {};
    std::clearerr(stdout);
    return code ? QString::fromLocal8Bit(std::strerror(code))
                : QStringLiteral("nie można pisać na standardowe wyjście");
}

}  // namespace mk
