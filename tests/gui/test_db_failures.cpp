/*
 * Checks what the user is told, and what happens to the file, when database work fails. The main
 * test starts the program on a healthy register, prepares a second one that is read-only, locked,
 * damaged or no database at all, and runs one command against it, comparing the message and the
 * file's bytes with a table of outcomes. File modes mean nothing to root, so under root the
 * commands run as an unprivileged user. The other tests cover the wording for each kind of error
 * and the removal of a file that a failed first use created.
 */
#include "gui/app.h"
#include "support/gui/app_widgets.h"
#include "core/store/database.h"
#include "core/store/db_errors.h"
#include "gui/db_error_report.h"
#include "core/store/schema.h"
#include "support/gui/scripted_prompts.h"
#include "support/gui/signed_in_app.h"
#include "support/core/test_env.h"
#include "support/core/unprivileged.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mk;
using namespace mk::test;

namespace {

// Used as both owner and group in the chown calls below, so the fixture belongs to the user that
// the commands run as under root.
constexpr uid_t nobody = Unprivileged::nobody;

}  // namespace

// These tests change file modes and owners and hold real SQLite locks, so the order of preparing,
// running and restoring matters in them.
class TestDbFailures : public QObject {
    Q_OBJECT
private slots:
    // Every command available on a register in trouble: what the user is told,
    // and that a failed command leaves the file exactly as it was.
    void commands_on_a_register_in_trouble_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("outcome");  // "ok", "changed", or "<kind>:<text it contains>"

