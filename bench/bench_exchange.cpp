#include "exchange/csv.h"
#include "exchange/export.h"
#include "exchange/import.h"
#include "exchange/xlsx_reader.h"
#include "records/record_model.h"
#include "sample_register.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <memory>

using namespace mk;

namespace {

// One register per size, its grid model and the exported files, made once.
struct Fixture {
    QTemporaryDir dir;
    QString db;
    RecordTableModel model;
    QList<int> rows;
    QString csv;
    QString xlsx;

    explicit Fixture(int count) {
        db = dir.filePath("bench.db");
        generate_sample_register(db, count, 1);
        model.load(db);
        for (int r = 0; r < model.rowCount(); ++r) rows.append(r);
        csv = dir.filePath("bench.csv");
        xlsx = dir.filePath("bench.xlsx");
        const ExportTable table = gather_export_table(model, rows);
        write_export_file(csv, ExportFormat::csv, table);
        write_export_file(xlsx, ExportFormat::xlsx, table);
        // BENCH_KEEP=prefix keeps the register and both exported files for inspection.
        if (qEnvironmentVariableIsSet("BENCH_KEEP")) {
            const QString keep = qEnvironmentVariable("BENCH_KEEP");
            QFile::copy(db, keep + ".db");
            QFile::copy(csv, keep + ".csv");
            QFile::copy(xlsx, keep + ".xlsx");
        }
    }
};

Fixture& fixture(int count) {
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& f = fixtures[count];
    if (!f) f = std::make_unique<Fixture>(count);
    return *f;
}

void export_bench(benchmark::State& state, ExportFormat format) {
    Fixture& f = fixture(int(state.range(0)));
    const QString out = f.dir.filePath(format == ExportFormat::csv ? "out.csv" : "out.xlsx");
    for (auto _ : state) {
        const ExportTable table = gather_export_table(f.model, f.rows);
        write_export_file(out, format, table);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Every row updates its own record, all in one transaction.
void import_bench(benchmark::State& state, bool csv) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        const SheetRows rows = csv ? read_csv_file(f.csv) : read_xlsx_file(f.xlsx);
        const ImportSummary summary = import_rows(f.db, rows);
        if (summary.updated != state.range(0)) state.SkipWithError("not every row updated its record");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Reading alone, to tell the readers' share from the database's.
void read_bench(benchmark::State& state, bool csv) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        const SheetRows rows = csv ? read_csv_file(f.csv) : read_xlsx_file(f.xlsx);
        benchmark::DoNotOptimize(rows.size());
    }
}

void BM_read_csv(benchmark::State& state) { read_bench(state, true); }
void BM_read_xlsx(benchmark::State& state) { read_bench(state, false); }
void BM_export_csv(benchmark::State& state) { export_bench(state, ExportFormat::csv); }
void BM_export_xlsx(benchmark::State& state) { export_bench(state, ExportFormat::xlsx); }
void BM_import_csv(benchmark::State& state) { import_bench(state, true); }
void BM_import_xlsx(benchmark::State& state) { import_bench(state, false); }

}  // namespace

BENCHMARK(BM_export_csv)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_export_xlsx)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_import_csv)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_import_xlsx)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_csv)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_xlsx)->Arg(50000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
