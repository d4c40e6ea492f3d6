// A register on a PostgreSQL server, beside the file: connection set-up,
// upload of a file register, the snapshot safety copy. Needs the server of
// tests/support/core/postgres-server (its METRYKANT_TEST_PG_* variables);
// without one each case reports an error and measures nothing.
#include "bench_common.h"
#include "bench_window.h"
#include "gui/app.h"
#include "core/store/safety_copy.h"
#include "core/store/server_connection.h"
#include "core/store/server_copy.h"
#include "core/store/server_schema.h"
#include "core/exchange/csv.h"
#include "core/exchange/import.h"
#include "core/records/record_store.h"
#include "core/records/register_store.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace mk;

namespace {

struct Server {
    QString port;
    QString user;
    QByteArray password;
    QString ca_file;
    bool found = false;
    Server() {
        port = qEnvironmentVariable("METRYKANT_TEST_PG_PORT");
        user = qEnvironmentVariable("METRYKANT_TEST_PG_USER");
        ca_file = qEnvironmentVariable("METRYKANT_TEST_PG_CA_FILE");
        QFile file(qEnvironmentVariable("METRYKANT_TEST_PG_PASSWORD_FILE"));
        found = !port.isEmpty() && file.open(QIODevice::ReadOnly);
        if (found) password = file.readAll().trimmed();
    }
    ServerLocation location(const QString& db, const QString& query) const {
        return parse_server_location(QStringLiteral("postgresql://%1@127.0.0.1:%2/%3?%4").arg(user, port, db, query));
    }
    PasswordSource source() const {
        return [p = password](const ServerLocation&) { return std::optional<QByteArray>(p); };
    }
    std::unique_ptr<ServerConnection> connect(const QString& db, const QString& query = "sslmode=disable") const {
        return std::make_unique<ServerConnection>(location(db, query), source());
    }
};

const Server& server() {
    static const Server s;
    return s;
}

// A new database holding an initialised register.
QString fresh_register() {
    static int counter = 0;
    const QString name = QStringLiteral("bench_%1_%2").arg(::getpid()).arg(++counter);
    server().connect("postgres")->exec(QStringLiteral("CREATE DATABASE %1").arg(name).toUtf8().constData());
    auto c = server().connect(name);
    bench::quietly([&] { initialize_server_register(*c, name, "metrykant_" + name); });
    return name;
}

// Connect (SCRAM), one query, close: what each command pays once.
void BM_server_connect(benchmark::State& state) {
    if (!server().found) return state.SkipWithError("no test server");
    const bool tls = state.range(0) != 0;
    const QString query = tls ? "sslmode=verify-full&sslrootcert=" + server().ca_file : QStringLiteral("sslmode=disable");
    for (auto _ : state) {
        auto c = server().connect("postgres", query);
        benchmark::DoNotOptimize(c->query("SELECT 1").int64(0, 0));
    }
    state.SetLabel(tls ? "TLS verify-full" : "no TLS");
}

void BM_server_upload(benchmark::State& state) {
    if (!server().found) return state.SkipWithError("no test server");
    const QString file = bench::sample_register(int(state.range(0)));
    const QString db = fresh_register();
    auto c = server().connect(db);
    for (auto _ : state) benchmark::DoNotOptimize(upload_file_register(*c, file, true).entries);
}

void BM_server_snapshot(benchmark::State& state) {
    if (!server().found) return state.SkipWithError("no test server");
    const QString db = fresh_register();
    auto c = server().connect(db);
    upload_file_register(*c, bench::sample_register(int(state.range(0))), false);
    QTemporaryDir folder;
    for (auto _ : state) bench::quietly([&] { benchmark::DoNotOptimize(snapshot_server_register(*c, folder.path())); });
}

// The file's safety copy of the same register, for comparison.
void BM_file_safety_copy(benchmark::State& state) {
    QTemporaryDir dir;
    const QString db = dir.filePath("baza.db");
    QFile::copy(bench::sample_register(int(state.range(0))), db);
    for (auto _ : state) bench::quietly([&] { benchmark::DoNotOptimize(make_safety_copy(db)); });
}

// ---------------------------------------------------------------- the store, file beside server

// A copy of the sample register as a file (range 0) or on the server
// (range 1), opened as the program opens it.
struct StoreFixture {
    QTemporaryDir dir;
    QString location;
    explicit StoreFixture(bool on_server, int count) {
        const QString sample = bench::sample_register(count);
        if (on_server) {
            set_server_password_source(server().source());
            const QString db = fresh_register();
            upload_file_register(*server().connect(db), sample, false);
            location = server().location(db, QStringLiteral("sslmode=disable")).text;
        } else {
            location = dir.filePath(QStringLiteral("baza.db"));
            QFile::copy(sample, location);
        }
    }
};

// What a grid does with the cells at the least: their bytes into one buffer.
struct CopyingSink : RecordSink {
    QByteArray bytes;
    qint64 rows = 0;
    void row(const StoredCell* cells, std::optional<RowVersion>) override {
        for (int c = 0; c < record_column_count; ++c) bytes.append(cells[c].utf8, qsizetype(cells[c].size));
        ++rows;
    }
};

void BM_store_fill(benchmark::State& state) {
    const bool on_server = state.range(0) != 0;
    if (on_server && !server().found) return state.SkipWithError("no test server");
    StoreFixture f(on_server, int(state.range(1)));
    const auto store = open_store(f.location);
    for (auto _ : state) {
        CopyingSink sink;
        sink.bytes.reserve(20 << 20);
        store->read_records(sink);
        if (sink.rows != state.range(1)) state.SkipWithError("not every entry read");
    }
    state.SetLabel(on_server ? "server" : "file");
}

// The import's CSV of every entry as it is (so every row updates its entry).
QByteArray csv_of_register(RegisterStore& store) {
    struct Rows : RecordSink {
        QByteArray out;
        std::vector<QByteArrayView> fields = std::vector<QByteArrayView>(record_column_count);
        void row(const StoredCell* cells, std::optional<RowVersion>) override {
            for (int c = 0; c < record_column_count; ++c) fields[size_t(c)] = QByteArrayView(cells[c].utf8, qsizetype(cells[c].size));
            append_csv_record_utf8(out, fields);
        }
    } rows;
    append_csv_record(rows.out, header_label_list());
    store.read_records(rows);
    return rows.out;
}

// Every row updates its entry (range 2 = 0), or every row is a new entry
// for an empty register (range 2 = 1).
void BM_store_import_csv(benchmark::State& state) {
    const bool on_server = state.range(0) != 0;
    const bool adding = state.range(2) != 0;
    if (on_server && !server().found) return state.SkipWithError("no test server");
    StoreFixture f(on_server, int(state.range(1)));
    QByteArray csv = csv_of_register(*open_store(f.location));
    if (adding) {
        // Without their ids the rows are new entries.
        QByteArray without;
        for (const QByteArray& line : csv.split('\n'))
            if (!line.isEmpty()) without += line.mid(line.indexOf(',')) + '\n';
        csv = without;
    }
    for (auto _ : state) {
        if (adding) {
            state.PauseTiming();
            const auto store = open_store(f.location);
            std::vector<DeleteTarget> all;
            QList<DeleteTarget> targets;
            struct Ids : RecordSink {
                QList<DeleteTarget>* out;
                void row(const StoredCell* cells, std::optional<RowVersion>) override {
                    out->append({QByteArray(cells[0].utf8, qsizetype(cells[0].size)).toLongLong(), std::nullopt});
                }
            } ids;
            ids.out = &targets;
            store->read_records(ids);
            store->delete_records(targets, {});
            state.ResumeTiming();
        }
        const auto rows = open_csv_data(csv);
        const ImportSummary summary = import_rows(f.location, *rows);
        if ((adding ? summary.added : summary.updated) != state.range(1)) state.SkipWithError("not every row imported");
    }
    state.SetLabel(QStringLiteral("%1, %2").arg(on_server ? "server" : "file", adding ? "adding" : "updating").toStdString());
}

// The server's own floor for an import: one set-based statement over the
// same rows, already on the server (a temporary table), every row an update
// (range 1 = 0) or every row new (range 1 = 1). Nothing of the client's
// work (the file's reading, the rows' transfer) is in it.
void BM_server_import_floor(benchmark::State& state) {
    if (!server().found) return state.SkipWithError("no test server");
    const bool adding = state.range(1) != 0;
    const QString db = fresh_register();
    auto c = server().connect(db);
    upload_file_register(*c, bench::sample_register(int(state.range(0))), false);
    c->exec("CREATE TEMP TABLE staged AS SELECT * FROM rekordy; ANALYZE staged");
    QByteArray columns, sets;
    for (size_t k = 1; k < register_columns.size() - 1; ++k) columns += QByteArray(", ") + register_columns[k];
    columns += ", id_malzonka, id_malzonka_real, id_malzonka_tekst";
    for (const QByteArray& name : columns.mid(2).split(',')) {
        const QByteArray n = name.trimmed();
        sets += (sets.isEmpty() ? "" : ", ") + n + " = s." + n;
    }
    const QByteArray update = "UPDATE rekordy r SET " + sets + " FROM staged s WHERE r.id = s.id";
    qint64 offset = 0;
    for (auto _ : state) {
        if (adding) {
            state.PauseTiming();
            c->exec("DELETE FROM rekordy");
            offset += 10'000'000;
            const QByteArray insert = "INSERT INTO rekordy (id" + columns + ") OVERRIDING SYSTEM VALUE SELECT id + " +
                                      QByteArray::number(offset) + columns + " FROM staged";
            state.ResumeTiming();
            c->exec(insert.constData());
        } else {
            c->exec(update.constData());
        }
    }
    state.SetLabel(adding ? "INSERT … SELECT, every row new" : "UPDATE … FROM, every row");
}

// One interactive write as the user waits for it: connection, lock, insert, commit.
void BM_store_insert_command(benchmark::State& state) {
    const bool on_server = state.range(0) != 0;
    if (on_server && !server().found) return state.SkipWithError("no test server");
    StoreFixture f(on_server, int(state.range(1)));
    RecordData data;
    data.nazwisko = QStringLiteral("Kowalski");
    data.imiona = QStringLiteral("Jan");
    for (auto _ : state) {
        const auto store = open_store(f.location);
        store->insert_record(data, nullptr);
    }
    state.SetLabel(on_server ? "server" : "file");
}

// The window's whole fill, as bench_grid's BM_load_data times it for a file.
void BM_app_fill(benchmark::State& state) {
    const bool on_server = state.range(0) != 0;
    if (on_server && !server().found) return state.SkipWithError("no test server");
    StoreFixture f(on_server, int(state.range(1)));
    const std::unique_ptr<App> app = bench::shown_app(f.location);
    for (auto _ : state) {
        app->load_data();
        bench::settle(*app);
    }
    state.counters["rows"] = app->findChild<QTableView*>(QStringLiteral("table"))->model()->rowCount();
    state.SetLabel(on_server ? "server" : "file");
}

}  // namespace

BENCHMARK(BM_app_fill)->Args({0, 50000})->Args({1, 50000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_store_fill)->Args({0, 50000})->Args({1, 50000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_store_import_csv)->Args({0, 50000, 0})->Args({1, 50000, 0})->Args({0, 50000, 1})->Args({1, 50000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_server_import_floor)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_store_insert_command)->Args({0, 50000})->Args({1, 50000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_server_connect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_server_upload)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_server_snapshot)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_file_safety_copy)->Arg(50000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return mk::bench::run_window_benchmarks(argc, argv); }
