// The online sign-in dialog, against a local stand-in service and against
// the identity-service emulator that scripts/test starts.
#include "core/signin/installation.h"
#include "gui/online_login_dialog.h"
#include "support/core/capture_stdout.h"
#include "support/core/http_test_server.h"
#include "support/gui/signin_fixtures.h"
#include "support/core/test_env.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

using namespace mk;
using namespace mk::test;

namespace {

// The tests compare the whole style sheet text, so a change of spacing in the dialog's style would
// fail them too.
const QString red = QStringLiteral("color: red;");
const QString green = QStringLiteral("color: green;");

// Builds the error body around a code, for example
// {"error":{"code":400,"message":"EMAIL_NOT_FOUND"}}. The code goes in unescaped, so it must not
// hold quotes or backslashes.
QByteArray service_error(const char* code) {
    return QByteArray(R"({"error":{"code":400,"message":")") + code + R"("}})";
}

// Emits the label's signal directly, which spares the tests from finding the link's position on
// screen. "#" is the href in the link's own text.
void click_link(OnlineLoginDialog& dialog) { emit dialog.forgot_password_link->linkActivated(QStringLiteral("#")); }

// One call of the emulator's own REST API; returns the decoded answer.
QJsonObject emulator_call(const QByteArray& verb, const QString& path, const QByteArray& body = {}) {
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(qEnvironmentVariable("METRYKANT_TEST_AUTH_EMULATOR") + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // finished is also emitted when the transfer times out, so the loop below ends even if the
    // emulator does not answer.
    request.setTransferTimeout(10000);
    QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The reply works through events, so this local loop turns the call into a blocking one.
    // Connecting after the request was sent is in time, because finished is delivered only once
    // events run.
    loop.exec();
    // A body that is not a JSON object gives an empty object here, not an error. A caller that
    // needs a field has to check for it, as the sign-up test does with localId.
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return answer;
}

// The setting lives in the emulator and outlasts the dialog and the test, so a test that turns it
// on has to turn it off again.
void set_email_privacy(bool on) {
    emulator_call("PATCH", QStringLiteral("/emulator/v1/projects/demo-metrykant/config"),
                  QByteArray(R"({"emailPrivacyConfig": {"enableImprovedEmailPrivacy": )") +
                      (on ? "true" : "false") + "}}");
}

}  // namespace

class TestSigninOnline : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<HttpTestServer> service;

    // Captures and drops what the constructor prints, to keep it out of the test output. A test
    // that changes the settings or the service address must do so before calling this.
    std::unique_ptr<OnlineLoginDialog> make_dialog() {
        std::unique_ptr<OnlineLoginDialog> dialog;
        capture_stdout([&] { dialog = std::make_unique<OnlineLoginDialog>(); });
        return dialog;
    }

private slots:
    // QtTest runs this before each test and each data row, so requests counted in one row cannot
    // leak into the next.
    void init() {
        env = std::make_unique<TestEnv>();
        service = std::make_unique<HttpTestServer>();
        // Points the dialog at the local server, so that apart from the emulator test no sign-in
        // leaves the process.
        set_installation(installation::key_identity_url, service->url(QString()).toString());
        // Short enough to keep the silent rows quick. It also decides the "0.8 s" in the expected
        // time-out message, so the two must change together.
        set_installation(installation::key_identity_timeout_ms, 800);
        write_firebase_config(QStringLiteral("test-key"));
    }
    void cleanup() {
        // Released in the reverse of the order in which init creates them.
        service.reset();
        env.reset();
    }

    void window_and_widgets() {
        auto dialog = make_dialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Logowanie Online"));
        QCOMPARE(dialog->minimumSize(), QSize(400, 280));
        QCOMPARE(dialog->maximumSize(), QSize(400, 280));
        QCOMPARE(dialog->email_input->placeholderText(), QStringLiteral("Email"));
        QCOMPARE(dialog->password_input->placeholderText(), QStringLiteral("Hasło"));
        QCOMPARE(dialog->password_input->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog->forgot_password_link->text(), QStringLiteral("<a href='#'>Zapomniałeś hasła?</a>"));
        QCOMPARE(dialog->forgot_password_link->objectName(), QStringLiteral("forgot_password_link"));
        // With external links off, QLabel reports a click through linkActivated instead of opening
        // the address, and the password reset depends on that signal.
        QVERIFY(!dialog->forgot_password_link->openExternalLinks());
        QCOMPARE(dialog->status_label->styleSheet(), red);
        QVERIFY(dialog->login_btn->isDefault());
        QCOMPARE(dialog->email_input->accessibleName(), QStringLiteral("Email:"));
        // The key written by init must already be loaded when the constructor returns.
        QCOMPARE(dialog->firebase_auth->config.value("apiKey"), QStringLiteral("test-key"));
        QVERIFY(!dialog->user_data);
    }

    void sign_in_outcomes_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("answer");  // empty: the service stays silent
        QTest::addColumn<QString>("status");
        // Counts the calls that reach the server: 0 shows that incomplete input is stopped in the
        // dialog.
        QTest::addColumn<int>("requests");
        // The "{}" is not meant to be used. It only has to be non-empty, because an empty answer
        // would switch the server to silence.
        QTest::newRow("both empty") << "" << "" << QByteArray("{}") << "Wprowadź email i hasło" << 0;
        QTest::newRow("blank email") << "  \t" << "x" << QByteArray("{}") << "Wprowadź email i hasło" << 0;
        QTest::newRow("empty password") << "a@b.pl" << "" << QByteArray("{}") << "Wprowadź email i hasło" << 0;
        QTest::newRow("no account") << "a@b.pl" << "x" << service_error("EMAIL_NOT_FOUND")
                                    << "Konto nie istnieje. Skontaktuj się z administratorem." << 1;
        QTest::newRow("wrong password") << "a@b.pl" << "x" << service_error("INVALID_PASSWORD") << "Nieprawidłowe hasło" << 1;
        // A code without its own wording is passed on as it came, after a general prefix.
        QTest::newRow("other code") << "a@b.pl" << "x" << service_error("TOO_MANY_ATTEMPTS_TRY_LATER")
                                    << "Błąd logowania: TOO_MANY_ATTEMPTS_TRY_LATER" << 1;
        // The 400 in the expected text is the HTTP status that the test always answers with, not
        // something read from the body.
        QTest::newRow("not JSON") << "a@b.pl" << "x" << QByteArray("<html>")
                                  << "Błąd połączenia: odpowiedź usługi nie jest poprawnym obiektem JSON (HTTP 400)" << 1;
        QTest::newRow("silent") << "a@b.pl" << "x" << QByteArray()
                                << "Błąd połączenia: serwer 127.0.0.1 nie odpowiedział w wyznaczonym czasie (0.8 s)" << 1;
    }
    void sign_in_outcomes() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QByteArray, answer);
        QFETCH(QString, status);
        QFETCH(int, requests);
        if (answer.isEmpty())
            service->silent = true;
        else
            service->answer(400, answer);
        auto dialog = make_dialog();
        const int result = ModalDriver::exec(*dialog, [&] {
            dialog->email_input->setText(email);
            dialog->password_input->setText(password);
            QTest::mouseClick(dialog->login_btn, Qt::LeftButton);
            // The text is checked as soon as the click returns, so the dialog has to handle the
            // answer or the time-out before its click handler ends. Making sign-in asynchronous
            // would mean adding a wait here.
            QCOMPARE(dialog->status_label->text(), status);
        });
        QCOMPARE(result, -1);
        QVERIFY(!dialog->user_data);
        QCOMPARE(service->requests.size(), requests);
        QCOMPARE(dialog->status_label->styleSheet(), red);
        // A failed online attempt must not write the remember choice to the login settings.
        QVERIFY(!login_settings().contains("remember"));
    }

    void user_name_from_email_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("username");
        QTest::newRow("plain") << "ks.jan@parafia.pl" << "ks.jan@parafia.pl" << "ks.jan";
        QTest::newRow("blanks") << "  ks.jan@parafia.pl \t" << "ks.jan@parafia.pl" << "ks.jan";
        // The user name is the part before the first '@'. Without one it is the whole text, with a
        // leading '@' it is empty, and "a@b@c" gives "a". None of these is refused.
        QTest::newRow("no @") << "kancelaria" << "kancelaria" << "kancelaria";
        QTest::newRow("leading @") << "@parafia.pl" << "@parafia.pl" << "";
        QTest::newRow("two @") << "a@b@c" << "a@b@c" << "a";
    }
    void user_name_from_email() {
        QFETCH(QString, typed);
        QFETCH(QString, email);
        QFETCH(QString, username);
        // The service answers with "x" as the e-mail on purpose: user_data must carry the trimmed
        // address that was typed, not the one sent back.
        service->answer(200, R"({"localId":"uid-7","idToken":"id-7","refreshToken":"ref-7","email":"x"})");
        auto dialog = make_dialog();
        const int result = ModalDriver::exec(*dialog, [&] {
            dialog->email_input->setText(typed);
            dialog->password_input->setText(QStringLiteral("Hasło"));
            QTest::keyClick(dialog->password_input, Qt::Key_Return);
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(dialog->user_data->keys(), QStringList({"uid", "email", "token", "refreshToken", "username", "role"}));
        QCOMPARE(dialog->user_data->value("uid"), QStringLiteral("uid-7"));
        QCOMPARE(dialog->user_data->value("email"), email);
        QCOMPARE(dialog->user_data->value("token"), QStringLiteral("id-7"));
        QCOMPARE(dialog->user_data->value("refreshToken"), QStringLiteral("ref-7"));
        QCOMPARE(dialog->user_data->value("username"), username);
        QCOMPARE(dialog->user_data->value("role"), QStringLiteral("user"));
        // Quotes the address the way JSON does by writing a one-element array and cutting off its
        // brackets: ["kancelaria"] becomes "kancelaria" with its quotes. The search then matches
        // the exact value in the request body.
        QVERIFY(service->requests[0].body.contains("\"email\":" + QJsonDocument(QJsonArray{email}).toJson(QJsonDocument::Compact).mid(1).chopped(1)));
    }

    // The steps share one dialog and build on each other: the password from the first step and the
    // address from the second stay in their fields, and the colour carries over. Reordering them
    // changes what is tested.
    void reset_outcomes_and_colour() {
        auto dialog = make_dialog();
        ModalDriver::exec(*dialog, [&] {
            // Empty e-mail with a password: nothing is sent.
            dialog->password_input->setText(QStringLiteral("x"));
            click_link(*dialog);
            QCOMPARE(dialog->status_label->text(), QStringLiteral("Wprowadź email do resetu hasła"));
            // The count proves that the message came from the dialog's own check, before any
            // request.
            QCOMPARE(service->requests.size(), 0);

            // The blanks around the address must be gone from the request body compared below.
            dialog->email_input->setText(QStringLiteral(" nikt@parafia.pl "));
            service->answer(400, service_error("EMAIL_NOT_FOUND"));
            click_link(*dialog);
            QCOMPARE(dialog->status_label->text(), QStringLiteral("Konto z tym emailem nie istnieje"));
            QCOMPARE(dialog->status_label->styleSheet(), red);
            QCOMPARE(service->requests.last().body,
                     QByteArray(R"({"requestType":"PASSWORD_RESET","email":"nikt@parafia.pl"})"));

            service->answer(400, service_error("RESET_PASSWORD_EXCEED_LIMIT"));
            click_link(*dialog);
            QCOMPARE(dialog->status_label->text(), QStringLiteral("Błąd resetowania hasła: RESET_PASSWORD_EXCEED_LIMIT"));

            // The first success turns the label green; the errors before it were red.
            service->answer(200, R"({"email":"nikt@parafia.pl"})");
            click_link(*dialog);
            QCOMPARE(dialog->status_label->text(), QStringLiteral("Email do resetu hasła został wysłany!"));
            QCOMPARE(dialog->status_label->styleSheet(), green);

            // Green from now on, errors included.
            service->answer(400, service_error("INVALID_PASSWORD"));
            QTest::mouseClick(dialog->login_btn, Qt::LeftButton);
            QCOMPARE(dialog->status_label->text(), QStringLiteral("Nieprawidłowe hasło"));
            QCOMPARE(dialog->status_label->styleSheet(), green);
            // Silence leads to the time-out path, which has to report through the same label as
            // the answered errors.
            service->silent = true;
            click_link(*dialog);
            // Only the prefix is compared, since sign_in_outcomes already checks the full time-out
            // text.
            QVERIFY(dialog->status_label->text().startsWith(QStringLiteral("Błąd połączenia: ")));
            QCOMPARE(dialog->status_label->styleSheet(), green);
            QVERIFY(dialog->isVisible());
        });
        QVERIFY(!dialog->user_data);
    }

    void escape_rejects() {
        // The service stands ready to accept, so an Escape that started a sign-in would show up
        // both in the result and in the request count.
        service->answer(200, R"({"localId":"u","idToken":"t","refreshToken":"r"})");
        auto dialog = make_dialog();
        const int result = ModalDriver::exec(*dialog, [&] {
            dialog->email_input->setText(QStringLiteral("a@b.pl"));
            dialog->password_input->setText(QStringLiteral("x"));
            QTest::keyClick(dialog->email_input, Qt::Key_Escape);
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(!dialog->user_data);
        QCOMPARE(service->requests.size(), 0);
    }

    // --- against the identity-service emulator ---

    void emulator_both_behaviours() {
        // Skipped before any setup, because the rest of the test needs a running emulator and
        // would otherwise fail at the sign-up.
        if (qEnvironmentVariableIsEmpty("METRYKANT_TEST_AUTH_EMULATOR"))
            QSKIP("needs the identity-service emulator that scripts/test starts (METRYKANT_TEST_AUTH_EMULATOR)");
        // Replaces the local address set by init. No dialog exists yet, so the ones made below
        // pick up the new one.
        set_installation(installation::key_identity_url,
                         qEnvironmentVariable("METRYKANT_TEST_AUTH_EMULATOR") + "/identitytoolkit.googleapis.com");
        // The 800 ms from init are meant for provoking time-outs; here an answer is expected, and
        // a slow emulator should not fail the test.
        set_installation(installation::key_identity_timeout_ms, 10000);
        write_firebase_config(QStringLiteral("fake-api-key"));
        // Accounts stay in the emulator between runs, so leftovers are removed first. Otherwise
        // signing up the same address a second time would be refused.
        emulator_call("DELETE", QStringLiteral("/emulator/v1/projects/demo-metrykant/accounts"));
        set_email_privacy(false);
        const QJsonObject created = emulator_call(
            "POST", QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=fake-api-key"),
            R"({"email":"ksiadz@parafia.pl","password":"Tajne Haslo 7","returnSecureToken":true})");
        const QString uid = created.value("localId").toString();
        // Without an account the later steps would fail in confusing ways. Stopping here prints
        // the emulator's own answer as the reason.
        QVERIFY2(!uid.isEmpty(), QJsonDocument(created).toJson().constData());

        struct Attempt {
            // An empty password marks an attempt as a reset request rather than a sign-in.
            const char *email, *password, *status;
        };
        // Runs a whole list in one dialog. A mismatch leaves the inner lambda, so the rest of that
        // list is skipped, while the lists after it still run.
        const auto attempts = [&](const QList<Attempt>& list) {
            auto dialog = make_dialog();
            ModalDriver::exec(*dialog, [&] {
                for (const Attempt& a : list) {
                    dialog->email_input->setText(QString::fromUtf8(a.email));
                    dialog->password_input->setText(QString::fromUtf8(a.password));
                    // The first character of an empty C string is its terminating zero, so this is
                    // false exactly for the reset rows.
                    if (a.password[0])
                        QTest::mouseClick(dialog->login_btn, Qt::LeftButton);
                    else
                        click_link(*dialog);
                    QCOMPARE(dialog->status_label->text(), QString::fromUtf8(a.status));
                }
            });
        };

        // Improved e-mail privacy off: the service tells which part is wrong.
        attempts({{"nikt@parafia.pl", "Tajne Haslo 7", "Konto nie istnieje. Skontaktuj się z administratorem."},
                  {"ksiadz@parafia.pl", "tajne haslo 7", "Nieprawidłowe hasło"},
                  {"nikt@parafia.pl", "", "Konto z tym emailem nie istnieje"},
                  {"ksiadz@parafia.pl", "", "Email do resetu hasła został wysłany!"}});

        // Improved e-mail privacy on: one code for both, and resets always "succeed".
        set_email_privacy(true);
        // The unknown address and the wrong password now give the same text, where the list above
        // expects two different ones.
        attempts({{"nikt@parafia.pl", "Tajne Haslo 7", "Błąd logowania: INVALID_LOGIN_CREDENTIALS"},
                  {"ksiadz@parafia.pl", "tajne haslo 7", "Błąd logowania: INVALID_LOGIN_CREDENTIALS"},
                  {"nikt@parafia.pl", "", "Email do resetu hasła został wysłany!"}});
        // Put back to off before the successful sign-in, so the emulator is left in the state this
        // test began with.
        set_email_privacy(false);

        auto dialog = make_dialog();
        const int result = ModalDriver::exec(*dialog, [&] {
            dialog->email_input->setText(QStringLiteral(" ksiadz@parafia.pl "));
            dialog->password_input->setText(QStringLiteral("Tajne Haslo 7"));
            QTest::mouseClick(dialog->login_btn, Qt::LeftButton);
        });
        // Checked before user_data is read, since that is empty after a failure. The label's text
        // then tells why the sign-in failed.
        QVERIFY2(result == QDialog::Accepted, qPrintable(dialog->status_label->text()));
        QCOMPARE(dialog->user_data->value("uid"), uid);
        QCOMPARE(dialog->user_data->value("email"), QStringLiteral("ksiadz@parafia.pl"));
        QCOMPARE(dialog->user_data->value("username"), QStringLiteral("ksiadz"));
        // The emulator makes up the tokens, so the test can ask only that they are there.
        QVERIFY(!dialog->user_data->value("token").isEmpty());
        QVERIFY(!dialog->user_data->value("refreshToken").isEmpty());
        emulator_call("DELETE", QStringLiteral("/emulator/v1/projects/demo-metrykant/accounts"));
    }

    void outside_text_shows_as_plain_text_data() {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("sign-in") << false << "Błąd logowania: ";
        QTest::newRow("reset") << true << "Błąd resetowania hasła: ";
    }
    void outside_text_shows_as_plain_text() {
        QFETCH(bool, reset);
        QFETCH(QString, prefix);
        const QString markup = QStringLiteral("<b>GRUBO</b><img src='http://127.0.0.1:1/x.png'>");
        // Built through QJsonDocument rather than service_error, so that the markup is escaped
        // properly whatever characters it holds.
        service->answer(400, QJsonDocument(QJsonObject{{"error", QJsonObject{{"message", markup}}}}).toJson());
        auto dialog = make_dialog();
        ModalDriver::exec(*dialog, [&] {
            dialog->email_input->setText(QStringLiteral("a@b.pl"));
            dialog->password_input->setText(QStringLiteral("x"));
            // Both paths put the service's message into the same label, each after its own prefix,
            // so each is tried.
            if (reset)
                click_link(*dialog);
            else
                QTest::mouseClick(dialog->login_btn, Qt::LeftButton);
            // Shown as it came, tags and all; drawn as text, not as markup.
            QCOMPARE(dialog->status_label->text(), prefix + markup);
            // Confirms that the sample would pass for rich text if the label were left to guess
            // the format. Without this, the PlainText check below could hold for a harmless string
            // and prove little.
            QVERIFY(Qt::mightBeRichText(dialog->status_label->text()));
            QCOMPARE(dialog->status_label->textFormat(), Qt::PlainText);
        });
    }
};

QTEST_MAIN(TestSigninOnline)
#include "test_signin_online.moc"
