#include "bench_common.h"
#include "core/records/record_store.h"
#include "core/store/safety_copy.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


using namespace mk;

namespace {

// A private copy of the generated register, so that the copies land in a
// folder of the run's own.
struct Register {
    QTemporaryDir dir;
    QString db;
    explicit Register(int count) : db(dir.filePath(QStringLiteral("baza.db"))) {
        QFile::copy(bench::sample_register(count), db);
    }
};

QString quiet_copy(const QString& db) { return make_safety_copy(db); }

void BM_safety_copy(benchmark::State& state) {
    Register r(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(quiet_copy(r.db));
    state.counters["MB"] = double(QFileInfo(r.db).size()) / (1024.0 * 1024.0);
}

// The floor of a safety copy: the register's bytes into a new file of the
// same folder and made durable, nothing else (the previous one removed, as
// the rotation removes one).
void BM_floor_safety_copy(benchmark::State& state) {
    Register r(int(state.range(0)));
    const QByteArray source = QFile::encodeName(r.db);
    QDir().mkpath(r.dir.filePath(QStringLiteral("kopie")));
    QByteArray previous;
    int n = 0;
    for (auto _ : state) {
        const QByteArray target = QFile::encodeName(r.dir.filePath(QStringLiteral("kopie/floor-%1.db").arg(n++)));
        const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        struct stat st {};
        ::fstat(in, &st);
        for (off_t left = st.st_size; left > 0;) {
            const ssize_t done = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
            if (done <= 0) {
                state.SkipWithError("copy_file_range failed");
                break;
            }
            left -= done;
        }
        ::fsync(out);
        ::close(out);
        ::close(in);
        if (!previous.isEmpty()) ::unlink(previous.constData());
        previous = target;
    }
}

// What the user waits for when deleting one entry: the copy, then the delete.
void BM_delete_one_with_copy(benchmark::State& state) {
    Register r(int(state.range(0)));
    qint64 id = 1;
    for (auto _ : state) {
        quiet_copy(r.db);
        delete_records(r.db, {DeleteTarget{id++, std::nullopt}});
    }
}

void BM_delete_one(benchmark::State& state) {
    Register r(int(state.range(0)));
    qint64 id = 1;
    for (auto _ : state) delete_records(r.db, {DeleteTarget{id++, std::nullopt}});
}

}  // namespace

BENCHMARK(BM_safety_copy)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_safety_copy)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_delete_one)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_delete_one_with_copy)->Arg(50000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
