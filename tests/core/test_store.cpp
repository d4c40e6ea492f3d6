/*
 * Exercises the SQLite store on real files: each test makes a TestEnv, takes a path from it, calls
 * the store functions and reads the outcome back with plain SQL through query. The tests follow a
 * register from creation through upgrade, settings, row ids and rollback to the errors given for
 * files that hold no register. Messages printed on the way are caught with capture_stdout, and
 * failures are expected as DbError. As a test keeps its state in local variables, the tests need
 * no order among themselves.
 */
#include "core/records/record_columns.h"
#include "core/store/database.h"
#include "core/store/schema.h"
#include "support/core/capture_stdout.h"
#include "support/core/test_env.h"

#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace mk;
using namespace mk::test;


// QtTest runs the private slots as tests in the order declared. A slot ending in _data is no test
// of its own: it fills the rows for the slot with the same stem.
class TestStore : public QObject {
    Q_OBJECT
private slots:
    void creates_both_tables_on_a_missing_file() {
        TestEnv env;
        const QString db = env.path("nowa.db");
        const QString out = capture_stdout([&] { initialize_database(db); });
        QCOMPARE(out, QStringLiteral("Tworzenie nowej bazy danych...\n"
                                     "Baza danych utworzona/zweryfikowana pomyślnie: %1\n").arg(db));
        // Each row of table_info is cid, name, type, notnull, default, pk, so index 1 is the
        // column's name, 2 its type, 3 its NOT NULL flag and 5 its place in the primary key. The
        // loop ties the order in the table to the order in record_columns.
        const auto columns = query(db, "PRAGMA table_info(rekordy)");
        QCOMPARE(columns.size(), 27);
        for (int i = 0; i < 27; ++i) QCOMPARE(columns[i][1], QString::fromLatin1(record_columns[size_t(i)].name));
        QCOMPARE(columns[0][2], QStringLiteral("INTEGER"));
        QCOMPARE(columns[0][5], QStringLiteral("1"));  // primary key
        QCOMPARE(columns[1][3], QStringLiteral("1"));  // nazwisko NOT NULL
        QCOMPARE(columns[2][3], QStringLiteral("1"));  // imiona NOT NULL
        QCOMPARE(columns[3][3], QStringLiteral("0"));
        QCOMPARE(columns[26][2], QStringLiteral("INTEGER"));
        // table_info doesn't show AUTOINCREMENT; it can be seen only in the CREATE statement that
        // SQLite keeps in sqlite_master.
        QVERIFY(query(db, "SELECT sql FROM sqlite_master WHERE name='rekordy'")[0][0].contains("AUTOINCREMENT"));
        QCOMPARE(query(db, "PRAGMA table_info(settings)").size(), 2);
    }

