// Several workstations on one register on a PostgreSQL server: what a user
// sees when another workstation holds the write lock, when the server is
// stopped and started again, and when it refuses the password or its
// certificate. Runs under a server of its own (tests/CMakeLists.txt), which
// one case stops and starts again.
#include "gui/app.h"
#include "gui/record_form.h"
#include "core/store/server_connection.h"
#include "support/core/test_env.h"
#include "support/core/test_server.h"
#include "support/gui/app_widgets.h"
#include "support/gui/modal_driver.h"
#include "support/gui/signed_in_app.h"

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace mk;
using namespace mk::test;

namespace {

// A blocked libpq call cannot be interrupted from the event loop: past its
// limit a case ends the whole run, named, instead of hanging it.
class Watchdog {
public:
    Watchdog(const char* what, std::chrono::seconds limit)
        : thread_([this, what, limit] {
              std::unique_lock lock(mutex_);
              if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: %s took longer than %llds\n", what,
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

// `$METRYKANT_TEST_PG_CTL stop|start`: this run's own server.
bool server_ctl(const char* verb) {
    const QString ctl = qEnvironmentVariable("METRYKANT_TEST_PG_CTL");
    return !ctl.isEmpty() && QProcess::execute(ctl, {QString::fromLatin1(verb)}) == 0;
}

// Stops the server for its lifetime; a failed check still starts it again
// for the cases after it.
class StoppedServer {
public:
    StoppedServer() : stopped_(server_ctl("stop")) {}
    ~StoppedServer() { start(); }
    bool stopped() const { return stopped_; }
    bool start() {
        if (!stopped_) return true;
        stopped_ = false;
        return server_ctl("start");
    }

private:
    bool stopped_;
};

struct Form : ModalDriver {
    int form_showings() const { return shown(AddRecordForm::staticMetaObject); }
};

void save(AddRecordForm& f) { QTest::mouseClick(f.btn_save, Qt::LeftButton); }
void cancel(AddRecordForm& f) { QTest::mouseClick(f.btn_cancel, Qt::LeftButton); }

// The signed-in App on a server register with two entries and a setting.
struct TwoRecords : SignedInApp {
    TwoRecords() {
        exec_sql(db, "INSERT INTO rekordy (nazwisko, imiona, adres, id_malzonka) VALUES "
                     "('Kowalski', 'Jan', 'Kraków', 2), ('Kowalska', 'Anna', 'Kraków', 1)");
        exec_sql(db, "INSERT INTO settings (key, value) VALUES ('parafia_name', 'Parafia św. Anny')");
        start();
    }
    void select_row(int row) const {
        auto* selection = ui::table(*app)->selectionModel();
        selection->clearSelection();
        selection->select(ui::filter_model(*app)->index(row, 1), QItemSelectionModel::Select);
    }
    QList<QStringList> rows() const { return query(db, "SELECT id, nazwisko, imiona FROM rekordy ORDER BY id"); }
    QString database() const { return parse_server_location(db).database; }
};

const QList<QStringList> two_rows{{"1", "Kowalski", "Jan"}, {"2", "Kowalska", "Anna"}};

}  // namespace

class TestServerWorkstations : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Without a test server a server run has ended before this (code 77: skipped).
        QVERIFY2(server_register_run(), "registered with METRYKANT_TEST_REGISTER=server");
    }

