#include "gui/app.h"
#include "gui/localization.h"
#include "core/signin/core_dumps.h"

#include <QApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[]) {
    mk::disable_core_dumps();
    // Standard output may be a pipe whose reader is gone (a launcher, `| head`):
    // a write there must fail with an error code, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    try {
        mk::setup_localization(application);
        mk::App app;
        if (!app.start()) return 0;
        app.show();
        return application.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "metrykant: %s\n", e.what());
        return 1;
    }
}
