#include "core/exchange/csv.h"
#include "core/exchange/import.h"
#include "core/records/record_store.h"
#include "core/records/register_store.h"
#include "core/store/db_errors.h"
#include "core/store/schema.h"
#include "core/store/server_connection.h"
#include "support/core/capture_stdout.h"
#include "support/core/test_env.h"
#include "support/core/test_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace mk;
using namespace mk::test;

namespace {

// What a fill hands over, cell by cell with its kind, and each row's version.
struct Collected : RecordSink {
    QList<QStringList> rows;
    QList<std::optional<RowVersion>> versions;
    void row(const StoredCell* cells, std::optional<RowVersion> version) override {
        static const char* kinds[] = {"null", "int", "real", "text"};
        QStringList out;
        for (int c = 0; c < record_column_count; ++c) {
            const StoredCell& cell = cells[c];
            out << QString::fromLatin1(kinds[int(cell.kind)]) + QLatin1Char(':') +
                       QString::fromUtf8(cell.utf8, qsizetype(cell.size));
        }
        rows << out;
        versions << version;
    }
};

Collected fill(RegisterStore& store) {
    Collected c;
    store.read_records(c);
    return c;
}

RecordData entry(const QString& surname, const std::optional<QString>& spouse = std::nullopt) {
    RecordData d;
    d.nazwisko = surname;
    d.imiona = QStringLiteral("Jan");
    d.id_malzonka = spouse;
    return d;
}

// Entries that tell every kind of cell apart: whole numbers, reals (±inf,
// big and fractional), texts that look like numbers, '' against NULL, tabs,
// newlines and Polish letters.
QList<RecordData> telling_entries() {
    QList<RecordData> list;
    const QList<std::optional<QString>> spouses = {
        std::nullopt, QString(), QStringLiteral("007"), QStringLiteral(" 12 "), QStringLiteral("12.0"),
        QStringLiteral("12.5"), QStringLiteral("1e400"), QStringLiteral("-1e400"),
        QStringLiteral("99999999999999999999"), QStringLiteral("1234567890123456.5"), QStringLiteral("abc"),
        QStringLiteral("0x1F"), QStringLiteral("-9223372036854775808"), QStringLiteral("żółć")};
    int n = 0;
    for (const auto& spouse : spouses) {
        RecordData d = entry(QStringLiteral("Źdźbło %1").arg(++n), spouse);
        d.adres = QStringLiteral("ul. Łąkowa 5\tm. 3\nKraków");
        d.data_urodzenia = n % 2 ? std::optional<QString>(QStringLiteral("2001-02-03")) : std::nullopt;
        d.miejsce_urodzenia = n % 3 ? QString() : QStringLiteral("\\N \"cytat\" ;,");
        list << d;
    }
    return list;
}

QString location_of(const TestServer& s, const QString& db) { return s.location(db, QStringLiteral("sslmode=disable")); }

// A new database holding an empty register, and its store.
std::unique_ptr<RegisterStore> fresh_server_store(const TestServer& s, QString* name = nullptr) {
    const QString db = s.fresh_database();
    if (name) *name = db;
    auto store = open_store(location_of(s, db));
    capture_stdout([&] { store->initialize(); });
    return store;
}

qint64 count_rows(const TestServer& s, const QString& db) {
    return s.connect(db)->query("SELECT count(*) FROM rekordy").int64(0, 0);
}

// The import's CSV: the header, then ID and the 26 fields per row.
QByteArray csv_of(const QList<QStringList>& rows) {
    QByteArray out;
    QStringList header = header_label_list();
    append_csv_record(out, header);
    for (QStringList row : rows) {
        while (row.size() < record_column_count) row << QString();
        append_csv_record(out, row);
    }
    return out;
}

ImportSummary import_csv(const QString& location, const QByteArray& csv) {
    const auto rows = open_csv_data(csv);
    return import_rows(location, *rows);
}

bool lock_held_on(const TestServer& s, const QString& db) {
    return s.connect(db)
               ->query("SELECT count(*) FROM pg_locks WHERE relation = 'rekordy'::regclass "
                       "AND mode = 'ShareRowExclusiveLock' AND granted")
               .int64(0, 0) > 0;
}

}  // namespace

class TestServerStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const auto s = TestServer::from_environment()) set_server_password_source(s->password_source());
    }

    // The same entries through both back ends read back cell for cell the
    // same, also after an update, and one entry is found alike.
    void both_back_ends_give_the_same_cells() {
        MK_REQUIRE_TEST_SERVER(server);
        TestEnv env;
        const QString file = env.path("baza.db");
        make_register(file);
        auto file_store = open_store(file);
        auto server_store = fresh_server_store(server);
        for (RegisterStore* store : {file_store.get(), server_store.get()}) {
            for (const RecordData& d : telling_entries()) {
                qint64 id = 0;
                QCOMPARE(store->insert_record(d, &id), WriteOutcome::written);
                QVERIFY(id > 0);
            }
            RecordData changed = entry(QStringLiteral("Zmieniony"), QStringLiteral("1e3"));
            changed.wyznanie = QStringLiteral("rzymskokatolickie");
            QCOMPARE(store->update_record(2, changed, std::nullopt), WriteOutcome::written);
        }
        const Collected from_file = fill(*file_store);
        const Collected from_server = fill(*server_store);
        QCOMPARE(from_server.rows.size(), telling_entries().size());
        for (int r = 0; r < from_file.rows.size(); ++r) QCOMPARE(from_server.rows[r], from_file.rows[r]);
        QVERIFY(from_server.versions[0].has_value());
        QVERIFY(!from_file.versions[0].has_value());

        for (const QString& id : {QStringLiteral("007"), QStringLiteral(" 3 "), QStringLiteral("7.0"),
                                  QStringLiteral("7.5"), QStringLiteral("abc"), QStringLiteral("999")}) {
            const auto a = file_store->find_record(id);
            const auto b = server_store->find_record(id);
            QCOMPARE(b.has_value(), a.has_value());
            if (a) QVERIFY2(*a == *b, qPrintable(id));
        }
    }

    // Identity never gives out a deleted highest id again; an import's new
    // ids move it on too.
    void ids_are_never_reused() {
        MK_REQUIRE_TEST_SERVER(server);
        QString db;
        auto store = fresh_server_store(server, &db);
        qint64 id = 0;
        for (int i = 0; i < 3; ++i) store->insert_record(entry("A"), &id);
        QCOMPARE(id, 3);
        QCOMPARE(store->delete_records({DeleteTarget{3, std::nullopt}}, {}), WriteOutcome::written);
        store->insert_record(entry("B"), &id);
        QCOMPARE(id, 4);
        const ImportSummary summary = import_csv(store->location(), csv_of({{"", "Nowy", "Jan"}, {"4", "", ""}}));
        QCOMPARE(summary.added, 1);
        QCOMPARE(summary.deleted, 1);
        store->insert_record(entry("C"), &id);
        QCOMPARE(id, 6);
    }

    // A second workstation changes or removes an entry between the fill and
    // the write: nothing is written.
    void stale_and_vanished_entries() {
        MK_REQUIRE_TEST_SERVER(server);
        QString db;
        auto store = fresh_server_store(server, &db);
        for (int i = 0; i < 3; ++i) store->insert_record(entry(QStringLiteral("W%1").arg(i)), nullptr);
        const Collected seen = fill(*store);
        server.connect(db)->exec("UPDATE rekordy SET adres = 'inny' WHERE id IN (1, 2)");

        QCOMPARE(store->update_record(1, entry("Mój"), seen.versions[0]), WriteOutcome::stale);
        QCOMPARE(store->delete_records({DeleteTarget{2, seen.versions[1]}, DeleteTarget{3, seen.versions[2]}}, {}),
                 WriteOutcome::stale);
        QCOMPARE(count_rows(server, db), 3);
        QCOMPARE(fill(*store).rows[0][1], QStringLiteral("text:W0"));

        // After a refill the same writes go through.
        const Collected again = fill(*store);
        QCOMPARE(store->update_record(1, entry("Mój"), again.versions[0]), WriteOutcome::written);
        QCOMPARE(store->delete_records({DeleteTarget{2, again.versions[1]}}, {}), WriteOutcome::written);
        QCOMPARE(store->update_record(2, entry("X"), again.versions[1]), WriteOutcome::vanished);
        QCOMPARE(store->update_record(2, entry("X"), std::nullopt), WriteOutcome::vanished);
        // An unchanged row keeps its version: a second edit after the first
        // one's own refill is not stale.
        const Collected third = fill(*store);
        QCOMPARE(third.versions[1], again.versions[2]);
        QCOMPARE(store->update_record(3, entry("Y"), third.versions[1]), WriteOutcome::written);
    }

    // Another workstation holds the write lock: the write fails as busy
    // after the lock time-out, with the file's sentence, and writes nothing.
    void held_lock_makes_writes_busy() {
        MK_REQUIRE_TEST_SERVER(server);
        QString db;
        auto store = fresh_server_store(server, &db);
        store->insert_record(entry("A"), nullptr);
        auto holder = server.connect(db);
        holder->exec("BEGIN; LOCK TABLE rekordy IN SHARE ROW EXCLUSIVE MODE");
        QElapsedTimer timer;
        timer.start();
        try {
            store->insert_record(entry("B"), nullptr);
            QFAIL("the write went through a held lock");
        } catch (const DbError& e) {
            QCOMPARE(e.kind(), ErrorKind::busy);
            QVERIFY(e.in_write());
            QVERIFY2(describe_db_error(e).contains(QStringLiteral("zablokowana")), qPrintable(describe_db_error(e)));
        }
        QVERIFY2(timer.elapsed() >= 4500 && timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
        // Readers do not wait for it.
        timer.restart();
        QCOMPARE(fill(*store).rows.size(), 1);
        QVERIFY(timer.elapsed() < 2000);
        holder->rollback();
        QCOMPARE(count_rows(server, db), 1);
    }

    // The same CSV imported into the same entries gives the same summary
    // and the same register on both back ends.
    void import_does_what_the_file_import_does() {
        MK_REQUIRE_TEST_SERVER(server);
        TestEnv env;
        const QString file = env.path("baza.db");
        make_register(file);
        auto file_store = open_store(file);
        auto server_store = fresh_server_store(server);
        QList<QStringList> rows = {
            {"1", "Nowak", "Anna", "2000-01-02", "", "", "Łódź\tpiętro 2", "", "", "", "", "", "", "", "", "",
             "", "", "", "", "", "", "", "", "", "", " 12 "},
            {"2", "", ""},                                        // deletes 2
            {"2", "", ""},                                        // gone already: skipped
            {"3", "Kowal", "Piotr", "zła data"},                  // updates 3, date refused
            {"3", "Kowal", "Paweł"},                              // updates 3 again
            {"", "Dodany", "Jerzy", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
             "", "", "", "", "", "12.5"},
            {"99", "Obcy", "Numer"},                              // an id nobody has: added under a new id
            {"", "Bez imion"},                                    // skipped
            {"5", "Piąty", "Wpis", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
             "", "", "", "", "", "abc"},
            {"7", "", ""},                                        // the new id 7 is removed again
        };
        // Enough rows (with long addresses) to reach the server in several
        // pieces, mixing kinds.
        const QString street = QStringLiteral("ulica ").repeated(80);
        for (int i = 0; i < 2500; ++i)
            rows << (i % 3 == 0 ? QStringList{QString::number(4 + i % 5), QStringLiteral("Masowy"),
                                              QStringLiteral("Nr %1").arg(i)}
                                : QStringList{QString(), QStringLiteral("Masowy"), QStringLiteral("Nowy %1").arg(i),
                                              "", "", "", street + QString::number(i)});
        // Several changes of one id, then its deletion: an old entry and a
        // new one, both updated many times above; then new rows updated
        // once they were sent, and while they were still waiting.
        rows << QStringList{"4", "", ""} << QStringList{"8", "", ""} << QStringList{"4", "Wrócił", "Jan"}
             << QStringList{"100", "Późny", "Wpis"} << QStringList{"100", "Późny", "Drugi raz"}
             << QStringList{"1650", "Późny", "Trzeci"};
        const QByteArray csv = csv_of(rows);
        QList<ImportSummary> summaries;
        for (RegisterStore* store : {file_store.get(), server_store.get()}) {
            for (int i = 0; i < 6; ++i) store->insert_record(entry(QStringLiteral("Stary %1").arg(i)), nullptr);
            summaries << import_csv(store->location(), csv);
        }
        QCOMPARE(summaries[1].text(), summaries[0].text());
        QCOMPARE(summaries[1].details(), summaries[0].details());
        QVERIFY(summaries[0].added > 1000 && summaries[0].updated > 500 && summaries[0].deleted == 4);
        const Collected a = fill(*file_store);
        const Collected b = fill(*server_store);
        QCOMPARE(b.rows.size(), a.rows.size());
        for (int r = 0; r < a.rows.size(); ++r) QCOMPARE(b.rows[r], a.rows[r]);
        qint64 id_file = 0, id_server = 0;
        file_store->insert_record(entry("Po"), &id_file);
        server_store->insert_record(entry("Po"), &id_server);
        QCOMPARE(id_server, id_file);
    }

    // A text holding U+0000 is that row's error; the other rows go in.
    void import_refuses_a_nul_text_by_its_row() {
        MK_REQUIRE_TEST_SERVER(server);
        QString db;
        auto store = fresh_server_store(server, &db);
        store->insert_record(entry("Stary"), nullptr);
        const SheetRows rows = {
            CellRow{CellText("ID"), CellText("Nazwisko"), CellText("Imiona")},
            CellRow{CellText(""), CellText("Dobry"), CellText("Jan")},
            CellRow{CellText(""), CellText(QStringLiteral("Kowal") + QChar(0) + QStringLiteral("ski")), CellText("Jan")},
            CellRow{CellText("1"), CellText(QStringLiteral("Zmie") + QChar(0)), CellText("Jan")},
            CellRow{CellText(""), CellText(QStringLiteral("Też dobry")), CellText("Anna")},
        };
        const ImportSummary summary = import_rows(store->location(), rows);
        QCOMPARE(summary.added, 2);
        QCOMPARE(summary.skipped, 2);
        QCOMPARE(summary.row_errors.size(), 2);
        QVERIFY2(summary.row_errors[0].startsWith(QStringLiteral("Wiersz 3: błąd importu (")) &&
                     summary.row_errors[0].contains(QStringLiteral("U+0000")),
                 qPrintable(summary.row_errors[0]));
        QVERIFY(summary.row_errors[1].startsWith(QStringLiteral("Wiersz 4: ")));
        const Collected after = fill(*store);
        QCOMPARE(after.rows.size(), 3);
        QCOMPARE(after.rows[0][1], QStringLiteral("text:Stary"));
        // Nor does a single write cut such a text off.
        try {
            store->insert_record(entry(QStringLiteral("a") + QChar(0)), nullptr);
            QFAIL("a text with U+0000 was written");
        } catch (const DbError& e) {
            QCOMPARE(e.kind(), ErrorKind::bad_text);
        }
        QCOMPARE(count_rows(server, db), 3);
    }

    // A server failure in the middle of an import (here a trigger refusing
    // one row of a late batch) ends it with nothing changed.
    void server_error_mid_import_changes_nothing() {
        MK_REQUIRE_TEST_SERVER(server);
        QString db;
        auto store = fresh_server_store(server, &db);
        for (int i = 0; i < 3; ++i) store->insert_record(entry("Stary"), nullptr);
        server.connect(db)->exec(
            "CREATE FUNCTION odmowa() RETURNS trigger LANGUAGE plpgsql AS "
            "$$BEGIN IF NEW.nazwisko = 'BUM' THEN RAISE EXCEPTION 'odmowa'; END IF; RETURN NEW; END$$; "
            "CREATE TRIGGER odmowa BEFORE INSERT OR UPDATE ON rekordy FOR EACH ROW EXECUTE FUNCTION odmowa()");
        QList<QStringList> rows = {{"1", "Zmieniony", "Jan"}, {"2", "", ""}};
        for (int i = 0; i < 3000; ++i) rows << QStringList{QString(), i == 2600 ? "BUM" : "Nowy", "Jan"};
        try {
            import_csv(store->location(), csv_of(rows));
            QFAIL("the import went on after the server's failure");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("odmowa")), qPrintable(e.message()));
        }
        const Collected after = fill(*store);
        QCOMPARE(after.rows.size(), 3);
        QCOMPARE(after.rows[0][1], QStringLiteral("text:Stary"));
        qint64 id = 0;
        store->insert_record(entry("Po"), &id);
        QCOMPARE(id, 4);
    }

    // Writers in two processes, each command on its own connection, get
    // distinct ids in the order they commit and lose nothing.
    void concurrent_inserts_get_distinct_ids() {
        MK_REQUIRE_TEST_SERVER(server);
        QString db;
        auto store = fresh_server_store(server, &db);
        const QString where = store->location();
        constexpr int each = 40;
        struct Writer {
            pid_t pid;
            int out;  // the ids it was given, one qint64 each
        };
        std::vector<Writer> writers;
        for (int k = 0; k < 2; ++k) {
            int pipe_ends[2];
            QVERIFY(::pipe(pipe_ends) == 0);
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                ::close(pipe_ends[0]);
                int code = 0;
                try {
                    auto own = open_store(where);
                    for (int i = 0; i < each; ++i) {
                        qint64 id = 0;
                        own->insert_record(entry(QStringLiteral("P%1").arg(k)), &id);
                        if (::write(pipe_ends[1], &id, sizeof id) != sizeof id) code = 4;
                    }
                } catch (...) {
                    code = 3;
                }
                ::_exit(code);
            }
            ::close(pipe_ends[1]);
            writers.push_back({child, pipe_ends[0]});
        }
        std::vector<qint64> ids[2];
        for (size_t k = 0; k < writers.size(); ++k) {
            qint64 id = 0;
            while (::read(writers[k].out, &id, sizeof id) == sizeof id) ids[k].push_back(id);
            ::close(writers[k].out);
            int status = 0;
            ::waitpid(writers[k].pid, &status, 0);
            QCOMPARE(status, 0);
            // Each writer's ids rise: later commits get higher ids.
            QVERIFY(std::is_sorted(ids[k].begin(), ids[k].end()));
        }
        std::set<qint64> all(ids[0].begin(), ids[0].end());
        all.insert(ids[1].begin(), ids[1].end());
        QCOMPARE(int(all.size()), 2 * each);
        QCOMPARE(count_rows(server, db), 2 * each);
        QCOMPARE(*all.rbegin(), 2 * each);
    }

    // A writer killed while its import holds the lock: the server drops its
    // transaction, nothing of it stays and the next writer goes on at once.
    void killed_importer_leaves_nothing_and_frees_the_lock() {
        MK_REQUIRE_TEST_SERVER(server);
        QString db;
        auto store = fresh_server_store(server, &db);
        store->insert_record(entry("Stary"), nullptr);
        const QString where = store->location();
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Half an import, then waiting to be killed.
            try {
                auto own = open_store(where);
                auto import = own->begin_import({});
                const QByteArray surname = "Nowy", names = "Jan";
                std::vector<QByteArrayView> fields(record_field_count);
                fields[0] = surname;
                fields[1] = names;
                // Enough rows that several pieces are on the server already.
                for (int i = 0; i < 20000; ++i) import->insert(fields.data());
                import->remove(1);
                for (;;) ::pause();
            } catch (...) {
                ::_exit(3);
            }
        }
        QElapsedTimer timer;
        timer.start();
        while (!lock_held_on(server, db) && timer.elapsed() < 10000) QTest::qWait(20);
        QTest::qWait(200);
        const bool held = lock_held_on(server, db);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY2(held, qPrintable(QStringLiteral("the importer ended with status %1").arg(status)));
        timer.restart();
        qint64 id = 0;
        store->insert_record(entry("Po"), &id);
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(count_rows(server, db), 2);
        QCOMPARE(fill(*store).rows[0][1], QStringLiteral("text:Stary"));
    }

    // An import given up half-way, its rows partly sent, changes nothing,
    // gives out no id and lets the lock go at once.
    void abandoned_import_leaves_nothing() {
        MK_REQUIRE_TEST_SERVER(server);
        QString db;
        auto store = fresh_server_store(server, &db);
        store->insert_record(entry("Stary"), nullptr);
        {
            auto import = store->begin_import({});
            const QByteArray surname = "Nowy", names = "Jan", address = QByteArray(300, 'a');
            std::vector<QByteArrayView> fields(record_field_count);
            fields[0] = surname;
            fields[1] = names;
            fields[5] = address;
            for (int i = 0; i < 5000; ++i) import->insert(fields.data());
            QVERIFY(import->update(1, fields.data()));
            QVERIFY(import->remove(2));
        }
        QElapsedTimer timer;
        timer.start();
        qint64 id = 0;
        store->insert_record(entry("Po"), &id);
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(id, 2);
        QCOMPARE(count_rows(server, db), 2);
        QCOMPARE(fill(*store).rows[0][1], QStringLiteral("text:Stary"));
    }

    // A delete's safety copy is a snapshot file; when the copy cannot be
    // made the lock is let go before the user is asked.
    void delete_copy_step_and_its_question() {
        MK_REQUIRE_TEST_SERVER(server);
        TestEnv env;
        const ScopedEnv data_home("XDG_DATA_HOME", QFile::encodeName(env.path("data")));
        QString db;
        auto store = fresh_server_store(server, &db);
        for (int i = 0; i < 3; ++i) store->insert_record(entry(QStringLiteral("W%1").arg(i)), nullptr);
        QString copy_path;
        const auto taking = [&](SafetyCopySource& source) {
            capture_stdout([&] { copy_path = source.take_copy(QDateTime::currentDateTime(), {}); });
            return true;
        };
        QCOMPARE(store->delete_records({DeleteTarget{1, std::nullopt}}, taking), WriteOutcome::written);
        QVERIFY2(QFileInfo(copy_path).fileName().startsWith("127.0.0.1-" + db + "-"), qPrintable(copy_path));
        QVERIFY(copy_path.startsWith(env.path("data")));
        QCOMPARE(query(copy_path, "SELECT count(*) FROM rekordy"), (QList<QStringList>{{"3"}}));

        // A copy folder that cannot be made: the question comes with no lock held.
        QDir(env.path("data")).removeRecursively();
        QDir().mkpath(env.path("data"));
        write_file(env.path("data/Metrykant"), "not a folder");
        bool asked = false, locked_while_asked = true;
        const auto asking = [&](bool answer) {
            return [&, answer](SafetyCopySource& source) {
                try {
                    source.take_copy(QDateTime::currentDateTime(), {});
                } catch (const SafetyCopyError&) {
                    asked = true;
                    locked_while_asked = lock_held_on(server, db);
                    return answer;
                }
                return true;
            };
        };
        QCOMPARE(store->delete_records({DeleteTarget{2, std::nullopt}}, asking(false)), WriteOutcome::declined);
        QVERIFY(asked);
        QVERIFY(!locked_while_asked);
        QCOMPARE(count_rows(server, db), 2);
        asked = false;
        QCOMPARE(store->delete_records({DeleteTarget{2, std::nullopt}}, asking(true)), WriteOutcome::written);
        QVERIFY(asked);
        QCOMPARE(count_rows(server, db), 1);
        // The import's copy step alike: declined, nothing imported.
        asked = false;
        const auto rows = open_csv_data(csv_of({{"", "Nowy", "Jan"}}));
        QVERIFY(import_rows(store->location(), *rows, asking(false)).stopped);
        QVERIFY(asked && !locked_while_asked);
        QCOMPARE(count_rows(server, db), 1);
    }

    // Settings: a missing key gives the default, a stored NULL no value;
    // a write is all or nothing.
    void settings_read_and_write() {
        MK_REQUIRE_TEST_SERVER(server);
        QString db;
        auto store = fresh_server_store(server, &db);
        QCOMPARE(store->read_setting("brak", QStringLiteral("domyślna")), std::optional<QString>("domyślna"));
        server.connect(db)->exec("INSERT INTO settings (key, value) VALUES ('pusta', NULL)");
        QCOMPARE(store->read_setting("pusta", QStringLiteral("domyślna")), std::nullopt);
        store->write_settings({{"a", "1"}, {"b", "Żółw"}, {"a", "2"}});
        QCOMPARE(store->read_setting("a", std::nullopt), std::optional<QString>("2"));
        auto read = store->read_settings({"a", "b", "pusta", "brak"});
        std::sort(read.begin(), read.end());
        QCOMPARE(read, (QList<std::pair<QString, QString>>{{"a", "2"}, {"b", "Żółw"}, {"pusta", ""}}));
        try {
            store->write_settings({{"c", "3"}, {"b", QStringLiteral("x") + QChar(0)}});
            QFAIL("a text with U+0000 was stored");
        } catch (const DbError& e) {
            QVERIFY(e.in_write());
        }
        QCOMPARE(store->read_setting("c", std::nullopt), std::nullopt);
        QCOMPARE(store->read_setting("b", std::nullopt), std::optional<QString>("Żółw"));
    }

    // Whether a database holds a register; a refused password is reported
    // and the source's new answer gets one more try.
    void register_checks_and_passwords() {
        MK_REQUIRE_TEST_SERVER(server);
        const QString empty = server.fresh_database();
        auto store = open_store(location_of(server, empty));
        QVERIFY(!store->holds_register());
        try {
            store->require_register();
            QFAIL("an empty database passed as a register");
        } catch (const DbError& e) {
            QCOMPARE(e.kind(), ErrorKind::no_register_table);
        }
        try {
            fill(*store);
            QFAIL("an empty database was read");
        } catch (const DbError& e) {
            QCOMPARE(e.kind(), ErrorKind::no_register_table);
        }
        const QString out = capture_stdout([&] { store->initialize(); });
        QVERIFY2(out.contains(QStringLiteral("Tworzenie nowej bazy danych...")), qPrintable(out));
        QVERIFY(store->holds_register());
        store->require_register();

        int refused = 0, asked = 0;
        bool right = false;
        set_server_password_source([&](const ServerLocation&) {
            ++asked;
            return std::optional<QByteArray>(right ? server.password : QByteArray("zle-haslo"));
        });
        set_server_password_refused_handler([&](const ServerLocation&) {
            ++refused;
            right = true;
        });
        const auto restore = qScopeGuard([&] {
            set_server_password_source(server.password_source());
            set_server_password_refused_handler({});
        });
        QVERIFY(store->holds_register());
        QCOMPARE(refused, 1);
        QCOMPARE(asked, 2);
        // The same wrong answer twice: no second try, the refusal stands.
        right = false;
        set_server_password_refused_handler([&](const ServerLocation&) { ++refused; });
        try {
            store->holds_register();
            QFAIL("a wrong password was taken");
        } catch (const DbError& e) {
            QCOMPARE(e.kind(), ErrorKind::auth_failed);
        }
        QCOMPARE(asked, 4);
    }
};

QTEST_GUILESS_MAIN(TestServerStore)
#include "test_server_store.moc"