    // Another workstation holds the write lock: readers go on, a "Zapisz"
    // waits the lock's 5 s, says so as the file's busy register does, and
    // its form comes back with the typing; once the lock is gone it lands.
    void a_held_write_lock_makes_the_edit_wait_and_its_form_return() {
        MK_REQUIRE_TEST_SERVER(server);
        Watchdog watchdog("the edit under a held lock", std::chrono::seconds(60));
        TwoRecords fx;
        auto holder = server.connect(fx.database());
        holder->exec("BEGIN; LOCK TABLE rekordy IN SHARE ROW EXCLUSIVE MODE");

        QElapsedTimer clock;
        clock.start();
        QVERIFY(fx.app->run_command([&] { fx.app->load_data(); }));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(ui::model(*fx.app)->rowCount(), 2);

        fx.select_row(1);
        fx.prompts.clear();
        qint64 waited = -1;
        QStringList seen;
        {
            Form script;
            script.next<AddRecordForm>([&](AddRecordForm& f) {
                f.imiona_input->setText("Anna Maria");
                clock.restart();
                save(f);
            });
            script.next<AddRecordForm>([&](AddRecordForm& f) {
                waited = clock.elapsed();
                seen << f.imiona_input->text() << f.adres_input->text();
                cancel(f);
            });
            fx.app->edit_record();
            QCOMPARE(script.form_showings(), 2);
            QCOMPARE(script.unexpected, 0);
            QVERIFY2(waited >= 4500 && waited < 9000, qPrintable(QString::number(waited)));
        }
        QCOMPARE(seen, (QStringList{"Anna Maria", "Kraków"}));
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        QCOMPARE(fx.prompts.last().title, QStringLiteral("Błąd bazy danych"));
        QVERIFY2(fx.prompts.last().text.contains("zablokowana") &&
                     fx.prompts.last().text.contains("(czekano 5 sekund)") &&
                     fx.prompts.last().text.contains("\nRejestr na serwerze nie został zmieniony.\n"),
                 qPrintable(fx.prompts.last().text));

        holder->rollback();
        QCOMPARE(fx.rows(), two_rows);
        fx.prompts.clear();
        fx.select_row(1);
        Form again;
        again.next<AddRecordForm>([](AddRecordForm& f) {
            f.imiona_input->setText("Anna Maria");
            save(f);
        });
        fx.app->edit_record();
        QVERIFY(fx.prompts.messages.isEmpty());
        QCOMPARE(fx.rows().last(), (QStringList{"2", "Kowalska", "Anna Maria"}));
    }

    // The server stopped mid-run: every command says it cannot reach the
    // server, at once, and changes nothing; the grid keeps what it showed.
    // Started again, the next command works.
    void a_stopped_server_changes_nothing_until_it_is_back() {
        if (qEnvironmentVariable("METRYKANT_TEST_PG_CTL").isEmpty()) QSKIP("no server control script");
        Watchdog watchdog("the commands on a stopped server", std::chrono::seconds(120));
        TwoRecords fx;
        const QByteArray before = register_state(fx.db);
        write_file(fx.env.path("dane.csv"), "ID,Nazwisko,Imiona\r\n,Nowak,Piotr\r\n");
        const QString tmp = fx.env.path("tmp");
        QVERIFY(QDir().mkpath(tmp));
        const ScopedEnv tmpdir("TMPDIR", tmp.toUtf8());

        StoppedServer stopped;
        QVERIFY(stopped.stopped());
        const QString unreachable = QStringLiteral("Nie można połączyć się z serwerem rejestru 127.0.0.1: ");
        const auto reports_unreachable = [&](const char* command, const std::function<void()>& run) {
            fx.prompts.clear();
            QElapsedTimer clock;
            clock.start();
            fx.app->run_command(run);  // as the window's actions run them
            const qint64 took = clock.elapsed();
            QVERIFY2(took < 6000, qPrintable(QStringLiteral("%1: %2 ms").arg(command).arg(took)));
            QVERIFY2(!fx.prompts.messages.isEmpty(), command);
            const auto shown = fx.prompts.messages.last();
            QVERIFY2(shown.kind == "critical" && shown.text.contains(unreachable),
                     qPrintable(QStringLiteral("%1: %2 %3: %4").arg(command, shown.kind, shown.title, shown.text)));
            QCOMPARE(ui::model(*fx.app)->rowCount(), 2);
            QCOMPARE(ui::model(*fx.app)->cell(1, 2), QStringLiteral("Anna"));
        };

        reports_unreachable("load", [&] { fx.app->load_data(); });
        {
            QStringList seen;
            Form script;
            script.next<AddRecordForm>([](AddRecordForm& f) {
                f.nazwisko_input->setText("Nowak");
                f.imiona_input->setText("Piotr");
                save(f);
            });
            script.next<AddRecordForm>([&](AddRecordForm& f) {
                seen << f.nazwisko_input->text() << f.imiona_input->text();
                cancel(f);
            });
            reports_unreachable("add", [&] { fx.app->add_record(); });
            QCOMPARE(seen, (QStringList{"Nowak", "Piotr"}));
        }
        {
            fx.select_row(1);
            QStringList seen;
            Form script;
            script.next<AddRecordForm>([](AddRecordForm& f) {
                f.imiona_input->setText("Anna Maria");
                save(f);
            });
            script.next<AddRecordForm>([&](AddRecordForm& f) {
                seen << f.imiona_input->text();
                cancel(f);
            });
            reports_unreachable("edit", [&] { fx.app->edit_record(); });
            QCOMPARE(seen, QStringList{"Anna Maria"});
        }
        fx.select_row(0);
        reports_unreachable("delete", [&] {
            fx.prompts.answers.enqueue(true);
            fx.app->delete_record();
        });
        reports_unreachable("import", [&] {
            fx.prompts.files.enqueue(fx.env.path("dane.csv"));
            fx.app->import_data("csv");
        });
        fx.select_row(0);
        reports_unreachable("certificate", [&] { fx.app->generate_pdf_for_selected("slub"); });
        QVERIFY(fx.prompts.opened.isEmpty());
        QVERIFY(QDir(tmp).entryList({"*.pdf"}, QDir::Files).isEmpty());
        reports_unreachable("settings saved", [&] { fx.app->save_settings(); });
        reports_unreachable("settings read", [&] { fx.app->load_settings(); });

        QVERIFY(stopped.start());
        QCOMPARE(register_state(fx.db), before);
        fx.prompts.clear();
        QVERIFY(fx.app->run_command([&] { fx.app->load_data(); }));
        QVERIFY(fx.prompts.messages.isEmpty());
        Form script;
        script.next<AddRecordForm>([](AddRecordForm& f) {
            f.nazwisko_input->setText("Nowak");
            f.imiona_input->setText("Piotr");
            save(f);
        });
        fx.app->add_record();
        QVERIFY2(fx.prompts.messages.isEmpty(), qPrintable(fx.prompts.last().text));
        QCOMPARE(fx.rows().last(), (QStringList{"3", "Nowak", "Piotr"}));
        QCOMPARE(ui::model(*fx.app)->rowCount(), 3);
    }

