#pragma once

// Reading a secret from standard input for the command-line tools.

#include <openssl/crypto.h>

#include <cstdio>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace mk::tools {

// One line of standard input without its line end; false at the end of input.
inline bool read_line(std::string& out) {
    bool got = false;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        got = true;
        if (c == '\n') break;
        out.push_back(char(c));
    }
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return got;
}

// Overwrites a secret so that no copy stays in memory, then empties it.
inline void wipe(std::string& s) {
    OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

// The terminal's echo off for as long as it lives, when standard input is a
// terminal. Echo goes off before any prompt, so that nothing typed after it
// is shown or thrown away.
class HiddenInput {
public:
    HiddenInput() : tty_(isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
        if (!tty_) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~HiddenInput() {
        if (tty_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;
    bool tty() const { return tty_; }

private:
    termios saved_{};
    bool tty_;
};

}  // namespace mk::tools
