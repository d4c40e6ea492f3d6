#pragma once

#include "gui/app.h"

#include <QApplication>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>

namespace mk::bench {

// The signed-in user of the benchmarks' windows.
inline UserData admin() {
    return UserData{{{"username", "admin"}, {"full_name", "Administrator"}, {"role", "admin"}}};
}

// Lets the window finish what it has queued and paints the grid.
inline void settle(App& app) {
    QApplication::processEvents();
    app.findChild<QTableView*>(QStringLiteral("table"))->viewport()->repaint();
}

// The window on the register at `location`, shown and filled.
inline std::unique_ptr<App> shown_app(const QString& location) {
    auto app = std::make_unique<App>(admin(), location);
    app->init_ui();
    app->show();
    settle(*app);
    return app;
}

// main() of a benchmark program that builds the program's window: the
// widgets need an application object, on the offscreen platform unless told
// otherwise.
inline int run_window_benchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace mk::bench
