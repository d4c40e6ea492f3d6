#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace mk::test {

// File modes do not stop root: when the tests run as root, the code under
// test runs with the effective ids of "nobody" for as long as this lives.
class Unprivileged {
public:
    static constexpr uid_t nobody = 65534;

    Unprivileged() {
        if (geteuid() != 0) return;
        active_ = setegid(nobody) == 0 && seteuid(nobody) == 0;
    }
    ~Unprivileged() {
        if (active_) {
            (void)seteuid(0);
            (void)setegid(0);
        }
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;
    bool usable() const { return geteuid() != 0 || active_; }

private:
    bool active_ = false;
};

}  // namespace mk::test
