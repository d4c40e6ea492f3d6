#include "core/store/database.h"
#include "support/gui/app_widgets.h"
#include "core/store/safety_copy.h"
#include "core/store/schema.h"
#include "core/exchange/csv.h"
#include "support/core/capture_stdout.h"
#include "support/gui/signed_in_app.h"
#include "support/core/test_env.h"
#include "support/core/unprivileged.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <optional>
#include <thread>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mk;
using namespace mk::test;

namespace {

const QDateTime moment(QDate(2026, 12, 20), QTime(23, 30, 5));

// A register with a few entries, a NULL and a setting.
QString filled_register(const TestEnv& env, const QString& name = QStringLiteral("baza.db")) {
    const QString db = env.path(name);
    make_register(db);
    exec_sql(db, "INSERT INTO rekordy (nazwisko, imiona, data_chrztu) VALUES ('Nowak', 'Jan', '2001-02-03'), "
                 "('Kowalska', 'Zofia Maria', NULL), ('Wiśniewski', 'Józef', '')");
    exec_sql(db, "INSERT INTO settings (key, value) VALUES ('parafia_name', 'Parafia św. Floriana')");
    return db;
}

QList<QStringList> contents(const QString& db) {
    return query(db, "SELECT * FROM rekordy ORDER BY id") + query(db, "SELECT * FROM settings ORDER BY key");
}

QStringList folder_entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QStringList copies_of(const QString& db) {
    const QString folder = QFileInfo(db).absoluteDir().filePath("kopie");
    QStringList paths;
    for (const QString& name : folder_entries(folder)) paths << QDir(folder).filePath(name);
    return paths;
}

// A signed-in App on a register of three entries and a setting, the first
// row selected.
struct Office : SignedInApp {
    Office() {
        exec_sql(db, "INSERT INTO rekordy (nazwisko, imiona) VALUES ('Nowak', 'Jan'), ('Kowalska', 'Anna'), "
                     "('Wiśniewski', 'Józef')");
        write_setting(db, "parafia_name", "Parafia św. Floriana");
        start();
        ui::table(*app)->selectionModel()->select(ui::table(*app)->model()->index(0, 1), QItemSelectionModel::Select);
        prompts.clear();
    }
    // A CSV that updates the first entry.
    void offer_import_file() {
        QByteArray csv;
        append_csv_record(csv, {"ID", "Nazwisko", "Imiona"});
        append_csv_record(csv, {"1", "Zmieniony", "Adam"});
        write_file(env.path("zmiany.csv"), csv);
        prompts.files.enqueue(env.path("zmiany.csv"));
    }
};

// A copy laid out in the folder: the time in its name, its modification
// time, and whether the rotation must keep it.
struct Fake {
    QDateTime named;
    QDateTime written;
    bool kept;
};

QString fake_name(const Fake& fake) { return "baza-" + fake.named.toString("yyyy-MM-dd-HHmmss") + ".db"; }

mode_t mode_of(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}


}  // namespace

Q_DECLARE_METATYPE(QList<Fake>)

namespace {

const QString copy_question = QStringLiteral("Nie udało się utworzyć kopii zapasowej:\n%1\n\nKontynuować bez kopii?");

}  // namespace

class TestSafetyCopy : public QObject {
    Q_OBJECT
private slots:
    void copy_holds_rows_and_settings_and_is_announced() {
        TestEnv env;
        const QString db = filled_register(env);
        QString copy;
        const QString out = capture_stdout([&] { copy = make_safety_copy(db, moment); });
        QCOMPARE(copy, env.path("kopie/baza-2026-12-20-233005.db"));
        QCOMPARE(out, QStringLiteral("Kopia zapasowa: %1\n").arg(copy));
        QCOMPARE(contents(copy), contents(db));
        QCOMPARE(query(copy, "PRAGMA integrity_check")[0][0], QStringLiteral("ok"));
    }

