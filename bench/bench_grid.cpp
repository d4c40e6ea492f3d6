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

void settle(App& app) {
    QApplication::processEvents();
    app.table->viewport()->repaint();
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
    state.counters["rows"] = app->model->rowCount();
    state.counters["rss_MB"] = bench::resident_mb();
}
BENCHMARK(BM_load_data)->Arg(10000)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A surname fragment held by about 2 % of the generated entries.
const QString narrow_text = QStringLiteral("łęcki");

void BM_filter_narrow(benchmark::State& state) {
    auto app = shown_app(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        app->filter_input->clear();
        settle(*app);
        state.ResumeTiming();
        app->filter_input->setText(narrow_text);
        settle(*app);
    }
    state.counters["shown"] = app->filter_model->rowCount();
}
BENCHMARK(BM_filter_narrow)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_filter_clear(benchmark::State& state) {
    auto app = shown_app(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        app->filter_input->setText(narrow_text);
        settle(*app);
        state.ResumeTiming();
        app->filter_input->clear();
        settle(*app);
    }
    state.counters["shown"] = app->filter_model->rowCount();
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
