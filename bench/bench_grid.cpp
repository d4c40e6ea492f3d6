// Filling the grid and filter keystrokes on generated registers, timed from
// the change until the view has been updated.
#include "gui/app.h"
#include "bench_common.h"
#include "bench_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <immintrin.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace mk;

namespace {

// The window's widgets, by object name.
RecordTableView* grid(const App& app) { return app.findChild<RecordTableView*>(QStringLiteral("table")); }
QLineEdit* filter_field(const App& app) { return app.findChild<QLineEdit*>(QStringLiteral("filter_input")); }

using bench::settle;

std::unique_ptr<App> shown_app(int count) { return bench::shown_app(bench::sample_register(count)); }

// The most this process has ever had resident, in megabytes: a refill's
// peak when run alone (the blocks it builds beside the ones shown).
double peak_resident_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_load_data(benchmark::State& state) {
    auto app = shown_app(int(state.range(0)));
    for (auto _ : state) {
        app->load_data();
        settle(*app);
    }
    state.counters["rows"] = grid(*app)->source_model()->rowCount();
    state.counters["rss_MB"] = bench::resident_mb();
    state.counters["peak_MB"] = peak_resident_mb();
}
BENCHMARK(BM_load_data)->Arg(10000)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A refill while a filter is typed: the filter's lower-cased copy of the
// cells exists when the fill starts and is made again after it.
void BM_load_data_filtered(benchmark::State& state) {
    auto app = shown_app(int(state.range(0)));
    filter_field(*app)->setText(QStringLiteral("nowak"));
    settle(*app);
    for (auto _ : state) {
        app->load_data();
        settle(*app);
    }
    state.counters["shown"] = grid(*app)->filter_model()->rowCount();
    state.counters["rss_MB"] = bench::resident_mb();
    state.counters["peak_MB"] = peak_resident_mb();
}
BENCHMARK(BM_load_data_filtered)->Arg(200000)->Unit(benchmark::kMillisecond);

// The floor of a fill: SQLite alone reading the 27 columns in ID order,
// opened without its mutex, one value handle per cell, each cell's text
// copied into one buffer with its end; no model, no view.
void BM_floor_load_data(benchmark::State& state) {
    const QByteArray path = bench::sample_register(int(state.range(0))).toUtf8();
    std::string sql = "SELECT ";
    for (int c = 0; c < record_column_count; ++c) {
        if (c > 0) sql += ", ";
        sql += '"';
        sql += record_columns[size_t(c)].name;
        sql += '"';
    }
    sql += " FROM rekordy ORDER BY id";
    std::vector<char> text;
    std::vector<quint32> cell_end;
    for (auto _ : state) {
        text.clear();
        cell_end.clear();
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            state.SkipWithError("cannot open the register");
            sqlite3_close(db);
            return;
        }
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        char number[32];
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const size_t row_start = text.size();
            for (int c = 0; c < record_column_count; ++c) {
                sqlite3_value* value = sqlite3_column_value(statement, c);
                const char* p = nullptr;
                size_t n = 0;
                switch (sqlite3_value_type(value)) {
                case SQLITE_NULL: break;
                case SQLITE_INTEGER:
                    p = number;
                    n = size_t(std::to_chars(number, number + sizeof number,
                                             static_cast<long long>(sqlite3_value_int64(value))).ptr - number);
                    break;
                case SQLITE_FLOAT:
                    p = number;
                    n = size_t(std::snprintf(number, sizeof number, "%.17g", sqlite3_value_double(value)));
                    break;
                default:
                    p = reinterpret_cast<const char*>(sqlite3_value_text(value));
                    n = size_t(sqlite3_value_bytes(value));
                }
                text.insert(text.end(), p, p + n);
                cell_end.push_back(quint32(text.size() - row_start));
            }
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["rows"] = double(cell_end.size() / record_column_count);
}
BENCHMARK(BM_floor_load_data)->Arg(50000)->Unit(benchmark::kMillisecond);

// A surname fragment held by about 2 % of the generated entries.
const QString narrow_text = QStringLiteral("łęcki");

// The timed part of the keystroke benchmarks, each a function of its own so
// that callgrind can count it alone (--toggle-collect='*timed_keystroke*').
__attribute__((noinline)) void timed_keystroke(App& app, const QString& text) {
    filter_field(app)->setText(text);
    settle(app);
}
__attribute__((noinline)) void timed_keystroke_clear(App& app) {
    filter_field(app)->clear();
    settle(app);
}

void BM_filter_narrow(benchmark::State& state) {
    auto app = shown_app(int(state.range(0)));
    // The first search builds the lower-cased copy; that belongs to no keystroke after it.
    filter_field(*app)->setText(narrow_text);
    settle(*app);
    for (auto _ : state) {
        state.PauseTiming();
        filter_field(*app)->clear();
        settle(*app);
        state.ResumeTiming();
        timed_keystroke(*app, narrow_text);
    }
    state.counters["shown"] = grid(*app)->filter_model()->rowCount();
}
BENCHMARK(BM_filter_narrow)->Arg(50000)->Unit(benchmark::kMillisecond);

// The floor of a narrowing keystroke: the search alone, over the register's
// cells lower-cased ahead of time into one NUL-separated text, with an AVX2
// scan for the needle's first and last bytes written here and nothing else
// of the program (no model, no view).
struct LowerText {
    std::string text;
    std::vector<size_t> row_start;  // one past the last row too
};

LowerText lower_text_of(int count) {
    RecordTableModel model;
    model.load(bench::sample_register(count));
    LowerText lower;
    for (int r = 0; r < model.rowCount(); ++r) {
        lower.row_start.push_back(lower.text.size());
        for (int c = 0; c < record_column_count; ++c) {
            lower.text += model.cell(r, c).toLower().toStdString();
            lower.text += '\0';
        }
    }
    lower.row_start.push_back(lower.text.size());
    return lower;
}

__attribute__((target("avx2"))) const char* floor_find(const char* hay, size_t size, const std::string& needle) {
    const size_t length = needle.size();
    const __m256i first = _mm256_set1_epi8(needle.front());
    const __m256i last = _mm256_set1_epi8(needle.back());
    size_t i = 0;
    for (; i + length - 1 + 32 <= size; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + length - 1));
        auto mask = unsigned(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        for (; mask; mask &= mask - 1) {
            const size_t k = size_t(__builtin_ctz(mask));
            if (std::memcmp(hay + i + k + 1, needle.data() + 1, length - 2) == 0) return hay + i + k;
        }
    }
    return static_cast<const char*>(memmem(hay + i, size - i, needle.data(), length));
}

