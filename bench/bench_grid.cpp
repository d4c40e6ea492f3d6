// Filling the grid and filter keystrokes on generated registers, timed from
// the change until the view has been updated.
#include "gui/app.h"
#include "bench_common.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>

#include <benchmark/benchmark.h>


using namespace mk;

namespace {

UserData admin() {
    return UserData{{{"username", "admin"}, {"full_name", "Administrator"}, {"role", "admin"}}};
}

// The window's widgets, by object name.
RecordTableView* grid(const App& app) { return app.findChild<RecordTableView*>(QStringLiteral("table")); }
QLineEdit* filter_field(const App& app) { return app.findChild<QLineEdit*>(QStringLiteral("filter_input")); }

void settle(App& app) {
    QApplication::processEvents();
    grid(app)->viewport()->repaint();
}

std::unique_ptr<App> shown_app(int count) {
    auto app = std::make_unique<App>(admin(), bench::sample_register(count));
    app->init_ui();
    app->show();
    settle(*app);
    return app;
}

void BM_load_data(benchmark::State& state) {
    auto app = shown_app(int(state.range(0)));
    for (auto _ : state) {
        app->load_data();
        settle(*app);
    }
    state.counters["rows"] = grid(*app)->source_model()->rowCount();
    state.counters["rss_MB"] = bench::resident_mb();
}
BENCHMARK(BM_load_data)->Arg(10000)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A surname fragment held by about 2 % of the generated entries.
const QString narrow_text = QStringLiteral("łęcki");

void BM_filter_narrow(benchmark::State& state) {
    auto app = shown_app(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        filter_field(*app)->clear();
        settle(*app);
        state.ResumeTiming();
        filter_field(*app)->setText(narrow_text);
        settle(*app);
    }
    state.counters["shown"] = grid(*app)->filter_model()->rowCount();
}
BENCHMARK(BM_filter_narrow)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_filter_clear(benchmark::State& state) {
    auto app = shown_app(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        filter_field(*app)->setText(narrow_text);
        settle(*app);
        state.ResumeTiming();
        filter_field(*app)->clear();
        settle(*app);
    }
    state.counters["shown"] = grid(*app)->filter_model()->rowCount();
}
BENCHMARK(BM_filter_clear)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
