/*
 * Tests password sign-in against the one account kept in the installation settings, from the hash
 * format through the dialog to the command-line tool that creates the account. Where an account is
 * needed, a test creates its TestEnv first, stores the account next and opens the dialog last.
 * ModalDriver runs the typing and clicking while the dialog is open and hands back its result
 * code, or -1 if the dialog was still open at the end. The tool tests run the real program on the
 * environment's installation file and read the account back through installation::offline_account.
 * A slot ending in _data supplies the rows for the slot of the same name.
 */
#include "core/signin/installation.h"
#include "gui/local_login_dialog.h"
#include "core/signin/password_hash.h"
#include "support/core/capture_stdout.h"
#include "support/gui/signin_fixtures.h"
#include "support/core/test_env.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace mk;
using namespace mk::test;

namespace {

const QString account_name = QStringLiteral("sekretariat");
// Mixed case and a letter outside ASCII let the rows of attempts_data tell an exact comparison
// from one that folds case.
const QString account_password = QStringLiteral("tajne Hasło");

void provision() { provision_offline_account(account_name, account_password); }

// The provisioning tool with its standard input on a new pseudo-terminal (or
// on a pipe); each line is typed once the tool has asked for it.
struct ToolRun {
    // Stays -1 when run_tool gives up early and is set to -1 after a crash, so it cannot be
    // mistaken for the 0 or 2 that the tests expect.
    int exit_code = -1;
    QByteArray said;    // standard error: prompts and messages
    // Stays empty on a pipe, where there is no terminal to echo anything.
    QByteArray echoed;  // what the terminal showed of the typing
};
// Starts the tool, feeds it the lines, and gathers its standard error and exit code. On a terminal
// it goes step by step with the prompts; on a pipe it writes the lines at once and closes the
// input.
ToolRun run_tool(const QString& installation, const QList<QByteArray>& lines, bool terminal) {
    ToolRun run;
    QProcess tool;
    // waitForReadyRead watches the current read channel only. The prompts come on standard error,
    // so without this the wait below would not wake for them.
    tool.setReadChannel(QProcess::StandardError);
    int master = -1;
    if (terminal) {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave side can be opened only after grantpt and unlockpt have succeeded on the
        // master.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
        // The tool gets the slave side as its standard input while the test keeps the master, so
        // bytes written to the master arrive as if typed. This has to be set before start.
        tool.setStandardInputFile(QString::fromLocal8Bit(ptsname(master)));
    }
    tool.start(QStringLiteral(OFFLINE_ACCOUNT_TOOL), {QStringLiteral("--installation"), installation,
                                                     QStringLiteral("kancelaria")});
    if (!tool.waitForStarted(10000)) return run;
    // The search is case-sensitive, and the second prompt has a small h, so "Hasło: " is not found
    // inside "Powtórz hasło: ". Each entry matches its own prompt.
    const char* prompts[] = {"Hasło: ", "Powtórz hasło: "};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!terminal) {
            tool.write(lines[i] + '\n');
            continue;
        }
        QElapsedTimer clock;
        clock.start();
        while (!run.said.contains(prompts[qMin<qsizetype>(i, 1)]) && tool.state() == QProcess::Running &&
               clock.elapsed() < 10000) {
            tool.waitForReadyRead(100);
            run.said += tool.readAllStandardError();
        }
        const QByteArray typed = lines[i] + '\n';
        if (::write(master, typed.constData(), size_t(typed.size())) != typed.size()) return run;
    }
    // Closing the pipe gives the tool an end of input; QProcess first passes on what was written.
    if (!terminal) tool.closeWriteChannel();
    if (!tool.waitForFinished(30000)) tool.kill();
    // Picks up messages printed after the last prompt, such as the reason for a refusal.
    run.said += tool.readAllStandardError();
    run.exit_code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    if (terminal) {
        // A blocking read could wait forever once the terminal's output is used up. Non-blocking,
        // the read fails instead and the loop ends.
        fcntl(master, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) run.echoed.append(buffer, n);
        ::close(master);
    }
    return run;
}

}  // namespace

