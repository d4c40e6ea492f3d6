#include "core/exchange/csv.h"
#include "core/exchange/export.h"
#include "core/exchange/import.h"
#include "core/exchange/xlsx_reader.h"
#include "core/records/record_model.h"
#include "sample_register.h"
#include "core/records/record_columns.h"
#include "core/store/schema.h"
#include "../tests/support/core/zip_parts.h"

#include <benchmark/benchmark.h>
#include <minizip/unzip.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>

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

// Peak resident memory is the kernel's high-water mark, reset before each
// measured step, so each figure is that step's own peak above what the
// process held when it started.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double kb_of(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size()));
    return 0;
}
struct PeakMemory {
    double start_kb = 0, peak_kb = 0;
    void begin() {
        malloc_trim(0);  // what earlier steps freed is not counted as in use
        reset_peak();
        start_kb = kb_of("VmRSS");
    }
    void end() { peak_kb = std::max(peak_kb, kb_of("VmHWM") - start_kb); }
    void report(benchmark::State& state) const { state.counters["peak_MB"] = peak_kb / 1024.0; }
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
    PeakMemory memory;
    for (auto _ : state) {
        memory.begin();
        const auto rows = csv ? open_csv_file(f.csv) : open_xlsx_file(f.xlsx);
        const ImportSummary summary = import_rows(f.db, *rows);
        memory.end();
        if (summary.updated != state.range(0)) state.SkipWithError("not every row updated its record");
    }
    memory.report(state);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Reading alone, row by row as the import reads, to tell the readers'
// share from the database's.
void read_bench(benchmark::State& state, bool csv) {
    Fixture& f = fixture(int(state.range(0)));
    PeakMemory memory;
    for (auto _ : state) {
        memory.begin();
        const auto reader = csv ? open_csv_file(f.csv) : open_xlsx_file(f.xlsx);
        // As the import reads them: a reader that hands out UTF-8 rows is read so.
        CellRow row;
        std::vector<QByteArrayView> texts;
        qint64 number = 0, count = 0;
        if (reader->has_utf8_rows())
            while (reader->next_utf8_row(texts, number)) ++count;
        else
            while (reader->next_row(row, number)) ++count;
        benchmark::DoNotOptimize(count);
        memory.end();
    }
    memory.report(state);
}

// A one-sheet workbook "Metrykant" with one more part (its relationship
// type and name given), packed as the program's packages are.
void write_workbook(const QString& path, const char* type, const char* name, const QByteArray& part,
                    const QByteArray& sheet) {
    const QList<QPair<QString, QByteArray>> parts{
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"Metrykant\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/" + QByteArray(type) + "\" Target=\"" + QByteArray(name) + "\"/></Relationships>"},
        {QStringLiteral("xl/") + QLatin1String(name), part},
        {"xl/worksheets/sheet1.xml", sheet}};
    QFile x(path);
    x.open(QIODevice::WriteOnly);
    x.write(test::zip_of(parts));
}

// Two hostile files at the row limit, made once: a CSV of nothing but blank
// lines (2 MB) and a workbook whose every row holds one styled empty cell.
struct HostileFiles {
    QTemporaryDir dir;
    QString db, csv, xlsx;
    HostileFiles() {
        db = dir.filePath("hostile.db");
        initialize_database(db);
        csv = dir.filePath("blank_lines.csv");
        QByteArray blank = "ID\r\n";
        for (qint64 i = 1; i < read_limits::max_rows; ++i) blank += "\r\n";
        QFile c(csv);
        c.open(QIODevice::WriteOnly);
        c.write(blank);
        c.close();

        QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
        for (qint64 r = 1; r <= read_limits::max_rows; ++r)
            sheet += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\" s=\"1\"/></row>";
        sheet += "</sheetData></worksheet>";
        xlsx = dir.filePath("empty_rows.xlsx");
        write_workbook(xlsx, "styles", "styles.xml",
                       "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                       "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"0\" fillId=\"1\"/></cellXfs></styleSheet>",
                       sheet);
    }
};

