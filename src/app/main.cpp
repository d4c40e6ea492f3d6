/*
 * Brings up localisation, window and event loop in that order; an exception ends the program with
 * its text on standard error and status 1.
 */
#include "app/app.h"
#include "app/localization.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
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