        const QString readonly = "critical:Baza danych jest tylko do odczytu";
        const QString locked = "critical:zablokowana przez inny program (czekano 5 sekund)";
        const QString not_db = "critical:Wybrany plik nie jest bazą danych SQLite";
        // One line per fixture, one outcome per command: 6 fixtures by 5 commands give 30 rows.
        // With settings missing, initialize_database has a table to create and meets the read-only
        // file; with both tables present it writes nothing and is "ok". With rekordy dropped,
        // settings still work and initialisation puts the table back, hence "changed".
        const struct {
            const char* fixture;
            QString load_data, get_setting, set_setting, change_database_path, initialize_database;
        } table[] = {
            {"read-only file", "ok", "ok", readonly, "information:Załadowano bazę: ", "ok"},
            {"read-only folder", "ok", "ok", readonly, "information:Załadowano bazę: ", "ok"},
            {"read-only file without settings", "ok", "ok", readonly, "information:Załadowano bazę: ", readonly},
            {"locked", locked, locked, locked, "critical:Nie można otworzyć bazy: database is locked", locked},
            {"rekordy dropped", "critical:Plik bazy danych nie zawiera tabeli 'rekordy'.", "ok", "changed",
             "warning:Wybrany plik nie zawiera tabeli 'rekordy'", "changed"},
            {"text file", not_db, not_db, not_db, "critical:Nie można otworzyć bazy: file is not a database", not_db},
        };
        for (const auto& row : table) {
            const auto add = [&](const char* command, const QString& outcome) {
                // The row name joins fixture and command, for example "locked, load_data", so a
                // failure names its case.
                QTest::addRow("%s, %s", row.fixture, command) << row.fixture << command << outcome;
            };
            add("load_data", row.load_data);
            add("get_setting", row.get_setting);
            add("set_setting", row.set_setting);
            add("change_database_path", row.change_database_path);
            add("initialize_database", row.initialize_database);
        }
    }

    void commands_on_a_register_in_trouble() {
        QFETCH(QString, fixture);
        QFETCH(QString, command);
        QFETCH(QString, outcome);

        SignedInApp fx;
        // Reachable for the unprivileged user when running as root.
        QFile::setPermissions(fx.env.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther);
        ::chmod(fx.env.path("config").toLocal8Bit().constData(), 0777);

        // The healthy register stays the program's current one until a command is pointed
        // elsewhere; its grid is empty.
        const QString& good = fx.db;
        // The troubled register gets a folder of its own, so that changing that folder's mode does
        // not touch the healthy one.
        const QString folder = fx.env.path("parafia");
        QVERIFY(QDir().mkdir(folder));
        const QString path = folder + "/baza.db";
        if (fixture == "text file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Nazwisko;Imiona\nNowak;Jan\n");
        } else {
            make_register(path);
            // One entry, so a grid loaded from this file shows 1 row and can be told from the
            // healthy register's 0.
            exec_sql(path, "INSERT INTO rekordy (nazwisko, imiona) VALUES ('Nowak', 'Jan')");
            write_setting(path, "parafia_name", "Parafia św. Jana");
        }
        // The tables are dropped before the modes are changed below; afterwards the file might no
        // longer accept the write.
        if (fixture == "rekordy dropped") exec_sql(path, "DROP TABLE rekordy");
        if (fixture == "read-only file without settings") exec_sql(path, "DROP TABLE settings");

        // Kept in named arrays because constData() points into them and the pointers are used by
        // several calls, down to the end of the test.
        const QByteArray f = path.toLocal8Bit(), d = folder.toLocal8Bit();
        const bool as_root = geteuid() == 0;
        // Matches both read-only file fixtures, with and without the settings table.
        if (fixture.startsWith("read-only file")) {
            ::chmod(f.constData(), 0444);
            // Without this the folder would be closed to the unprivileged user as well, and the
            // case would turn into the read-only folder one.
            if (as_root) ::chown(d.constData(), nobody, nobody);  // only the file is read-only
        } else if (fixture == "read-only folder") {
            // Here the file itself is writable, but SQLite must create its journal beside it,
            // which a 0555 folder forbids. Writes therefore fail while reads go on.
            if (as_root) ::chown(f.constData(), nobody, nobody);
            ::chmod(f.constData(), 0666);
            ::chmod(d.constData(), 0555);
        } else {
            ::chmod(d.constData(), 0777);
            ::chmod(f.constData(), 0666);
        }

        // Started on the healthy register. Messages from the start are cleared so that the counts
        // below concern the command alone.
        App& app = fx.start();
        fx.prompts.clear();
        const QByteArray before = read_file(path);

        // An optional, so that the lock can be released at a chosen point by destroying the
        // connection.
        std::optional<Database> locker;
        if (fixture == "locked") {
            locker.emplace(path);
            // An exclusive transaction shuts out readers as well as writers, which is why even
            // load_data and get_setting fail in this fixture.
            locker->exec("BEGIN EXCLUSIVE");
        }

        // Stays empty unless get_setting returns, so a call that failed cannot pass for one that
        // gave the fallback.
        std::optional<QString> setting;
        QElapsedTimer clock;
        clock.start();
        {
            // Limited to this block: the command runs without root's power to ignore file modes,
            // while preparation before it and the checks after it keep the original rights.
            Unprivileged guard;
            if (!guard.usable()) QSKIP("Running as root and cannot drop to an unprivileged user; file modes would not apply.");
            if (command == "change_database_path") {
                fx.prompts.files << path;
                app.run_command([&] { app.change_database_path(); });
            } else {
                // The other commands work on db_path, so it is pointed straight at the troubled
                // file, leaving the grid as the healthy register filled it.
                app.db_path = path;
                app.run_command([&] {
                    if (command == "load_data") app.load_data();
                    if (command == "get_setting") setting = app.get_setting("parafia_name", QStringLiteral("brak"));
                    if (command == "set_setting") app.set_setting("parafia_name", "Parafia NMP");
                    if (command == "initialize_database") initialize_database(path);
                });
            }
        }
        const qint64 waited = clock.elapsed();
        // Closing the connection ends the exclusive transaction. The folder is then opened up
        // again, because the entries of a 0555 folder cannot be removed.
        locker.reset();
        ::chmod(d.constData(), 0777);

        // "information:" outcomes pass through this block and the next one: they are successes
        // that also show a message.
        if (outcome == "ok" || outcome == "changed" || outcome.startsWith("information:")) {
            QVERIFY2(fx.prompts.messages.isEmpty() || fx.prompts.last().kind == "information",
                     qPrintable(fx.prompts.last().text));
            // "changed" is left out of this comparison since those commands are meant to write.
            if (outcome == "ok") QCOMPARE(read_file(path), before);
            if (command == "get_setting")
                QCOMPARE(setting, fixture.contains("without settings") ? QStringLiteral("brak") : QStringLiteral("Parafia św. Jana"));
            if (command == "load_data") QCOMPARE(ui::model(app)->rowCount(), 1);
        }
        if (outcome != "ok" && outcome != "changed") {
            const QString kind = outcome.section(':', 0, 0);
            // section() from field 1 keeps later colons: "critical:Nie można otworzyć bazy:
            // database is locked" splits into "critical" and "Nie można otworzyć bazy: database is
            // locked".
            const QString text = outcome.section(':', 1);
            QCOMPARE(fx.prompts.messages.size(), 1);
            QCOMPARE(fx.prompts.last().kind, kind);
            QVERIFY2(fx.prompts.last().text.contains(text), qPrintable(fx.prompts.last().text));
            if (kind != "information") {
                QCOMPARE(read_file(path), before);
                // A journal left beside an unchanged file would still mean unfinished work, so its
                // absence is checked separately.
                QVERIFY(!QFile::exists(path + "-journal"));
                if (command == "load_data") QCOMPARE(ui::model(app)->rowCount(), 0);  // the good register's grid stays
                // A refused switch must not move the program to the bad file.
                if (command == "change_database_path") QCOMPARE(app.db_path, good);
            }
        }
        // The message speaks of 5 seconds; 4500 ms leaves half a second for timer differences yet
        // still catches a command that gives up at once.
        if (fixture == "locked") QVERIFY2(waited >= 4500, "the command should wait for the lock first");
        if (command == "set_setting" && outcome == "changed")
            QCOMPARE(query(path, "SELECT value FROM settings WHERE key='parafia_name'"), (QList<QStringList>{{"Parafia NMP"}}));
    }

    // The user's message names the trouble in Polish by its kind, says the
    // file was not changed only after a failed write (whose transaction
    // rolled back), and carries SQLite's own description. A kind that the
    // result code does not tell is set by the store.
    void message_for_each_kind_of_failure_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("kind");  // -1: the one the code stands for
        QTest::addColumn<QString>("sqlite_text");
        QTest::addColumn<QString>("polish");
        const int by_code = -1;
        QTest::newRow("not a database") << SQLITE_NOTADB << by_code << "file is not a database" << "nie jest bazą danych SQLite";
        // SQLITE_ERROR is SQLite's general code and does not say that a table is missing, so this
        // row passes the kind explicitly. The last row has the same code and text without the kind
        // and must get the general message.
        QTest::newRow("table missing") << SQLITE_ERROR << int(ErrorKind::no_register_table) << "no such table: rekordy"
                                       << "nie zawiera tabeli 'rekordy'";
        QTest::newRow("read-only") << SQLITE_READONLY << by_code << "attempt to write a readonly database" << "tylko do odczytu";
        QTest::newRow("locked") << SQLITE_BUSY << by_code << "database is locked" << "zablokowana";
        QTest::newRow("disk full") << SQLITE_FULL << by_code << "database or disk is full" << "Brak miejsca na dysku";
        QTest::newRow("cannot open") << SQLITE_CANTOPEN << by_code << "unable to open database file" << "Nie można otworzyć pliku";
        // The wording of SQLite's text never chooses the message.
        QTest::newRow("other, whatever the text") << SQLITE_ERROR << by_code << "no such table: rekordy"
                                                  << "Operacja na bazie danych nie powiodła się.";
    }
    void message_for_each_kind_of_failure() {
        QFETCH(int, code);
        QFETCH(int, kind);
        QFETCH(QString, sqlite_text);
        QFETCH(QString, polish);
        // Both passes use the same error, once as a failed read and once as a failed write, so the
        // flag alone must decide whether the "not changed" sentence appears.
        for (const bool in_write : {false, true}) {
            DbError error = kind < 0 ? DbError(sqlite_text, code) : DbError(ErrorKind(kind), sqlite_text, code);
            if (in_write) error.set_in_write();
            const QString text = describe_db_error(error);
            QVERIFY2(text.contains(polish), qPrintable(text));
            QCOMPARE(text.contains("Plik bazy danych nie został zmieniony."), in_write);
            // SQLite's text comes last in both passes, so the sentence about the unchanged file
            // has to stand before it.
            QVERIFY(text.endsWith(sqlite_text));
            // A fresh set for each pass, so last() cannot be the message of the previous one.
            ScriptedPrompts prompts;
            report_db_error(nullptr, error);
            QCOMPARE(prompts.last().kind, QStringLiteral("critical"));
            QCOMPARE(prompts.last().title, QStringLiteral("Błąd bazy danych"));
            QCOMPARE(prompts.last().text, text);
        }
    }

    // A connection that had to create the file and wrote nothing leaves no
    // empty file behind; one that wrote keeps it.
    void failed_first_use_leaves_no_empty_file() {
        TestEnv env;
        const QString path = env.path("nowa.db");
        // Even asking whether the table exists opens a connection, and that must not leave an
        // empty file on disk.
        QVERIFY(!has_records_table(path));
        QVERIFY(!QFile::exists(path));
        // The temporary Database is destroyed while the exception unwinds, so the file is already
        // gone when the next line looks for it.
        QVERIFY_THROWS_EXCEPTION(DbError, Database(path).exec("SELECT * FROM rekordy"));
        QVERIFY(!QFile::exists(path));
        write_setting(path, "k", "v");
        QVERIFY(QFile::exists(path));
    }
};

QTEST_MAIN(TestDbFailures)
#include "test_db_failures.moc"