// Two workbooks whose shared strings would fill memory: 7.9 million tiny
// texts (a few hundred kilobytes packed) and 30 texts of 8 million
// characters. Both are refused while the workbook is opened (packed this
// well, for their ratio of unpacked to packed size).
struct HostileStrings {
    QTemporaryDir dir;
    QString tiny, long_texts;
    static void write(const QString& path, int count, int length) {
        QByteArray strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        const QByteArray item = "<si><t>" + QByteArray(length, 'a') + "</t></si>";
        strings.reserve(strings.size() + qsizetype(count) * item.size() + 16);
        for (int i = 0; i < count; ++i) strings += item;
        strings += "</sst>";
        write_workbook(path, "sharedStrings", "sharedStrings.xml", strings,
                       "<worksheet><sheetData/></worksheet>");
    }
    HostileStrings() {
        tiny = dir.filePath("tiny_strings.xlsx");
        write(tiny, 7900000, 1);
        long_texts = dir.filePath("long_strings.xlsx");
        write(long_texts, 30, 8000000 - 16);
    }
};

HostileStrings& hostile_strings() {
    static HostileStrings files;
    return files;
}

void strings_bench(benchmark::State& state, bool tiny) {
    HostileStrings& h = hostile_strings();
    const QString path = tiny ? h.tiny : h.long_texts;
    PeakMemory memory;
    for (auto _ : state) {
        memory.begin();
        try {
            open_xlsx_file(path);
            state.SkipWithError("the workbook was not refused");
        } catch (const ReadError&) {
        }
        memory.end();
    }
    memory.report(state);
    state.counters["file_MB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

void BM_open_xlsx_tiny_strings(benchmark::State& state) { strings_bench(state, true); }
void BM_open_xlsx_long_strings(benchmark::State& state) { strings_bench(state, false); }

HostileFiles& hostile() {
    static HostileFiles files;
    return files;
}

// Every row is skipped; the register stays empty.
void hostile_bench(benchmark::State& state, bool csv) {
    HostileFiles& h = hostile();
    PeakMemory memory;
    for (auto _ : state) {
        memory.begin();
        const auto rows = csv ? open_csv_file(h.csv) : open_xlsx_file(h.xlsx);
        const ImportSummary summary = import_rows(h.db, *rows);
        benchmark::DoNotOptimize(summary.text().size());
        memory.end();
        if (summary.skipped != read_limits::max_rows - 1) state.SkipWithError("not every row skipped");
    }
    memory.report(state);
    state.counters["file_MB"] = double(QFileInfo(csv ? h.csv : h.xlsx).size()) / (1024.0 * 1024.0);
}

void BM_import_csv_blank_lines(benchmark::State& state) { hostile_bench(state, true); }
void BM_import_xlsx_empty_rows(benchmark::State& state) { hostile_bench(state, false); }

void BM_read_csv(benchmark::State& state) { read_bench(state, true); }
void BM_read_xlsx(benchmark::State& state) { read_bench(state, false); }
void BM_export_csv(benchmark::State& state) { export_bench(state, ExportFormat::csv); }
void BM_export_xlsx(benchmark::State& state) { export_bench(state, ExportFormat::xlsx); }
void BM_import_csv(benchmark::State& state) { import_bench(state, true); }
void BM_import_xlsx(benchmark::State& state) { import_bench(state, false); }

// The timed part of the floor, a function of its own so that callgrind can
// count it alone (--toggle-collect=*floor_insert*).
[[gnu::noinline]] bool floor_insert(const QString& path, const QByteArray& sql,
                                    const std::vector<std::vector<QByteArray>>& rows) {
    bool ok = true;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &insert, nullptr);
    for (const std::vector<QByteArray>& fields : rows) {
        for (size_t k = 0; k < fields.size(); ++k)
            sqlite3_bind_text(insert, int(k) + 1, fields[k].constData() ? fields[k].constData() : "",
                              int(fields[k].size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) ok = false;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) ok = false;
    sqlite3_close(db);
    return ok;
}

// The floors' one INSERT: the ID and the 26 fields.
QByteArray floor_insert_sql() {
    QByteArray names = "id", marks = "?";
    for (int k = 0; k < record_field_count; ++k) {
        names += QByteArray(", ") + record_field(k).name;
        marks += ", ?";
    }
    return "INSERT INTO rekordy (" + names + ") VALUES (" + marks + ")";
}

// Runs `insert` once per iteration on an empty register made (and removed)
// outside the timed part.
template <class Insert>
void on_fresh_registers(benchmark::State& state, Fixture& f, Insert&& insert) {
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = f.dir.filePath(QStringLiteral("floor%1.db").arg(n++));
        initialize_database(path);
        state.ResumeTiming();
        insert(path);
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
}

// The floor of the CSV import: only the database's share of it. The same
// rows, split into UTF-8 fields beforehand, go into an empty register with
// one prepared INSERT (ID and the 26 fields) in one transaction.
void BM_floor_import_csv(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    std::vector<std::vector<QByteArray>> rows;
    {
        const auto reader = open_csv_file(f.csv);
        CellRow row;
        qint64 number = 0;
        while (reader->next_row(row, number)) {
            if (number == 1) continue;
            std::vector<QByteArray> fields;
            for (const Cell& c : row) fields.push_back(std::get<CellText>(c).text.toUtf8());
            fields.resize(size_t(record_field_count) + 1);
            rows.push_back(std::move(fields));
        }
    }
    const QByteArray sql = floor_insert_sql();
    on_fresh_registers(state, f, [&](const QString& path) {
        if (!floor_insert(path, sql, rows)) state.SkipWithError("insert failed");
    });
    state.SetItemsProcessed(state.iterations() * state.range(0));
}


// The floor of the XLSX import: the unavoidable work of it alone. The
// worksheet is inflated with minizip chunk by chunk, its cells found by
// their <c r=".."> and <t> tags, and their texts (UTF-8 as stored) go into
// an empty register with one prepared INSERT in one transaction.
[[gnu::noinline]] qint64 floor_xlsx(const QString& xlsx, const QString& db_path, const QByteArray& sql) {
    unzFile zip = unzOpen64(QFile::encodeName(xlsx).constData());
    if (!zip || unzLocateFile(zip, "xl/worksheets/sheet1.xml", 0) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
        return -1;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(db_path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &insert, nullptr);
    const int params = sqlite3_bind_parameter_count(insert);
    bool ok = true, header = true;
    qint64 rows = 0;
    std::string buffer;
    size_t kept = 0;
    constexpr size_t chunk = 256 * 1024;
    for (;;) {
        buffer.resize(kept + chunk);
        const int got = unzReadCurrentFile(zip, buffer.data() + kept, int(chunk));
        if (got < 0) ok = false;
        if (got <= 0) break;
        buffer.resize(kept + size_t(got));
        // Only whole rows are read; the rest waits for the next chunk.
        const size_t last = buffer.rfind("</row>");
        const size_t stop = last == std::string::npos ? 0 : last + 6;
        size_t p = 0;
        while (p < stop) {
            const size_t row_end = buffer.find("</row>", p);
            if (row_end >= stop) break;
            for (int k = 1; k <= params; ++k) sqlite3_bind_text(insert, k, "", 0, SQLITE_STATIC);
            size_t c = buffer.find("<c ", p);
            while (c < row_end) {
                const size_t r = buffer.find("r=\"", c) + 3;
                int column = 0;
                for (size_t i = r; buffer[i] >= 'A' && buffer[i] <= 'Z'; ++i) column = column * 26 + (buffer[i] - 'A' + 1);
                const size_t t = buffer.find("<t", c);
                const size_t from = buffer.find('>', t) + 1;
                const size_t to = buffer.find("</t>", from);
                if (column >= 1 && column <= params)
                    sqlite3_bind_text(insert, column, buffer.data() + from, int(to - from), SQLITE_STATIC);
                c = buffer.find("<c ", to);
            }
            if (!header) {
                if (sqlite3_step(insert) != SQLITE_DONE) ok = false;
                ++rows;
            }
            header = false;
            sqlite3_reset(insert);
            p = row_end + 6;
        }
        kept = buffer.size() - stop;
        buffer.erase(0, stop);
    }
    unzCloseCurrentFile(zip);
    unzClose(zip);
    sqlite3_finalize(insert);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) ok = false;
    sqlite3_close(db);
    return ok ? rows : -1;
}

void BM_floor_import_xlsx(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    const QByteArray sql = floor_insert_sql();
    on_fresh_registers(state, f, [&](const QString& path) {
        if (floor_xlsx(f.xlsx, path, sql) != state.range(0)) state.SkipWithError("unzip or insert failed");
    });
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_export_csv)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_export_xlsx)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_import_csv)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_import_csv)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_import_xlsx)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);
// The program reads back its own export of 500 000 entries, in memory bounded
// as for 50 000 (peak_MB). Once each: making the register and its export
// takes longer than the imports.
BENCHMARK(BM_import_xlsx)->Arg(500000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_import_csv)->Arg(500000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_import_xlsx)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_csv)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_xlsx)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_import_csv_blank_lines)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_import_xlsx_empty_rows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_open_xlsx_tiny_strings)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_open_xlsx_long_strings)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
