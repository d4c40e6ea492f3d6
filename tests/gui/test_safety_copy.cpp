#include "core/store/database.h"
#include "core/store/safety_copy.h"
#include "core/store/schema.h"
#include "core/exchange/csv.h"
#include "support/core/capture_stdout.h"
#include "support/gui/signed_in_app.h"
#include "support/core/test_env.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QTableView>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <thread>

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
        app->table->selectionModel()->select(app->table->model()->index(0, 1), QItemSelectionModel::Select);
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

    void keeps_the_newest_copies_of_that_register_and_nothing_else_goes() {
        TestEnv env;
        const QString db = filled_register(env);
        const QString folder = env.path("kopie");
        QDir().mkpath(folder);
        // Newest first: by the time in the name, then by the number after it.
        QStringList old_copies;
        for (int hour = 0; hour < 12; ++hour) {
            const QString stem = QStringLiteral("baza-") +
                                 QDateTime(QDate(2026, 11, 30), QTime(23, 0)).addSecs(-3600 * hour).toString("yyyy-MM-dd-HHmmss");
            old_copies << stem + "-2.db" << stem + "-1.db" << stem + ".db";
        }
        for (const QString& name : old_copies) write_file(QDir(folder).filePath(name), "old");
        const QStringList others = {"inna-2026-01-01-000000.db", "baza-2026-01-01-000000.db.bak",
                                    "baza-notatki.txt", "baza.db", "baza-2026-1-01-000000.db"};
        for (const QString& name : others) write_file(QDir(folder).filePath(name), "other");
        QDir().mkpath(QDir(folder).filePath("baza-2025-01-01-000000.db"));  // a folder, not a copy

        const QString copy = make_safety_copy(db, moment);

        const QStringList left = folder_entries(folder);
        for (const QString& name : others) QVERIFY2(left.contains(name), qPrintable(name));
        QVERIFY(left.contains("baza-2025-01-01-000000.db"));
        QVERIFY(left.contains(QFileInfo(copy).fileName()));
        for (int i = 0; i < old_copies.size(); ++i)
            QCOMPARE(left.contains(old_copies[i]), i < kept_safety_copies - 1);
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
        QCOMPARE(query(fx.db, "SELECT count(*) FROM rekordy")[0][0], QStringLiteral("2"));

        const auto before_import = contents(fx.db);
        fx.offer_import_file();
        QTest::qWait(1000);  // a new second, so the new copy's name sorts after the first
        fx.app->import_data("csv");
        QCOMPARE(fx.prompts.last().title, QStringLiteral("Podsumowanie importu"));
        const QStringList copies = copies_of(fx.db);
        QCOMPARE(copies.size(), 2);
        QCOMPARE(contents(copies.last()), before_import);
        QVERIFY(contents(fx.db) != before_import);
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
            QCOMPARE(fx.app->model->rowCount(), 3);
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