    void names_taken_get_a_number_and_other_names_keep_theirs() {
        TestEnv env;
        const QString db = filled_register(env);
        QCOMPARE(QFileInfo(make_safety_copy(db, moment)).fileName(), QStringLiteral("baza-2026-12-20-233005.db"));
        QCOMPARE(QFileInfo(make_safety_copy(db, moment)).fileName(), QStringLiteral("baza-2026-12-20-233005-1.db"));
        QCOMPARE(QFileInfo(make_safety_copy(db, moment)).fileName(), QStringLiteral("baza-2026-12-20-233005-2.db"));
        // A register named without ".db" keeps its whole name.
        const QString plain = filled_register(env, "rejestr.sqlite");
        QCOMPARE(QFileInfo(make_safety_copy(plain, moment)).fileName(),
                 QStringLiteral("rejestr.sqlite-2026-12-20-233005.db"));
    }

    // Of one register's copies the rotation keeps the newest, one a day for
    // the last days, one a month for the last months, every copy changed
    // since it was made and the register in use; nothing else in the folder
    // is touched. Each row lays out copies as (name's time, file's time).
    void rotation_keeps_what_matters_data() {
        QTest::addColumn<QList<Fake>>("fakes");
        QTest::addColumn<QStringList>("in_use");

        const QDateTime today_noon(moment.date(), QTime(12, 0));
        // A month and a half of one copy a day, then forty single deletes today.
        QList<Fake> month;
        for (int day = 1; day <= 45; ++day) {
            const QDateTime t(moment.date().addDays(-day), QTime(9, 0));
            month << Fake{t, t, day <= 13 || day == 20};  // the last 13 days; 30 November, its month's newest
        }
        for (int i = 0; i < 40; ++i) {
            const QDateTime t = today_noon.addSecs(60 * i);
            month << Fake{t, t, i >= 40 - (kept_safety_copies - 1)};
        }
        QTest::newRow("a week of single deletes after an import") << month << QStringList();

        // Over a year: the newest of each of the last twelve months stays.
        QList<Fake> year;
        for (int i = 0; i < kept_safety_copies - 1; ++i)
            year << Fake{today_noon.addSecs(-60 * i), today_noon.addSecs(-60 * i), true};
        for (int m = 1; m <= 15; ++m) {
            const QDateTime first(QDate(2026, 12, 1).addMonths(-m), QTime(8, 0));
            year << Fake{first, first, false} << Fake{first.addDays(10), first.addDays(10), m <= 11};
        }
        QTest::newRow("a year of copies") << year << QStringList();

        // Copies once made under a clock two years ahead count as older than
        // every real one; the real ones are not pushed out by them.
        QList<Fake> ahead;
        for (int i = 0; i < 10; ++i) {
            const QDateTime t = QDateTime(QDate(2028, 6, 1), QTime(10, 0)).addSecs(60 * i);
            ahead << Fake{t, t, false};
        }
        for (int i = 0; i < 35; ++i) {
            const QDateTime t = today_noon.addSecs(-60 * i);
            ahead << Fake{t, t, i < kept_safety_copies - 1};
        }
        QTest::newRow("a clock that was once ahead") << ahead << QStringList();

        // Ordered by the file's own time: a copy whose name says newer but
        // that was written earlier is the older one.
        QList<Fake> order;
        for (int i = 0; i < kept_safety_copies; ++i) {
            const QDateTime t = today_noon.addSecs(-60 * i);
            order << Fake{t, t, i < kept_safety_copies - 1};
        }
        order << Fake{today_noon.addSecs(120), today_noon.addDays(-400), false};
        QTest::newRow("the file's time, not only the name") << order << QStringList();

        // Worked in after it was made, or open as the register in use: stays.
        QList<Fake> kept;
        for (int i = 0; i < 40; ++i) {
            const QDateTime t = today_noon.addSecs(-60 * i);
            kept << Fake{t, t, i < kept_safety_copies - 1 || i == 35 || i == 36};
        }
        kept[35].written = today_noon.addSecs(600);  // changed after it was made
        QTest::newRow("a changed copy and the register in use") << kept << QStringList{fake_name(kept[36])};
    }
    void rotation_keeps_what_matters() {
        QFETCH(QList<Fake>, fakes);
        QFETCH(QStringList, in_use);
        TestEnv env;
        const QString db = filled_register(env);
        const QString folder = env.path("kopie");
        QDir().mkpath(folder);
        for (const Fake& fake : fakes) {
            const QString path = QDir(folder).filePath(fake_name(fake));
            write_file(path, "old");
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(fake.written, QFileDevice::FileModificationTime));
        }
        const QStringList others = {"inna-2026-01-01-000000.db", "baza-2026-01-01-000000.db.bak",
                                    "baza-notatki.txt", "baza.db", "baza-2026-1-01-000000.db"};
        for (const QString& name : others) write_file(QDir(folder).filePath(name), "other");
        QDir().mkpath(QDir(folder).filePath("baza-2025-01-01-000000.db"));  // a folder, not a copy