    // A password the server refuses, a certificate not from the trusted CA:
    // the command says which, changes nothing, and the grid stays.
    void a_refused_connection_says_why() {
        QFETCH(QString, trouble);
        QFETCH(QString, text);
        MK_REQUIRE_TEST_SERVER(server);
        Watchdog watchdog("a refused connection", std::chrono::seconds(60));
        TwoRecords fx;
        const QByteArray before = register_state(fx.db);
        int refusals = 0;
        set_server_password_refused_handler([&](const ServerLocation&) { ++refusals; });
        if (trouble == "password")
            set_server_password_source([](const ServerLocation&) { return std::optional<QByteArray>("zle-haslo"); });
        else
            fx.app->db_path = server.location(fx.database(),
                                              "sslmode=verify-full&sslrootcert=" + server.wrong_ca_file);
        fx.prompts.clear();
        QElapsedTimer clock;
        clock.start();
        fx.app->run_command([&] { fx.app->load_data(); });
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        QVERIFY2(fx.prompts.last().text.startsWith(text), qPrintable(fx.prompts.last().text));
        QCOMPARE(ui::model(*fx.app)->rowCount(), 2);
        QCOMPARE(refusals, trouble == "password" ? 1 : 0);

        set_server_password_refused_handler({});
        set_server_password_source(server.password_source());
        QCOMPARE(register_state(fx.db), before);
        // With the right CA the same verified connection works.
        if (trouble == "CA") {
            fx.app->db_path = server.location(fx.database(), "sslmode=verify-full&sslrootcert=" + server.ca_file);
            fx.prompts.clear();
            QVERIFY(fx.app->run_command([&] { fx.app->load_data(); }));
            QVERIFY(fx.prompts.messages.isEmpty());
        }
    }
    void a_refused_connection_says_why_data() {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong password") << "password"
                                        << "Serwer rejestru 127.0.0.1 nie przyjął nazwy użytkownika lub hasła.";
        QTest::newRow("certificate from another CA")
            << "CA" << "Nie można potwierdzić tożsamości serwera rejestru 127.0.0.1";
    }
};

QTEST_MAIN(TestServerWorkstations)
#include "test_server_workstations.moc"
