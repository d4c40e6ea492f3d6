// The sign-in stage run by the main window's constructor: probe, dialog
// choice, database gate, synchronisation notice.
#include "gui/app.h"
#include "core/signin/http_exchange.h"
#include "core/signin/installation.h"
#include "gui/local_login_dialog.h"
#include "gui/online_login_dialog.h"
#include "support/core/capture_stdout.h"
#include "support/core/http_test_server.h"
#include "support/gui/scripted_prompts.h"
#include "support/gui/signin_fixtures.h"
#include "support/core/test_env.h"
#include "gui/prompts.h"
#include "core/base/diagnostic_line.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>

using namespace mk;
using namespace mk::test;

namespace {

// Watches for modal dialogs while the stage runs: the sign-in dialog gets
// `act` (nothing: it is cancelled), any other dialog (the database set-up)
// is cancelled. Records the class of each dialog, and when it appeared.
class DialogDriver {
public:
    // Called once per sign-in dialog, from inside the timer's slot. It has to bring the dialog to
    // an end, because a dialog already handled is not touched again and would keep the stage
    // waiting.
    std::function<void(QDialog&)> act;
    // Class names in order of appearance, so comparing the whole list also proves that no further
    // dialog opened.
    QStringList seen;
    // Milliseconds from the driver's construction to the first dialog, or -1 while none has
    // appeared.
    qint64 first_ms = -1;

    // Create the driver before the App. The App constructor blocks in the modal loops of its
    // dialogs, and a timer already running is what can still reach them from there.
    DialogDriver() {
        clock_.start();
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // The timer keeps firing while a dialog is open, so each one is noted before it is
            // acted upon; otherwise it would be listed and filled in again every 20 ms.
            if (!dialog || handled_.contains(dialog)) return;
            handled_ << dialog;
            if (first_ms < 0) first_ms = clock_.elapsed();
            seen << QString::fromLatin1(dialog->metaObject()->className());
            const bool sign_in = qobject_cast<LocalLoginDialog*>(dialog) || qobject_cast<OnlineLoginDialog*>(dialog);
            if (sign_in && act)
                act(*dialog);
            else
                dialog->reject();
        });
        timer_.start();
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    QList<QDialog*> handled_;
};

// Picks the inputs by the dialog's actual type and leaves any other dialog untouched. The click
// closes the dialog only if the sign-in is accepted.
void fill_and_log_in(QDialog& dialog, const QString& name, const QString& password, bool remember) {
    if (auto* offline = qobject_cast<LocalLoginDialog*>(&dialog)) {
        offline->username_input->setText(name);
        offline->password_input->setText(password);
        offline->remember_checkbox->setChecked(remember);
        QTest::mouseClick(offline->login_btn, Qt::LeftButton);
    } else if (auto* online = qobject_cast<OnlineLoginDialog*>(&dialog)) {
        online->email_input->setText(name);
        online->password_input->setText(password);
        online->remember_checkbox->setChecked(remember);
        QTest::mouseClick(online->login_btn, Qt::LeftButton);
    }
}

// The class name from the meta-object includes the namespace, so it has to be part of the expected
// text.
const QString online_name = QStringLiteral("mk::OnlineLoginDialog");
const QString offline_name = QStringLiteral("mk::LocalLoginDialog");
// The line break belongs to the expected text, so the checks cover the complete printed line.
const QString sync_line = QStringLiteral("Synchronizacja danych...\n");

}  // namespace

// init() prepares a stage in which everything succeeds: a probe that answers, an identity server
// that accepts, an offline account and a register. Each test then changes the one condition it is
// about.
class TestSigninStage : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<HttpTestServer> probe, identity;