class TestSigninOffline : public QObject {
    Q_OBJECT
private slots:
    void hash_round_trip_and_form() {
        const QString stored = hash_password(QStringLiteral("Zażółć gęślą"));
        const QStringList parts = stored.split('$');
        // The fields are the scheme, the iteration count, the salt and the key. Base64 has no '$',
        // so the split cannot cut through a salt or key.
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts[0], QStringLiteral("pbkdf2-sha256"));
        QVERIFY(parts[1].toInt() >= 600000);
        QVERIFY(!stored.contains(QStringLiteral("Zażółć")));
        QVERIFY(verify_password(QStringLiteral("Zażółć gęślą"), stored));
        // Only the case of the first letter differs here, and only a trailing blank in the next
        // check: a password is compared as typed, with no folding or trimming.
        QVERIFY(!verify_password(QStringLiteral("zażółć gęślą"), stored));
        QVERIFY(!verify_password(QStringLiteral("Zażółć gęślą "), stored));
        // A fresh salt each time.
        QVERIFY(hash_password(QStringLiteral("a"), 10) != hash_password(QStringLiteral("a"), 10));
    }

    void malformed_hash_never_matches_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty") << QString();
        // This stored text is the very password that the test tries, so a fallback to comparing
        // plain text would be caught.
        QTest::newRow("plain text") << QStringLiteral("haslo");
        QTest::newRow("other scheme") << QStringLiteral("md5$1$AAAA$AAAA");
        QTest::newRow("bad count") << QStringLiteral("pbkdf2-sha256$x$c2FsdA==$AAAAAAAAAAAAAAAAAAAAAA==");
        QTest::newRow("bad base64") << QStringLiteral("pbkdf2-sha256$100000$***$AAAAAAAAAAAAAAAAAAAAAA==");
        // The scheme, count and salt are well formed, so the refusal has to come from the key,
        // which is much shorter than in the rows above.
        QTest::newRow("short key") << QStringLiteral("pbkdf2-sha256$100000$c2FsdA==$AAAA");
    }
    void malformed_hash_never_matches() {
        QFETCH(QString, stored);
        QVERIFY(!verify_password(QStringLiteral("haslo"), stored));
        // In the "empty" row the password and the stored value are both empty, so a bare equality
        // test would let this through.
        QVERIFY(!verify_password(QString(), stored));
    }

    void window_and_widgets() {
        TestEnv env;
        LocalLoginDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Logowanie Lokalne"));
        // Equal minimum and maximum sizes mean that the window cannot be resized.
        QCOMPARE(dialog.minimumSize(), QSize(350, 250));
        QCOMPARE(dialog.maximumSize(), QSize(350, 250));
        QCOMPARE(dialog.username_input->placeholderText(), QStringLiteral("Nazwa użytkownika"));
        QCOMPARE(dialog.password_input->placeholderText(), QStringLiteral("Hasło"));
        QCOMPARE(dialog.password_input->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.remember_checkbox->text(), QStringLiteral("Zapamiętaj dane logowania"));
        QVERIFY(!dialog.remember_checkbox->isChecked());
        QCOMPARE(dialog.login_btn->text(), QStringLiteral("Zaloguj"));
        QCOMPARE(dialog.cancel_btn->text(), QStringLiteral("Anuluj"));
        QVERIFY(dialog.login_btn->isDefault());
        QCOMPARE(dialog.status_label->text(), QString());
        QCOMPARE(dialog.status_label->styleSheet(), QStringLiteral("color: red;"));
        QVERIFY(dialog.status_label->wordWrap());
        QCOMPARE(dialog.username_input->accessibleName(), QStringLiteral("Nazwa użytkownika:"));
        // user_data holds a value only after a successful sign-in, so callers can test it before
        // use.
        QVERIFY(!dialog.user_data);
    }

    void attempts_data() {
        QTest::addColumn<bool>("account");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("status");  // empty: signs in
        const QString missing = QStringLiteral("Wprowadź nazwę użytkownika i hasło");
        const QString wrong = QStringLiteral("Nieprawidłowe dane logowania");
        QTest::newRow("both empty") << true << "" << "" << missing;
        // The name is trimmed before the check for missing input, so blanks count as no name. The
        // password is not trimmed: three blanks are a password, merely a wrong one, as the "blank
        // password" row shows.
        QTest::newRow("blank name") << true << "   " << account_password << missing;
        QTest::newRow("empty password") << true << account_name << "" << missing;
        QTest::newRow("blank password") << true << account_name << "   " << wrong;
        QTest::newRow("password case") << true << account_name << "TAJNE hasło" << wrong;
        QTest::newRow("name case") << true << "Sekretariat" << account_password << wrong;
        QTest::newRow("password with trailing blank") << true << account_name << account_password + ' ' << wrong;
        QTest::newRow("exact") << true << account_name << account_password << "";
        QTest::newRow("name with blanks") << true << "  sekretariat\t" << account_password << "";
        // A missing account gives the same message as a wrong password, so the answer does not
        // reveal whether an account has been set up.
        QTest::newRow("no account") << false << account_name << account_password << wrong;
        // Missing input is reported before the account matters, hence the other message than in
        // the row above.
        QTest::newRow("no account, empty") << false << "" << "x" << missing;
    }
    void attempts() {
        QFETCH(bool, account);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, status);
        TestEnv env;
        if (account) provision();
        LocalLoginDialog dialog;
        const int result = ModalDriver::exec(dialog, [&] {
            dialog.username_input->setText(name);
            dialog.password_input->setText(password);
            QTest::mouseClick(dialog.login_btn, Qt::LeftButton);
            // A failing QCOMPARE in here returns from the lambda only; the failure is recorded and
            // the checks after exec still run.
            if (!status.isEmpty()) QCOMPARE(dialog.status_label->text(), status);
        });
        if (status.isEmpty()) {
            QCOMPARE(result, int(QDialog::Accepted));
            QVERIFY(dialog.user_data);
            // Comparing lists fixes the order of the keys as well, and that order is not
            // alphabetical.
            QCOMPARE(dialog.user_data->keys(),
                     QStringList({"username", "full_name", "role"}));
            // For "  sekretariat\t" this expects the trimmed name, not the text as typed.
            QCOMPARE(dialog.user_data->value("username"), account_name);
            QCOMPARE(dialog.user_data->value("full_name"), QStringLiteral("Administrator"));
            QCOMPARE(dialog.user_data->value("role"), QStringLiteral("admin"));
        } else {
            QCOMPARE(result, -1);  // still open until the test closed it
            QVERIFY(!dialog.user_data);
            QCOMPARE(dialog.status_label->styleSheet(), QStringLiteral("color: red;"));
        }
    }

    // Return and the keypad's Enter are separate key codes in Qt; this sends one from each field.
    // It also shows that a failed attempt leaves the same dialog usable for the next.
    void failure_then_success_with_enter() {
        TestEnv env;
        provision();
        LocalLoginDialog dialog;
        const int result = ModalDriver::exec(dialog, [&] {
            dialog.username_input->setText(account_name);
            dialog.password_input->setText(QStringLiteral("zle"));
            QTest::keyClick(dialog.password_input, Qt::Key_Return);
            QCOMPARE(dialog.status_label->text(), QStringLiteral("Nieprawidłowe dane logowania"));
            QVERIFY(dialog.isVisible());
            dialog.password_input->setText(account_password);
            QTest::keyClick(dialog.username_input, Qt::Key_Enter);
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(dialog.user_data->value("username"), account_name);
    }

    void escape_and_cancel_reject() {
        TestEnv env;
        provision();
        {
            LocalLoginDialog dialog;
            const int result = ModalDriver::exec(dialog, [&] {
                dialog.username_input->setText(account_name);
                // The data typed is correct, so a sign-in set off by Escape would end in Accepted
                // and fill user_data.
                dialog.password_input->setText(account_password);
                QTest::keyClick(dialog.password_input, Qt::Key_Escape);
            });
            QCOMPARE(result, int(QDialog::Rejected));
            QVERIFY(!dialog.user_data);
        }
        LocalLoginDialog dialog;
        const int result = ModalDriver::exec(dialog, [&] { QTest::mouseClick(dialog.cancel_btn, Qt::LeftButton); });
        QCOMPARE(result, int(QDialog::Rejected));
    }

    void provisioning_tool_writes_only_a_strong_hash() {
        TestEnv env;
        QProcess tool;
        tool.setProgram(QStringLiteral(OFFLINE_ACCOUNT_TOOL));
        // The blanks around the name are deliberate: the account read back below must be
        // "kancelaria" without them.
        tool.setArguments({QStringLiteral("--installation"), env.installation_file(), QStringLiteral(" kancelaria ")});
        tool.start();
        tool.write(QStringLiteral("Tajne hasło 1\n").toUtf8());
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        const QByteArray said = tool.readAllStandardOutput() + tool.readAllStandardError();
        // The search is for "Tajne" because it is plain ASCII and has the same bytes in any usual
        // encoding; the rest of the password does not.
        QVERIFY(!said.contains("Tajne"));

        QFile ini(env.installation_file());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // Reads the raw bytes of the file, so a password left under any key would be found, not
        // just under the one that offline_account reads.
        const QByteArray content = ini.readAll();
        QVERIFY(!content.contains("Tajne"));
        const auto account = installation::offline_account();
        QCOMPARE(account.username, QStringLiteral("kancelaria"));
        // Field 1 is the iteration count, so the tool must use 600000 rather than the lowest count
        // that sign-in accepts.
        QCOMPARE(account.password_hash.section('$', 1, 1).toInt(), 600000);
        QVERIFY(verify_password(QStringLiteral("Tajne hasło 1"), account.password_hash));

        LocalLoginDialog dialog;
        const int result = ModalDriver::exec(dialog, [&] {
            dialog.username_input->setText(QStringLiteral("kancelaria"));
            dialog.password_input->setText(QStringLiteral("Tajne hasło 1"));
            QTest::mouseClick(dialog.login_btn, Qt::LeftButton);
        });
        QCOMPARE(result, int(QDialog::Accepted));
    }

    void provisioning_tool_refuses_an_empty_password() {
        TestEnv env;
        QProcess tool;
        tool.start(QStringLiteral(OFFLINE_ACCOUNT_TOOL), {QStringLiteral("--installation"), env.installation_file(),
                                                        QStringLiteral("kancelaria")});
        // A lone line end is an empty password that was actually entered, not an input that ended
        // early.
        tool.write("\n");
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 2);
        // The refusal has to come before anything is written: even an empty installation file
        // would fail here.
        QVERIFY(!QFile::exists(env.installation_file()));
    }

    void hash_iteration_bounds_data() {
        QTest::addColumn<qlonglong>("iterations");
        QTest::addColumn<bool>("real");  // else the count is written over a cheaper hash
        QTest::addColumn<bool>("accepted");
        // The hash is genuine for this password and count, so nothing but the range check can
        // refuse it.
        QTest::newRow("just below") << 99999LL << true << false;
        QTest::newRow("lower bound") << 100000LL << true << true;
        // This hash is really computed, once here and once more at sign-in, so the row takes
        // noticeably longer than the others.
        QTest::newRow("upper bound") << 10000000LL << true << true;
        QTest::newRow("just above") << 10000001LL << false << false;
        QTest::newRow("60 million") << 60000000LL << false << false;
        // 4294967296 is 2 to the power 32 and would become 0 if cut to 32 bits. The message must
        // show the full number, so the count has to be parsed in a wider type.
        QTest::newRow("beyond int") << 4294967296LL << false << false;
    }
    void hash_iteration_bounds() {
        QFETCH(qlonglong, iterations);
        QFETCH(bool, real);
        QFETCH(bool, accepted);
        TestEnv env;
        // The cast loses nothing, because the largest count marked real is 10000000.
        QString stored = hash_password(account_password, real ? int(iterations) : password_hash_min_iterations);
        if (!real) {
            QStringList parts = stored.split('$');
            // The key no longer belongs to this count, so sign-in would fail even without a range
            // check. What proves the check in these rows is the message on standard output and the
            // short time.
            parts[1] = QString::number(iterations);
            stored = parts.join('$');
        }
        set_installation(installation::key_offline_username, account_name);
        set_installation(installation::key_offline_password_hash, stored);

        LocalLoginDialog dialog;
        int result = 0;
        qint64 took = 0;
        // The dialog is built outside the capture, so the text compared below is what the sign-in
        // attempt itself printed.
        const QString out = capture_stdout([&] {
            result = ModalDriver::exec(dialog, [&] {
                dialog.username_input->setText(account_name);
                dialog.password_input->setText(account_password);
                QElapsedTimer clock;
                clock.start();
                QTest::mouseClick(dialog.login_btn, Qt::LeftButton);
                took = clock.elapsed();
            });
        });
        if (accepted) {
            QCOMPARE(result, int(QDialog::Accepted));
            QCOMPARE(out, QString());
        } else {
            QCOMPARE(result, -1);
            QCOMPARE(dialog.status_label->text(), QStringLiteral("Nieprawidłowe dane logowania"));
            QCOMPARE(out, QStringLiteral("Konto offline pominięte: liczba iteracji skrótu hasła %1 poza zakresem "
                                         "100000–10000000\n")
                              .arg(iterations));
            // Staying under a second shows that the count is judged before any key is derived; 60
            // million iterations would take far longer.
            QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        }
    }

    void provisioning_tool_asks_twice_on_a_terminal_data() {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("message");  // on failure
        const QByteArray password = "Tajne hasło 1";
        QTest::newRow("terminal, same twice") << true << QList<QByteArray>{password, password} << 0 << QByteArray();
        QTest::newRow("terminal, mismatch") << true << QList<QByteArray>{password, password + 'x'} << 2
                                            << QByteArray("hasła nie są zgodne");
        QTest::newRow("terminal, second empty") << true << QList<QByteArray>{password, ""} << 2
                                                << QByteArray("hasła nie są zgodne");
        // Two empty entries agree with each other, so the complaint is about the empty password,
        // not about a mismatch. The test still expects both prompts, so the tool must not stop
        // after the first empty entry.
        QTest::newRow("terminal, both empty") << true << QList<QByteArray>{"", ""} << 2
                                              << QByteArray("hasło nie może być puste");
        // From a pipe one line is the password, whatever follows.
        QTest::newRow("pipe, one line") << false << QList<QByteArray>{password, "inne"} << 0 << QByteArray();
    }
    void provisioning_tool_asks_twice_on_a_terminal() {
        QFETCH(bool, terminal);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, message);
        TestEnv env;
        const ToolRun run = run_tool(env.installation_file(), lines, terminal);
        QCOMPARE(run.exit_code, exit_code);
        if (terminal) {
            QVERIFY2(run.said.contains("Hasło: ") && run.said.contains("Powtórz hasło: "), run.said.constData());
            // An empty line is skipped because every byte array contains the empty one, and the
            // check would always fail.
            if (!lines[0].isEmpty()) QVERIFY2(!run.echoed.contains(lines[0]), run.echoed.constData());
        }
        if (exit_code == 0) {
            QVERIFY(verify_password(QString::fromUtf8(lines[0]), installation::offline_account().password_hash));
        } else {
            QVERIFY2(run.said.contains(message), run.said.constData());
            QVERIFY(!QFile::exists(env.installation_file()));
        }
    }
};

// QTEST_MAIN supplies main with the application object that widgets need. The moc include has to
// follow because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSigninOffline)
#include "test_signin_offline.moc"