// The rows holding `needle`; a function of its own for callgrind as above
// (--toggle-collect='*floor_search*').
__attribute__((noinline)) std::vector<int> floor_search(const LowerText& lower, const std::string& needle) {
    std::vector<int> rows;
    const char* base = lower.text.data();
    const char* end = base + lower.text.size();
    size_t r = 0;
    for (const char* p = base; (p = floor_find(p, size_t(end - p), needle));) {
        while (lower.row_start[r + 1] <= size_t(p - base)) ++r;
        rows.push_back(int(r));
        p = base + lower.row_start[r + 1];
    }
    return rows;
}

void BM_floor_filter_search(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const LowerText lower = lower_text_of(int(state.range(0)));
    const std::string needle = narrow_text.toLower().toStdString();
    size_t shown = 0;
    for (auto _ : state) {
        const std::vector<int> rows = floor_search(lower, needle);
        benchmark::DoNotOptimize(rows.data());
        shown = rows.size();
    }
    state.counters["shown"] = double(shown);
}
BENCHMARK(BM_floor_filter_search)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_filter_clear(benchmark::State& state) {
    auto app = shown_app(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        filter_field(*app)->setText(narrow_text);
        settle(*app);
        state.ResumeTiming();
        timed_keystroke_clear(*app);
    }
    state.counters["shown"] = grid(*app)->filter_model()->rowCount();
}
BENCHMARK(BM_filter_clear)->Arg(50000)->Unit(benchmark::kMillisecond);

// Typing on: one letter more than the text the rows are filtered by.
void BM_filter_type_on(benchmark::State& state) {
    auto app = shown_app(int(state.range(0)));
    const QString shorter = narrow_text.chopped(1);
    for (auto _ : state) {
        state.PauseTiming();
        filter_field(*app)->setText(shorter);
        settle(*app);
        state.ResumeTiming();
        timed_keystroke(*app, narrow_text);
    }
    state.counters["shown"] = grid(*app)->filter_model()->rowCount();
}
BENCHMARK(BM_filter_type_on)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return mk::bench::run_window_benchmarks(argc, argv); }