private slots:
    void init() {
        env = std::make_unique<TestEnv>();
        probe = std::make_unique<HttpTestServer>();
        // An error status is used on purpose: any HTTP answer proves there is a connection, so
        // even 404 must select the online dialog.
        probe->answer(404, "<html>nie ma</html>", "text/html");
        identity = std::make_unique<HttpTestServer>();
        identity->answer(200, R"({"localId":"uid-1","idToken":"tok","refreshToken":"ref"})");
        set_installation(installation::key_probe_url, probe->url().toString());
        set_installation(installation::key_identity_url, identity->url(QString()).toString());
        write_firebase_config(QStringLiteral("k"));
        provision_offline_account(QStringLiteral("sekretariat"), QStringLiteral("tajne"));
        // With the register in place the database gate passes without a dialog, so the other tests
        // see just the sign-in dialog.
        make_register(env->path("baza.db"));
    }
    void cleanup() {
        // The servers go before the environment, the reverse of the order in init().
        probe.reset();
        identity.reset();
        env.reset();
    }

    void probe_with_error_status_opens_online_dialog_and_cancel_ends() {
        DialogDriver driver;
        std::unique_ptr<App> app;
        const QString out = capture_stdout([&] { app = std::make_unique<App>(); });
        // One entry means that cancelling sign-in ends the stage before the database gate. The
        // mode found by the probe stays set all the same.
        QCOMPARE(driver.seen, QStringList{online_name});
        QVERIFY(!app->current_user);
        QVERIFY(app->online_mode);
        QVERIFY(!out.contains(sync_line));
        QCOMPARE(probe->requests.size(), 1);
        QCOMPARE(probe->requests[0].method, QByteArray("GET"));
        QCOMPARE(probe->requests[0].target, QByteArray("/"));
    }

    void online_sign_in_prints_sync_notice_once() {
        DialogDriver driver;
        driver.act = [](QDialog& d) { fill_and_log_in(d, QStringLiteral("ks@parafia.pl"), QStringLiteral("h"), false); };
        std::unique_ptr<App> app;
        const QString out = capture_stdout([&] { app = std::make_unique<App>(); });
        QCOMPARE(driver.seen, QStringList{online_name});
        QVERIFY(app->current_user);
        QVERIFY(app->online_mode);
        // The user's uid is taken from "localId" in the identity server's answer.
        QCOMPARE(app->current_user->value("uid"), QStringLiteral("uid-1"));
        QCOMPARE(out.count(sync_line), 1);
        QVERIFY(out.endsWith(sync_line));
        // The answer's idToken is "tok", so this checks that the token does not reach standard
        // output.
        QVERIFY(!out.contains(QStringLiteral("tok")));
    }

    void silent_probe_opens_offline_dialog_after_five_seconds() {
        // The server accepts the connection but sends nothing, so the probe has to run into its
        // time limit.
        probe->silent = true;
        DialogDriver driver;
        driver.act = [](QDialog& d) { fill_and_log_in(d, QStringLiteral("sekretariat"), QStringLiteral("tajne"), false); };
        std::unique_ptr<App> app;
        const QString out = capture_stdout([&] { app = std::make_unique<App>(); });
        QCOMPARE(driver.seen, QStringList{offline_name});
        // The time counts from the driver's creation, so it includes the App's start and up to 20
        // ms of polling on top of the five-second limit. The bounds are wide to allow for a slow
        // machine.
        QVERIFY2(driver.first_ms >= 4500 && driver.first_ms < 9000, qPrintable(QString::number(driver.first_ms)));
        QVERIFY(app->current_user);
        QVERIFY(!app->online_mode);
        QCOMPARE(app->current_user->value("role"), QStringLiteral("admin"));
        QVERIFY(!out.contains(sync_line));
    }

    void unreachable_or_forbidden_probe_selects_offline() {
        quint16 closed_port = 0;
        {
            // Listening without a port number makes the system pick a free one. The server closes
            // at the end of the block, leaving a port where connections are refused.
            QTcpServer s;
            s.listen(QHostAddress::LocalHost);
            closed_port = s.serverPort();
        }
        // Given user data and a register path, the App does not run the sign-in stage, so the
        // probe can be called directly. No driver is present here to close a dialog.
        App app(UserData{}, QStringLiteral("baza.db"));
        QElapsedTimer clock;
        clock.start();
        set_installation(installation::key_probe_url, QStringLiteral("http://127.0.0.1:%1/").arg(closed_port));
        QVERIFY(!app.check_internet_connection());
        // Plain http only towards this machine.
        set_installation(installation::key_probe_url, QStringLiteral("http://www.google.com/"));
        QVERIFY(!app.check_internet_connection());
        // Both refusals together must stay well below the five-second limit, which shows that
        // neither waited for a timeout.
        QVERIFY(clock.elapsed() < 3000);
        // The same App now reports a connection, so the address is read at each call and not kept
        // from construction.
        set_installation(installation::key_probe_url, probe->url().toString());
        QVERIFY(app.check_internet_connection());
    }

    void probe_follows_only_allowed_redirects() {
        App app(UserData{}, QStringLiteral("baza.db"));
        HttpTestServer redirecting;
        redirecting.answer(302, "");
        // The header text is added as it stands, so it has to bring its own line end.
        redirecting.extra_headers = "Location: " + probe->url("/dalej").toEncoded() + "\r\n";
        set_installation(installation::key_probe_url, redirecting.url().toString());
        // The redirect leads to the probe server, whose 404 again counts as a connection. The
        // recorded target proves that the redirect was really followed.
        QVERIFY(app.check_internet_connection());
        QCOMPARE(probe->requests.size(), 1);
        QCOMPARE(probe->requests[0].target, QByteArray("/dalej"));

        // Plain http away from this machine is not followed.
        redirecting.extra_headers = "Location: http://www.google.com/\r\n";
        QVERIFY(!app.check_internet_connection());
        // check_internet_connection() gives just yes or no, so the reason is read from http_get()
        // directly. The server named is the one that sent the redirect, not its destination.
        QCOMPARE(http_get(redirecting.url(), 5000).error,
                 QStringLiteral("niedozwolone przekierowanie z serwera 127.0.0.1"));
    }

    void cancelled_database_gate_keeps_remembered_data() {
        // Without the register the database gate opens its set-up dialog, which the driver cancels
        // because it is not a sign-in dialog.
        QFile::remove(env->path("baza.db"));
        set_installation(installation::key_probe_url, QStringLiteral("http://127.0.0.1:1/"));
        DialogDriver driver;
        driver.act = [](QDialog& d) { fill_and_log_in(d, QStringLiteral(" sekretariat "), QStringLiteral("tajne"), true); };
        std::unique_ptr<App> app;
        capture_stdout([&] { app = std::make_unique<App>(); });
        // Only the first entry is compared, since the set-up dialog follows it. value() yields an
        // empty string instead of failing if no dialog appeared.
        QCOMPARE(driver.seen.value(0), offline_name);
        // Sign-in itself succeeded, but the cancelled gate leaves no current user. The remembered
        // name and flag were saved when the dialog was accepted, and must outlast the
        // cancellation.
        QVERIFY(!app->current_user);
        QVERIFY(!app->online_mode);
        QCOMPARE(login_settings().value("remember").toBool(), true);
        QCOMPARE(login_settings().value("username").toString(), QStringLiteral(" sekretariat "));
    }

    void failed_notice_warns() {
        ScriptedPrompts prompts;
        App app(UserData{}, QStringLiteral("baza.db"));
        // Text still buffered must reach the real output first, or it would be written to the
        // replacement and lost.
        std::fflush(stdout);
        const int saved = dup(fileno(stdout));
        // Opening /dev/full works but writing to it fails with "no space left", which gives a
        // reliable output error without filling a disk.
        const int full = ::open("/dev/full", O_WRONLY);
        QVERIFY(full >= 0);
        dup2(full, fileno(stdout));
        app.sync_data();
        // Standard output is restored before the comparisons, so that their messages are not lost
        // too.
        dup2(saved, fileno(stdout));
        ::close(full);
        ::close(saved);
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(prompts.last().kind, QStringLiteral("warning"));
        QCOMPARE(prompts.last().title, QStringLiteral("Synchronizacja"));
        QVERIFY2(prompts.last().text.startsWith(QStringLiteral("Błąd synchronizacji: ")), qPrintable(prompts.last().text));
        // A reason must follow the prefix. Its wording depends on the system, so only its presence
        // is checked.
        QVERIFY(prompts.last().text.size() > QStringLiteral("Błąd synchronizacji: ").size());

        // Offline there is nothing to synchronise, so the same call must print nothing.
        app.online_mode = false;
        const QString out = capture_stdout([&] { app.sync_data(); });
        QCOMPARE(out, QString());
    }

    void probe_limit_is_precise_and_per_wait() {
        App app(UserData{}, QStringLiteral("baza.db"));
        probe->silent = true;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!app.check_internet_connection());
        // The probe may not give up before 5000 ms; the extra 1500 ms leave room for a busy
        // machine.
        QVERIFY2(clock.elapsed() >= 5000 && clock.elapsed() < 6500, qPrintable(QString::number(clock.elapsed())));

        // The limit bounds each wait, not the whole answer.
        HttpTestServer trickling;
        trickling.answer(200, "abcdefgh", "text/plain");
        trickling.trickle_ms = 300;
        clock.restart();
        // With a limit of 1000 ms the answer still has to arrive, although it takes at least 2000
        // ms in all, because the pauses of 300 ms each stay below the limit.
        QVERIFY(http_get(trickling.url(), 1000).answered);
        QVERIFY(clock.elapsed() >= 2000);

        // A body past the cap is not read to its end: the status is the answer.
        HttpTestServer endless;
        // The body is 8 * 1024 * 1024 = 8388608 bytes and is sent in chunks, so no length
        // announces its size. Stopping early must still count as answered, with the status kept.
        endless.answer(503, QByteArray(8 * 1024 * 1024, 'x'), "text/plain");
        endless.chunked = true;
        const HttpAnswer answer = http_get(endless.url(), 1000);
        QVERIFY(answer.answered);
        QCOMPARE(answer.status, 503);
    }

    void notice_on_a_closed_pipe_warns_and_goes_on() {
        ScriptedPrompts prompts;
        App app(UserData{}, QStringLiteral("baza.db"));
        int ends[2];
        QCOMPARE(pipe(ends), 0);
        ::close(ends[0]);  // nobody reads
        std::fflush(stdout);
        const int saved = dup(fileno(stdout));
        // After this and the close below, standard output is the pipe's only write end. With the
        // read end gone, each write to it fails with EPIPE.
        dup2(ends[1], fileno(stdout));
        ::close(ends[1]);
        // As the program does from its start (main); otherwise SIGPIPE would
        // end this test program here.
        const auto previous = std::signal(SIGPIPE, SIG_IGN);
        app.sync_data();
        // print_line() returns the error text, or an empty string on success. It shows no prompt
        // itself, which is why a single message, the one from sync_data(), is expected below.
        const QString direct = print_line(QStringLiteral("jeszcze jedna"));
        // The earlier handler is put back before the checks, since a failing one would return at
        // once and leave the signal ignored for later tests.
        std::signal(SIGPIPE, previous);
        dup2(saved, fileno(stdout));
        ::close(saved);

        const QString broken = QString::fromLocal8Bit(std::strerror(EPIPE));
        QCOMPARE(direct, broken);
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(prompts.last().kind, QStringLiteral("warning"));
        QCOMPARE(prompts.last().title, QStringLiteral("Synchronizacja"));
        QCOMPARE(prompts.last().text, QStringLiteral("Błąd synchronizacji: ") + broken);
        // Standard output works again once it is writable.
        QCOMPARE(capture_stdout([] { QCOMPARE(print_line(QStringLiteral("dalej")), QString()); }),
                 QStringLiteral("dalej\n"));
    }

    // Qt Test calls this function first and runs the test of the same name once per row. The
    // numbers select the case in the switch there, with 3 falling to its default.
    void message_boxes_show_markup_as_text_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("warning") << 0;
        QTest::newRow("critical") << 1;
        QTest::newRow("information") << 2;
        QTest::newRow("question") << 3;
    }
    void message_boxes_show_markup_as_text() {
        QFETCH(int, kind);
        const QString text = QStringLiteral("Błąd synchronizacji: <b>pogrubione</b><img src=\"http://127.0.0.1:1/x.png\">");
        QMessageBox* seen = nullptr;
        Qt::TextFormat format = Qt::AutoText;
        QString shown;
        // Queued before the box opens, because the prompt call below blocks. The lambda then runs
        // inside the box's own event loop.
        QTimer::singleShot(0, [&] {
            // The box may not be active yet when the timer fires, so this keeps checking for a
            // while.
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            format = seen->textFormat();
            shown = seen->text();
            // The format and text are copied before this call, which ends the box's loop and lets
            // the prompt return. Afterwards the pointer is only tested for null.
            seen->done(0);
        });
        DesktopPrompts desktop;
        const QString title = QStringLiteral("Synchronizacja");
        switch (kind) {
        case 0: desktop.warning(nullptr, title, text); break;
        case 1: desktop.critical(nullptr, title, text); break;
        case 2: desktop.information(nullptr, title, text); break;
        default: desktop.question(nullptr, title, text); break;
        }
        QVERIFY(seen);
        QCOMPARE(format, Qt::PlainText);
        // The tags must come back unchanged, and the plain-text format makes Qt show them
        // literally and not load the image.
        QCOMPARE(shown, text);
    }
};

// Supplies main() with a QApplication, without which neither the dialogs nor activeModalWidget()
// could be used.
QTEST_MAIN(TestSigninStage)
#include "test_signin_stage.moc"
