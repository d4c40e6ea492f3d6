#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

namespace mk::bench {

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