    // A new register is its owner's only, whatever the umask; an existing
    // one keeps its mode when it is opened, upgraded and written.
    void register_file_modes() {
        TestEnv env;
        // The umask belongs to the whole process. With 022 a file created with the usual 0666
        // would end up as 0644, so the 0600 expected below can't come from the umask.
        const mode_t old_mask = ::umask(022);
        const QString fresh = env.path("nowa.db");
        capture_stdout([&] { initialize_database(fresh); });
        // A file of zero bytes is a valid empty database to SQLite, so initialize_database can
        // build its tables in it. The mode 0640 differs from both 0600 and 0644, so a change in
        // either direction would show.
        const QString existing = env.path("stara.db");
        {
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        ::chmod(QFile::encodeName(existing).constData(), 0640);
        capture_stdout([&] { initialize_database(existing); });
        ::umask(old_mask);
        auto mode_of = [](const QString& path) {
            struct stat st {};
            ::stat(QFile::encodeName(path).constData(), &st);
            // st_mode also holds the file type; the mask leaves the nine permission bits.
            return int(st.st_mode & 0777);
        };
        QCOMPARE(mode_of(fresh), 0600);
        QCOMPARE(mode_of(existing), 0640);
    }

    void upgrade_adds_spouse_column_last_and_keeps_rows() {
        TestEnv env;
        const QString db = env.path("stara.db");
        // The table has to exist before initialize_database runs, as that puts it on the upgrade
        // path and not the creation path. The row inserted next shows that data survives the
        // change.
        make_register_without_spouse_column(db);
        exec_sql(db, "INSERT INTO rekordy (nazwisko, imiona, adres) VALUES ('Nowak', 'Jan', 'Kraków')");
        const QString out = capture_stdout([&] { initialize_database(db); });
        QVERIFY(out.startsWith("Tabela rekordy już istnieje - sprawdzam strukturę\n"
                               "Aktualizuję strukturę tabeli rekordy...\n"));
        const auto columns = query(db, "PRAGMA table_info(rekordy)");
        QCOMPARE(columns.size(), 27);
        QCOMPARE(columns.last()[1], QStringLiteral("id_malzonka"));
        // query gives an SQL NULL as the text <NULL>, which keeps it apart from an empty string:
        // old rows get no spouse, not a blank one.
        QCOMPARE(query(db, "SELECT nazwisko, imiona, adres, id_malzonka FROM rekordy"),
                 (QList<QStringList>{{"Nowak", "Jan", "Kraków", "<NULL>"}}));
        // Run again: up to date, settings created.
        QVERIFY(capture_stdout([&] { initialize_database(db); }).contains("Struktura tabeli rekordy jest aktualna"));
        QCOMPARE(query(db, "PRAGMA table_info(settings)").size(), 2);
    }

    void settings_default_null_and_replace() {
        TestEnv env;
        const QString db = env.path("s.db");
        // Made by hand rather than with initialize_database, so that the file has a register but
        // no settings table.
        exec_sql(db, "CREATE TABLE rekordy (id INTEGER PRIMARY KEY AUTOINCREMENT, nazwisko TEXT NOT NULL, imiona TEXT NOT NULL)");
        // No settings table yet: created on the first read, the default returned.
        QCOMPARE(read_setting(db, "parafia_name", QString("x")), std::optional<QString>("x"));
        QCOMPARE(read_setting(db, "parafia_name"), std::optional<QString>());
        QCOMPARE(query(db, "SELECT count(*) FROM sqlite_master WHERE name='settings'")[0][0], QStringLiteral("1"));
        write_setting(db, "parafia_name", "Parafia A");
        // The second write has the same key and must replace the first; a plain insert would leave
        // two rows or fail.
        write_setting(db, "parafia_name", "Parafia św. Łucji");
        QCOMPARE(query(db, "SELECT key, value FROM settings"), (QList<QStringList>{{"parafia_name", "Parafia św. Łucji"}}));
        QCOMPARE(read_setting(db, "parafia_name", QString("x")), std::optional<QString>("Parafia św. Łucji"));
        // The default stands in for a missing row only. Here the row exists and holds NULL, so the
        // result is an empty optional and not logo.png.
        exec_sql(db, "INSERT INTO settings VALUES ('logo_path', NULL)");
        QCOMPARE(read_setting(db, "logo_path", QString("logo.png")), std::optional<QString>());
        // An empty string is a value of its own: it comes back as "", neither as NULL nor as the
        // default.
        write_setting(db, "logo_path", "");
        QCOMPARE(read_setting(db, "logo_path", QString("logo.png")), std::optional<QString>(""));
    }

    void ids_are_never_given_out_again() {
        TestEnv env;
        const QString db = env.path("a.db");
        initialize_database(db);
        // The rows get ids 1, 2 and 3. Once 3 is deleted, a plain INTEGER PRIMARY KEY would take
        // max + 1 and hand out 3 again; AUTOINCREMENT remembers the highest id ever used, so D
        // gets 4.
        exec_sql(db, "INSERT INTO rekordy (nazwisko, imiona) VALUES ('A','a'),('B','b'),('C','c')");
        exec_sql(db, "DELETE FROM rekordy WHERE id=3");
        exec_sql(db, "INSERT INTO rekordy (nazwisko, imiona) VALUES ('D','d')");
        QCOMPARE(query(db, "SELECT max(id) FROM rekordy")[0][0], QStringLiteral("4"));
    }

    void failed_transaction_leaves_file_as_it_was() {
        TestEnv env;
        const QString db = env.path("t.db");
        initialize_database(db);
        try {
            // conn lives inside the try block, so it is destroyed while the exception unwinds,
            // with commit never reached. The count below therefore sees the file after the open
            // transaction is gone, the valid first insert included.
            Database conn(db);
            conn.begin();
            conn.exec("INSERT INTO rekordy (nazwisko, imiona) VALUES ('A','a')");
            conn.exec("INSERT INTO rekordy (nazwisko) VALUES ('B')");  // NOT NULL fails
            conn.commit();
            QFAIL("expected a failure");
        } catch (const DbError& e) {
            QVERIFY(e.message().contains("NOT NULL"));
        }
        QCOMPARE(query(db, "SELECT count(*) FROM rekordy")[0][0], QStringLiteral("0"));
    }

    void not_a_database_is_reported_with_sqlite_text() {
        TestEnv env;
        QFile f(env.path("tekst.db"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Twenty repeats carry the text well past the 100-byte header by which SQLite knows its
        // files. The close that follows flushes it to disk before the file is opened as a
        // database.
        f.write(QByteArray("to nie jest baza danych, tylko zwykły tekst\n").repeated(20));
        f.close();
        try {
            has_records_table(env.path("tekst.db"));
            QFAIL("expected a failure");
        } catch (const DbError& e) {
            QCOMPARE(e.message(), QStringLiteral("file is not a database"));
        }
    }

    // Opening the register for a write tells what is wrong by the kind,
    // with SQLite's own description, and changes no file.
    void opening_the_register_tells_the_kind_data() {
        QTest::addColumn<QString>("fixture");
        // The kind travels as int, which QtTest can store and print, and is compared with e.kind()
        // cast the same way.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sqlite_text");
        QTest::newRow("missing") << "missing" << int(ErrorKind::cannot_open) << "unable to open database file";
        QTest::newRow("empty file") << "empty" << int(ErrorKind::no_register_table) << "no such table: rekordy";
        QTest::newRow("settings only") << "settings only" << int(ErrorKind::no_register_table) << "no such table: rekordy";
        QTest::newRow("text file") << "text" << int(ErrorKind::not_a_database) << "file is not a database";
    }
    void opening_the_register_tells_the_kind() {
        QFETCH(QString, fixture);
        QFETCH(int, kind);
        QFETCH(QString, sqlite_text);
        TestEnv env;
        // The "missing" row matches none of the branches below, so nothing is created at this
        // path.
        const QString db = env.path("baza.db");
        if (fixture == "empty") write_file(db, QByteArray());
        if (fixture == "settings only") write_setting(db, "parafia_name", "Parafia");
        if (fixture == "text") write_file(db, QByteArray("nazwisko;imiona\n").repeated(40));
        // Taken after the fixture is laid and compared after the failure, so even a failed open
        // that wrote a header or a table would be noticed.
        const QByteArray before = read_file(db);
        try {
            open_register(db);
            QFAIL("expected a failure");
        } catch (const DbError& e) {
            QCOMPARE(int(e.kind()), kind);
            QCOMPARE(e.message(), sqlite_text);
        }
        QCOMPARE(read_file(db), before);
    }
};

// Needs no display, as this main creates a QCoreApplication. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