        QStringList in_use_paths;
        for (const QString& name : in_use) in_use_paths << QDir(folder).filePath(name);
        const QString copy = make_safety_copy(db, moment, in_use_paths);

        const QStringList left = folder_entries(folder);
        for (const QString& name : others) QVERIFY2(left.contains(name), qPrintable(name));
        QVERIFY(left.contains("baza-2025-01-01-000000.db"));
        QVERIFY(left.contains(QFileInfo(copy).fileName()));
        for (const Fake& fake : fakes)
            QVERIFY2(left.contains(fake_name(fake)) == fake.kept,
                     qPrintable(fake_name(fake) + (fake.kept ? " removed" : " kept")));
    }

    // A copy never readable by more people than the register; kopie/ open to
    // nobody else.
    void copies_take_the_registers_permission_bits_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("private") << 0600;
        QTest::newRow("the office group reads") << 0640;
        QTest::newRow("everybody reads") << 0644;
    }
    void copies_take_the_registers_permission_bits() {
        QFETCH(int, mode);
        TestEnv env;
        const QString db = filled_register(env);
        QCOMPARE(::chmod(QFile::encodeName(db).constData(), mode_t(mode)), 0);
        const mode_t old_mask = ::umask(022);
        const QString copy = make_safety_copy(db, moment);
        ::umask(old_mask);
        QCOMPARE(int(mode_of(copy)), mode);
        QCOMPARE(int(mode_of(env.path("kopie")) & 07), 0);
    }

    // A copy cut short (a crash, a full disk) leaves a hidden file under a
    // name of its own, never a copy's name; the next copy removes it, and
    // only this register's.
    void leftovers_of_an_unfinished_copy_go_with_the_next_copy() {
        TestEnv env;
        const QString db = filled_register(env);
        const QString folder = env.path("kopie");
        QDir().mkpath(folder);
        write_file(QDir(folder).filePath(".baza.kopia-1abc.tmp"), QByteArray());
        write_file(QDir(folder).filePath(".inna.kopia-1abc.tmp"), QByteArray());
        const QString copy = make_safety_copy(db, moment);
        QCOMPARE(folder_entries(folder), (QStringList{".inna.kopia-1abc.tmp", QFileInfo(copy).fileName()}));
        QCOMPARE(contents(copy), contents(db));
    }

    // Killed in the middle of copying a register of some size: what is left
    // under a copy's name is always a whole copy.
    void a_copy_killed_midway_leaves_no_copy_under_a_copys_name() {
        TestEnv env;
        const QString db = filled_register(env);
        exec_sql(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                     "INSERT INTO rekordy (nazwisko, imiona, adres) SELECT 'Nowak', 'Jan', hex(randomblob(100)) FROM n");
        const QString folder = env.path("kopie");
        for (int delay_us : {0, 2000, 5000, 10000, 20000}) {
            const pid_t child = ::fork();
            if (child == 0) {
                try {
                    for (;;) make_safety_copy(db);
                } catch (...) {
                }
                ::_exit(1);
            }
            ::usleep(useconds_t(delay_us));
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            for (const QString& name : folder_entries(folder)) {
                if (name.startsWith('.')) continue;
                const QString path = QDir(folder).filePath(name);
                QCOMPARE(query(path, "PRAGMA integrity_check")[0][0], QStringLiteral("ok"));
                QCOMPARE(query(path, "SELECT count(*) FROM rekordy")[0][0], QStringLiteral("20003"));
            }
        }
        make_safety_copy(db, moment);
        for (const QString& name : folder_entries(folder)) QVERIFY2(!name.startsWith('.'), qPrintable(name));
    }

    // A register in WAL mode keeps its newest changes in the -wal file: the
    // copy has them.
    void a_wal_register_is_copied_with_its_log() {
        TestEnv env;
        const QString db = filled_register(env);
        Database keeper(db);
        keeper.exec("PRAGMA journal_mode=WAL");
        keeper.exec("PRAGMA wal_autocheckpoint=0");
        keeper.exec("INSERT INTO rekordy (nazwisko, imiona) VALUES ('Zieliński', 'Piotr')");
        const QString copy = make_safety_copy(db, moment);
        QCOMPARE(contents(copy), contents(db));
        QCOMPARE(query(copy, "PRAGMA journal_mode")[0][0], QStringLiteral("delete"));
    }

    void a_copy_that_cannot_be_made_leaves_nothing_behind_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder is a file") << "kopie-file" << "nie można utworzyć folderu";
        QTest::newRow("not a database") << "not-db" << "file is not a database";
        QTest::newRow("register missing") << "missing" << "unable to open database file";
    }
    void a_copy_that_cannot_be_made_leaves_nothing_behind() {
        QFETCH(QString, fixture);
        QFETCH(QString, message);
        TestEnv env;
        const QString db = env.path("baza.db");
        if (fixture == "kopie-file") {
            filled_register(env);
            write_file(env.path("kopie"), "not a folder");
        } else if (fixture == "not-db") {
            write_file(db, QByteArray(4096, 'x'));
        }
        const QByteArray before = read_file(db);
        try {
            make_safety_copy(db, moment);
            QFAIL("no error");
        } catch (const SafetyCopyError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        QCOMPARE(read_file(db), before);
        QVERIFY(!QFileInfo::exists(db) == (fixture == "missing"));
        if (fixture != "kopie-file") QCOMPARE(folder_entries(env.path("kopie")), QStringList());
    }

    // The two commands that change many entries at once keep the register as
    // it was before them.
    void delete_and_import_keep_the_register_as_it_was() {
        Office fx;
        const auto before_delete = contents(fx.db);
        fx.prompts.answers.enqueue(true);
        fx.app->delete_record();
        QCOMPARE(copies_of(fx.db).size(), 1);
        QCOMPARE(contents(copies_of(fx.db)[0]), before_delete);
        QCOMPARE(fx.app->statusBar()->currentMessage(), "Kopia zapasowa: " + QFileInfo(copies_of(fx.db)[0]).fileName());
        QCOMPARE(query(fx.db, "SELECT count(*) FROM rekordy")[0][0], QStringLiteral("2"));

        const auto before_import = contents(fx.db);
        fx.offer_import_file();
        QTest::qWait(1000);  // a new second, so the new copy's name sorts after the first
        fx.app->import_data("csv");
        QCOMPARE(fx.prompts.last().title, QStringLiteral("Podsumowanie importu"));
        const QStringList copies = copies_of(fx.db);
        QCOMPARE(copies.size(), 2);
        QCOMPARE(contents(copies.last()), before_import);
        QCOMPARE(fx.app->statusBar()->currentMessage(), "Kopia zapasowa: " + QFileInfo(copies.last()).fileName());
        QVERIFY(contents(fx.db) != before_import);
    }

    // A command that cannot get the register's write lock (another program
    // holds it past the wait, or the file is read-only) is refused as any
    // other write: no copy is made and nobody is asked to go on without one.
    void a_command_that_cannot_write_makes_no_copy_and_asks_nothing_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("trouble");
        for (const char* command : {"delete", "import"})
            for (const char* trouble : {"busy", "read-only"})
                QTest::addRow("%s, %s", command, trouble) << QString(command) << QString(trouble);
    }
    void a_command_that_cannot_write_makes_no_copy_and_asks_nothing() {
        QFETCH(QString, command);
        QFETCH(QString, trouble);
        Office fx;
        if (command == "import") fx.offer_import_file();
        std::optional<Database> other;
        if (trouble == "busy") {
            other.emplace(fx.db);
            other->exec("BEGIN IMMEDIATE");
        } else {
            ::chmod(QFile::encodeName(fx.env.path()).constData(), 0777);
            ::chmod(QFile::encodeName(fx.db).constData(), 0444);
        }
        const QByteArray before = read_file(fx.db);
        {
            std::optional<Unprivileged> guard;
            if (trouble == "read-only") guard.emplace();
            if (guard && !guard->usable()) QSKIP("Running as root without a way to drop privileges.");
            fx.prompts.answers << true << true;
            fx.app->run_command([&] {
                if (command == "delete") fx.app->delete_record();
                else fx.app->import_data("csv");
            });
        }
        other.reset();
        for (const auto& m : fx.prompts.messages) QVERIFY2(m.title != "Kopia zapasowa", qPrintable(m.text));
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        QVERIFY2(fx.prompts.last().text.contains(trouble == "busy" ? "zablokowana" : "tylko do odczytu"),
                 qPrintable(fx.prompts.last().text));
        QVERIFY(!QFileInfo::exists(fx.env.path("kopie")));
        QCOMPARE(read_file(fx.db), before);
        QVERIFY(!fx.app->statusBar()->currentMessage().startsWith("Kopia zapasowa"));
    }

    // Choosing a copy in kopie/ through "Zmień ścieżkę bazy danych": restore
    // it over its register, work in the copy itself, or change nothing.
    void restoring_a_copy_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("Tak") << int(Prompts::Answer::yes);
        QTest::newRow("Nie") << int(Prompts::Answer::no);
        QTest::newRow("Anuluj") << int(Prompts::Answer::cancel);
    }
    void restoring_a_copy() {
        QFETCH(int, answer);
        Office fx;
        QSettings("Metrykant", "Database").setValue("last_db_path", fx.db);
        ::chmod(QFile::encodeName(fx.db).constData(), 0600);
        const auto kept = contents(fx.db);
        const QString copy = make_safety_copy(fx.db, moment);
        exec_sql(fx.db, "DELETE FROM rekordy WHERE id = 1");
        const auto current = contents(fx.db);

        fx.prompts.files << copy;
        fx.prompts.choices << Prompts::Answer(answer);
        fx.app->change_database_path();

        QCOMPARE(fx.prompts.messages[0].kind, QStringLiteral("question"));
        QCOMPARE(fx.prompts.messages[0].title, QStringLiteral("Przywracanie kopii"));
        QCOMPARE(fx.prompts.messages[0].text,
                 QStringLiteral("Wybrany plik jest kopią zapasową z 20.12.2026 23:30:05. Przywrócić ją jako bazę "
                                "danych %1?\n\nObecna baza zostanie zachowana jako kopia zapasowa.")
                     .arg(fx.db));
        const QString remembered = QSettings("Metrykant", "Database").value("last_db_path").toString();
        QVERIFY(QFileInfo::exists(copy));
        if (answer == int(Prompts::Answer::yes)) {
            QCOMPARE(fx.app->db_path, fx.db);
            QCOMPARE(remembered, fx.db);
            QCOMPARE(contents(fx.db), kept);
            QCOMPARE(ui::model(*fx.app)->rowCount(), 3);
            QCOMPARE(int(mode_of(fx.db)), 0600);
            QCOMPARE(fx.prompts.last().text, QStringLiteral("Załadowano bazę: %1").arg(fx.db));
            // The register as it was before the restore is a copy of its own.
            const QStringList copies = copies_of(fx.db);
            QCOMPARE(copies.size(), 2);
            const QString before_restore = copies[0] == copy ? copies[1] : copies[0];
            QCOMPARE(contents(before_restore), current);
            QCOMPARE(fx.app->statusBar()->currentMessage(),
                     "Kopia zapasowa: " + QFileInfo(before_restore).fileName());
        } else if (answer == int(Prompts::Answer::no)) {
            QCOMPARE(fx.app->db_path, copy);
            QCOMPARE(remembered, copy);
            QCOMPARE(contents(fx.db), current);
            QCOMPARE(fx.prompts.last().text, QStringLiteral("Załadowano bazę: %1").arg(copy));
        } else {
            QCOMPARE(fx.app->db_path, fx.db);
            QCOMPARE(remembered, fx.db);
            QCOMPARE(contents(fx.db), current);
            QCOMPARE(fx.prompts.messages.size(), 1);
            QCOMPARE(copies_of(fx.db).size(), 1);
        }
    }

    // A file in a kopie folder with no register of its name beside it is
    // opened as any other file.
    void a_copy_without_its_register_opens_as_it_is() {
        Office fx;
        const QString copy = make_safety_copy(fx.db, moment);
        const QString alone = fx.env.path("kopie/inna-2026-12-20-233005.db");
        QVERIFY(QFile::copy(copy, alone));
        fx.prompts.files << alone;
        fx.app->change_database_path();
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().text, QStringLiteral("Załadowano bazę: %1").arg(alone));
    }

    // No copy possible: the user decides; "Nie" leaves everything as it was.
    void without_a_copy_the_user_decides_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("go_on");
        QTest::newRow("delete, Nie") << "delete" << false;
        QTest::newRow("delete, Tak") << "delete" << true;
        QTest::newRow("import, Nie") << "import" << false;
        QTest::newRow("import, Tak") << "import" << true;
    }
    void without_a_copy_the_user_decides() {
        QFETCH(QString, command);
        QFETCH(bool, go_on);
        Office fx;
        write_file(fx.env.path("kopie"), "a file where the folder would be");
        const QByteArray before = read_file(fx.db);
        if (command == "delete") {
            fx.prompts.answers << true << go_on;
            fx.app->delete_record();
        } else {
            fx.offer_import_file();
            fx.prompts.answers << go_on;
            fx.app->import_data("csv");
        }
        const auto& asked = fx.prompts.messages[command == "delete" ? 1 : 0];
        QCOMPARE(asked.kind, QStringLiteral("question"));
        QCOMPARE(asked.title, QStringLiteral("Kopia zapasowa"));
        QCOMPARE(asked.text, copy_question.arg("nie można utworzyć folderu " + fx.env.path("kopie")));
        QCOMPARE(read_file(fx.env.path("kopie")), QByteArray("a file where the folder would be"));
        if (go_on) {
            QVERIFY(read_file(fx.db) != before);
        } else {
            QCOMPARE(read_file(fx.db), before);
            QCOMPARE(fx.prompts.messages.size(), command == "delete" ? 2 : 1);
            QCOMPARE(ui::model(*fx.app)->rowCount(), 3);
        }
    }

    // A file that is no register is refused as before, and nothing is copied.
    void a_file_without_the_register_is_refused_before_any_copy() {
        Office fx;
        exec_sql(fx.db, "DROP TABLE rekordy");
        fx.prompts.answers.enqueue(true);
        fx.app->run_command([&] { fx.app->delete_record(); });
        QCOMPARE(fx.prompts.messages.size(), 2);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        QVERIFY(fx.prompts.last().text.startsWith("Plik bazy danych nie zawiera tabeli 'rekordy'."));
        QVERIFY(!QFileInfo::exists(fx.env.path("kopie")));
    }

    // Another program writing: the copy waits like every other operation, and
    // says so when the lock outlasts the wait.
    void a_locked_register_is_waited_for() {
        TestEnv env;
        const QString db = filled_register(env);
        {
            Database other(db);
            other.exec("BEGIN EXCLUSIVE");
            other.exec("DELETE FROM rekordy WHERE nazwisko = 'Nowak'");
            QElapsedTimer timer;
            timer.start();
            try {
                make_safety_copy(db, moment);
                QFAIL("no error");
            } catch (const SafetyCopyError& e) {
                QVERIFY2(e.message().contains("locked"), qPrintable(e.message()));
            }
            QVERIFY(timer.elapsed() >= Database::busy_timeout_ms - 100);
            QCOMPARE(folder_entries(env.path("kopie")), QStringList());
        }
        // A lock released during the wait: the copy follows it, with the
        // other program's change committed.
        const auto expected_rows = query(db, "SELECT count(*) FROM rekordy")[0][0].toInt() - 1;
        std::thread writer([&] {
            Database other(db);
            other.exec("BEGIN EXCLUSIVE");
            other.exec("DELETE FROM rekordy WHERE nazwisko = 'Kowalska'");
            QThread::msleep(800);
            other.commit();
        });
        QThread::msleep(200);
        const QString copy = make_safety_copy(db, moment);
        writer.join();
        QCOMPARE(query(copy, "SELECT count(*) FROM rekordy")[0][0].toInt(), expected_rows);
    }
};

QTEST_MAIN(TestSafetyCopy)
#include "test_safety_copy.moc"
