// A register on a PostgreSQL server, beside the file: connection set-up,
// upload of a file register, the snapshot safety copy. Needs the server of
// tests/support/core/postgres-server (its METRYKANT_TEST_PG_* variables);
// without one each case reports an error and measures nothing.
#include "bench_common.h"
#include "core/store/safety_copy.h"
#include "core/store/server_connection.h"
#include "core/store/server_copy.h"
#include "core/store/server_schema.h"

#include <benchmark/benchmark.h>

#include <QFile>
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

// Runs f with standard output thrown away (schema and copy lines).
template <class F>
void quietly(F&& f) {
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, fileno(stdout));
    f();
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    ::close(null);
    ::close(saved);
}

// A new database holding an initialised register.
QString fresh_register() {
    static int counter = 0;
    const QString name = QStringLiteral("bench_%1_%2").arg(::getpid()).arg(++counter);
    server().connect("postgres")->exec(QStringLiteral("CREATE DATABASE %1").arg(name).toUtf8().constData());
    auto c = server().connect(name);
    quietly([&] { initialize_server_register(*c, name, "metrykant_" + name); });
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
    for (auto _ : state) quietly([&] { benchmark::DoNotOptimize(snapshot_server_register(*c, folder.path())); });
}

// The file's safety copy of the same register, for comparison.
void BM_file_safety_copy(benchmark::State& state) {
    QTemporaryDir dir;
    const QString db = dir.filePath("baza.db");
    QFile::copy(bench::sample_register(int(state.range(0))), db);
    for (auto _ : state) quietly([&] { benchmark::DoNotOptimize(make_safety_copy(db)); });
}

}  // namespace

BENCHMARK(BM_server_connect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_server_upload)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_server_snapshot)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_file_safety_copy)->Arg(50000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
