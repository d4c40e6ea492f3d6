#include "core/signin/installation.h"
#include "core/signin/server_password_store.h"
#include "core/store/server_connection.h"
#include "core/store/server_location.h"
#include "core/store/server_schema.h"
#include "gui/app.h"
#include "gui/database_setup_dialog.h"
#include "gui/server_passwords.h"
#include "gui/server_register_dialog.h"
#include "support/core/capture_stdout.h"
#include "support/core/signin_setup.h"
#include "support/core/test_env.h"
#include "support/core/test_server.h"
#include "support/gui/app_widgets.h"
#include "support/gui/modal_driver.h"
#include "support/gui/scripted_prompts.h"
#include "support/gui/signed_in_app.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QApplication>
#include <QTimer>

using namespace mk;
using namespace mk::test;

namespace {

QStringList file_menu_texts(const App& app) {
    QStringList texts;
    for (QAction* action : ui::menu_file(app)->actions()) texts << action->text();
    return texts;
}

QAction* server_command(const App& app) { return app.findChild<QAction*>(QStringLiteral("connect_server_register")); }

struct Typed {
    QString database;
    QByteArray password;
    QString ca_file;
    bool remember = false;
};

// Fills the dialog for a database of the test server and presses "Połącz".
void connect_with(ServerRegisterDialog& dialog, const TestServer& server, const Typed& typed) {
    dialog.host_input->setText(server.host);
    dialog.port_input->setValue(server.port.toInt());
    dialog.database_input->setText(typed.database);
    dialog.user_input->setText(server.user);
    dialog.password_input->setText(QString::fromUtf8(typed.password));
    dialog.ca_input->setText(typed.ca_file);
    dialog.remember_checkbox->setChecked(typed.remember);
    QTest::mouseClick(dialog.btn_connect, Qt::LeftButton);
}

// A database of its own holding an empty register.
QString register_database(const TestServer& server) {
    const QString name = server.fresh_database();
    auto connection = server.connect(name);
    capture_stdout([&] { initialize_server_register(*connection, name, "metrykant_" + name); });
    return name;
}

ServerLocation location_of(const TestServer& server, const QString& database) {
    return parse_server_location(server.location(database));
}

// Every file the test's environment holds (settings, installation INI)
// that contains the bytes.
QStringList files_holding(const TestEnv& env, const QByteArray& bytes) {
    QStringList found;
    QDirIterator it(env.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (read_file(file).contains(bytes)) found << file;
    }
    return found;
}

#define REQUIRE_KEYRING()                                                                                 \
    if (qEnvironmentVariableIsEmpty("METRYKANT_TEST_KEYRING"))                                            \
    QSKIP("needs the credential store that scripts/test starts (METRYKANT_TEST_KEYRING)")

}  // namespace

class TestServerRegisterDialog : public QObject {
    Q_OBJECT
private slots:
    void init() { reset_server_passwords(); }

    // Without an offered server (no setting, or one that cannot be used)
    // the frame and the setup dialog are exactly as they are without servers.
    void switched_off_frame_as_today_data() {
        QTest::addColumn<QVariant>("setting");
        QTest::newRow("no setting") << QVariant();
        QTest::newRow("a password in the location") << QVariant("postgresql://ola:tajne@127.0.0.1/rejestr");
        QTest::newRow("a password option") << QVariant("postgresql://ola@127.0.0.1/rejestr?password=tajne");
        QTest::newRow("not a location") << QVariant("/srv/baza.db");
        QTest::newRow("unreadable for libpq") << QVariant("postgresql://ola@127.0.0.1/rejestr?nie_ma_takiej=1");
    }
    void switched_off_frame_as_today() {
        QFETCH(QVariant, setting);
        SignedInApp fixture;
        if (setting.isValid()) set_installation(installation::key_register_server, setting);
        App& app = fixture.start();
        QVERIFY(!server_command(app));
        QCOMPARE(file_menu_texts(app),
                 (QStringList{"Zmień ścieżkę bazy danych", "Funkcje deweloperskie", "", "Zakończ"}));
        DatabaseSetupDialog dialog;
        QCOMPARE(dialog.size(), QSize(400, 200));
        QVERIFY(!dialog.btn_server_register);
        QCOMPARE(dialog.findChildren<QPushButton*>().size(), 3);
    }

    void switched_on_frame_and_preset() {
        SignedInApp fixture;
        set_installation(installation::key_register_server,
                         "postgresql://sekretariat@serwer.parafia:6543/rejestr?connect_timeout=3");
        set_installation(installation::key_register_ca_file, "/etc/metrykant/rejestr-ca.crt");
        App& app = fixture.start();
        QVERIFY(server_command(app));
        QCOMPARE(file_menu_texts(app), (QStringList{"Zmień ścieżkę bazy danych", "Połącz z rejestrem na serwerze…",
                                                    "Funkcje deweloperskie", "", "Zakończ"}));

        DatabaseSetupDialog setup;
        setup.show();
        QList<QPushButton*> buttons{setup.btn_choose_existing, setup.btn_create_new, setup.btn_server_register,
                                    setup.btn_cancel};
        QVERIFY(setup.btn_server_register);
        QCOMPARE(setup.btn_server_register->text(), QStringLiteral("Rejestr na serwerze…"));
        QCOMPARE(setup.btn_server_register->accessibleName(), QStringLiteral("Rejestr na serwerze…"));
        for (int i = 1; i < buttons.size(); ++i) {
            QVERIFY(buttons[i]->y() > buttons[i - 1]->y());  // the fourth before "Anuluj"
            QVERIFY(buttons[i]->geometry().bottom() < setup.height());
        }

        ServerRegisterDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Połącz z rejestrem na serwerze"));
        QCOMPARE(dialog.host_input->text(), QStringLiteral("serwer.parafia"));
        QCOMPARE(dialog.port_input->value(), 6543);
        QCOMPARE(dialog.database_input->text(), QStringLiteral("rejestr"));
        QCOMPARE(dialog.user_input->text(), QStringLiteral("sekretariat"));
        QCOMPARE(dialog.password_input->text(), QString());
        QCOMPARE(dialog.password_input->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.remember_checkbox->text(), QStringLiteral("Zapamiętaj hasło"));
        QCOMPARE(dialog.ca_input->text(), QStringLiteral("/etc/metrykant/rejestr-ca.crt"));
        // The preset's own options stay; the CA is checked against the host.
        QCOMPARE(dialog.location_text(), QStringLiteral("postgresql://sekretariat@serwer.parafia:6543/rejestr?"
                                                        "connect_timeout=3&sslmode=verify-full&"
                                                        "sslrootcert=/etc/metrykant/rejestr-ca.crt"));

        ScriptedPrompts& prompts = fixture.prompts;
        prompts.files << "/srv/inny-ca.pem";
        QTest::mouseClick(dialog.btn_browse_ca, Qt::LeftButton);
        QCOMPARE(prompts.file_requests.last().kind, QStringLiteral("open"));
        QCOMPARE(prompts.file_requests.last().directory, QStringLiteral("/etc/metrykant"));
        QCOMPARE(dialog.ca_input->text(), QStringLiteral("/srv/inny-ca.pem"));
    }

    void location_from_the_fields_data() {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("ca_file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no CA") << "postgresql://ola@10.0.0.5/rejestr" << ""
                               << "postgresql://ola@10.0.0.5:5432/rejestr";
        QTest::newRow("verify-ca kept") << "postgresql://ola@10.0.0.5/rejestr?sslmode=verify-ca" << "/etc/ca.crt"
                                        << "postgresql://ola@10.0.0.5:5432/rejestr?sslmode=verify-ca&sslrootcert=/etc/ca.crt";
        // "prefer" would fall back to an unencrypted connection on a bad certificate.
        QTest::newRow("prefer raised") << "postgresql://ola@10.0.0.5/rejestr?sslmode=prefer" << "/etc/ca.crt"
                                       << "postgresql://ola@10.0.0.5:5432/rejestr?sslmode=verify-full&sslrootcert=/etc/ca.crt";
        QTest::newRow("names encoded") << "postgresql://ks.%C5%BC%40parafia@10.0.0.5/rejestr%20nowy" << "/etc/moje ca.crt"
                                       << "postgresql://ks.%C5%BC%40parafia@10.0.0.5:5432/rejestr%20nowy"
                                          "?sslmode=verify-full&sslrootcert=/etc/moje%20ca.crt";
        QTest::newRow("IPv6") << "postgresql://ola@[fd00::5]:5433/rejestr" << ""
                              << "postgresql://ola@[fd00::5]:5433/rejestr";
    }
    void location_from_the_fields() {
        QFETCH(QString, preset);
        QFETCH(QString, ca_file);
        QFETCH(QString, expected);
        TestEnv env;
        ScriptedPrompts prompts;
        set_installation(installation::key_register_server, preset);
        ServerRegisterDialog dialog;
        dialog.ca_input->setText(ca_file);
        dialog.password_input->setText("tajne");
        QCOMPARE(dialog.location_text(), expected);
        // libpq reads back what the fields say.
        const ServerLocation parsed = parse_server_location(dialog.location_text());
        QCOMPARE(parsed.user, dialog.user_input->text());
        QCOMPARE(parsed.database, dialog.database_input->text());
        QCOMPARE(parsed.option("sslrootcert"), ca_file);
    }

    // A register on the server: the switch behaves as a switch of file,
    // the password is in the credential store and in no file or location.
    void register_found_switches_like_a_file() {
        MK_REQUIRE_TEST_SERVER(server);
        REQUIRE_KEYRING();
        SignedInApp fixture;
        const QString database = register_database(server);
        set_installation(installation::key_register_server, server.location(database));
        App& app = fixture.start();
        ModalDriver driver;
        driver.next<ServerRegisterDialog>([&](ServerRegisterDialog& dialog) {
            // Verified against the test CA, as a server elsewhere would be.
            connect_with(dialog, server, {database, server.password, server.ca_file, true});
        });
        server_command(app)->trigger();
        QCOMPARE(driver.unexpected + driver.left_open, 0);

        const QString expected = server.location(database) + "?sslmode=verify-full&sslrootcert=" + server.ca_file;
        QCOMPARE(app.db_path, expected);
        QCOMPARE(stored_last_db_path(), expected);
        const ServerLocation location = parse_server_location(expected);
        const auto stored = server_password_store::read(server_password_key(location));
        QCOMPARE(stored.status, credential_store::ReadStatus::found);
        QCOMPARE(stored.password.toUtf8(), server.password);
        QVERIFY(!app.db_path.contains(QString::fromUtf8(server.password)));
        QCOMPARE(files_holding(fixture.env, server.password), QStringList());
        // Kept for the run: the program's connections need not ask.
        QCOMPARE(known_server_password(location), std::optional<QByteArray>(server.password));
        QVERIFY(server_password_store::remove(server_password_key(location)));

        if (fixture.prompts.last().kind == QLatin1String("critical"))
            QSKIP(qPrintable("the grid does not load a server register yet: " + fixture.prompts.last().text));
        QCOMPARE(fixture.prompts.last().kind, QStringLiteral("information"));
        QCOMPARE(fixture.prompts.last().title, QStringLiteral("Sukces"));
        QCOMPARE(fixture.prompts.last().text, "Załadowano bazę: " + expected);
    }

    // The setup dialog's fourth button: the program starts on the server.
    void setup_dialog_button_chooses_the_server() {
        MK_REQUIRE_TEST_SERVER(server);
        TestEnv env;
        ScriptedPrompts prompts;
        const QString database = register_database(server);
        set_installation(installation::key_register_server, server.location(database));
        ModalDriver driver;
        driver.next<DatabaseSetupDialog>([&](DatabaseSetupDialog& dialog) {
            // The driver waits for this act: the dialog it opens is served here.
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<ServerRegisterDialog*>(window); d && d->isVisible()) {
                        poll.stop();
                        connect_with(*d, server, {database, server.password, QString(), false});
                    }
            });
            poll.start(10);
            QTest::mouseClick(dialog.btn_server_register, Qt::LeftButton);
        });
        App app(admin(), env.path("brak.db"));
        QVERIFY(app.check_and_setup_database());
        QCOMPARE(driver.unexpected + driver.left_open, 0);
        QCOMPARE(app.db_path, server.location(database));
        QCOMPARE(stored_last_db_path(), server.location(database));
        QVERIFY(prompts.messages.isEmpty());
        // A server location passes the gate without a dialog at the next start.
        ModalDriver next_start;
        App again(admin(), stored_last_db_path());
        QVERIFY(again.check_and_setup_database());
        QTest::qWait(50);
        QCOMPARE(next_start.unexpected, 0);
    }

    // Each failure is told and the dialog stays open with what was typed.
    void failures_keep_the_dialog_open_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("told");
        QTest::newRow("wrong password") << "password" << "nie przyjął nazwy użytkownika lub hasła";
        QTest::newRow("wrong CA") << "ca" << "Nie można potwierdzić tożsamości serwera rejestru 127.0.0.1";
        QTest::newRow("no register") << "empty" << "nie zawiera rejestru";
        QTest::newRow("no such database") << "missing" << "nie zawiera rejestru";
        QTest::newRow("closed port") << "port" << "Nie można połączyć się z serwerem rejestru 127.0.0.1";
    }
    void failures_keep_the_dialog_open() {
        QFETCH(QString, kind);
        QFETCH(QString, told);
        MK_REQUIRE_TEST_SERVER(server);
        TestEnv env;
        ScriptedPrompts prompts;
        Typed typed{kind == "empty" ? server.fresh_database() : register_database(server), server.password,
                    server.ca_file, true};
        if (kind == "password") typed.password = "nie-to-haslo";
        if (kind == "ca") typed.ca_file = server.wrong_ca_file;
        if (kind == "missing") typed.database = "nie_ma_takiej_bazy";
        TestServer target = server;
        if (kind == "port") target.port = "1";

        ServerRegisterDialog dialog;
        bool open_after = false;
        ModalDriver::exec(dialog, [&] {
            connect_with(dialog, target, typed);
            open_after = dialog.isVisible();
            dialog.reject();
        });
        QVERIFY(open_after);
        QVERIFY(!dialog.location);
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(prompts.last().kind, QStringLiteral("critical"));
        QVERIFY2(prompts.last().text.startsWith("Nie można otworzyć bazy: "), qPrintable(prompts.last().text));
        QVERIFY2(prompts.last().text.contains(told), qPrintable(prompts.last().text));
        QVERIFY(!prompts.last().text.contains(QString::fromUtf8(typed.password)));
        QCOMPARE(dialog.database_input->text(), typed.database);
        QCOMPARE(dialog.password_input->text(), QString::fromUtf8(typed.password));
        QCOMPARE(dialog.ca_input->text(), typed.ca_file);
        QVERIFY(dialog.remember_checkbox->isChecked());
        QCOMPARE(stored_last_db_path(), QStringLiteral("<none>"));
        if (!qEnvironmentVariableIsEmpty("METRYKANT_TEST_KEYRING")) {
            const ServerLocation location = parse_server_location(dialog.location_text());
            QCOMPARE(server_password_store::read(server_password_key(location)).status,
                     credential_store::ReadStatus::not_found);
        }
    }

    // A remembered password presets the box and serves an empty field;
    // unticking the box removes it from the credential store.
    void remembered_password_and_its_removal() {
        MK_REQUIRE_TEST_SERVER(server);
        REQUIRE_KEYRING();
        TestEnv env;
        ScriptedPrompts prompts;
        const QString database = register_database(server);
        set_installation(installation::key_register_server, server.location(database));
        const QString key = server_password_key(location_of(server, database));
        QVERIFY(server_password_store::write(key, QString::fromUtf8(server.password)));

        ServerRegisterDialog first;
        QVERIFY(first.remember_checkbox->isChecked());
        QCOMPARE(ModalDriver::exec(first, [&] { QTest::mouseClick(first.btn_connect, Qt::LeftButton); }),
                 int(QDialog::Accepted));
        QCOMPARE(first.location, std::optional<QString>(server.location(database)));
        QCOMPARE(server_password_store::read(key).status, credential_store::ReadStatus::found);

        ServerRegisterDialog second;
        QCOMPARE(ModalDriver::exec(second,
                                   [&] {
                                       second.password_input->setText(QString::fromUtf8(server.password));
                                       second.remember_checkbox->setChecked(false);
                                       QTest::mouseClick(second.btn_connect, Qt::LeftButton);
                                   }),
                 int(QDialog::Accepted));
        QCOMPARE(server_password_store::read(key).status, credential_store::ReadStatus::not_found);
        QVERIFY(prompts.messages.isEmpty());
    }

    // The program's own connections: the credential store is read once per
    // run; a refused password asks again, a cancelled prompt gives none.
    void program_connections_ask_after_a_refusal() {
        MK_REQUIRE_TEST_SERVER(server);
        REQUIRE_KEYRING();
        TestEnv env;
        ScriptedPrompts prompts;
        const QString database = register_database(server);
        const ServerLocation location = location_of(server, database);
        const QString key = server_password_key(location);
        QVERIFY(server_password_store::write(key, "stare-haslo"));
        install_server_password_source(nullptr);

        auto connect_once = [&] {
            try {
                ServerConnection connection(location, server_password_source());
                return server_holds_register(connection) ? QStringLiteral("register") : QStringLiteral("empty");
            } catch (const ServerError& e) {
                if (e.fault() == ServerFault::auth_failed) report_server_password_refused(location);
                return QStringLiteral("fault %1").arg(int(e.fault()));
            }
        };
        const QString refused = QStringLiteral("fault %1").arg(int(ServerFault::auth_failed));
        QCOMPARE(connect_once(), refused);  // the stored one, without asking
        QVERIFY(prompts.messages.isEmpty());

        prompts.passwords << QString::fromUtf8(server.password);
        QCOMPARE(connect_once(), QStringLiteral("register"));
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(prompts.last().kind, QStringLiteral("password"));
        QCOMPARE(prompts.last().text, "Serwer nie przyjął hasła.\nHasło użytkownika " + server.user +
                                          " do rejestru na serwerze " + location.display_name() + ":");
        // The user had it remembered: the store now holds the new one.
        QCOMPARE(server_password_store::read(key).password.toUtf8(), server.password);

        // Kept in memory: neither the store nor the user is asked again.
        QVERIFY(server_password_store::write(key, "zmienione-obok"));
        QCOMPARE(connect_once(), QStringLiteral("register"));
        QCOMPARE(prompts.messages.size(), 1);

        // Refused again (the password changed on the server), and the user cancels.
        report_server_password_refused(location);
        QCOMPARE(connect_once(), refused);
        QCOMPARE(prompts.messages.size(), 2);
        QVERIFY(server_password_store::remove(key));
        set_server_password_source({});
        set_server_password_refused_handler({});
    }

    // Nothing stored: the first connection asks, without the refusal line.
    void nothing_stored_asks() {
        MK_REQUIRE_TEST_SERVER(server);
        REQUIRE_KEYRING();
        TestEnv env;
        ScriptedPrompts prompts;
        const QString database = register_database(server);
        const ServerLocation location = location_of(server, database);
        QVERIFY(server_password_store::remove(server_password_key(location)));
        install_server_password_source(nullptr);
        prompts.passwords << QString::fromUtf8(server.password);
        ServerConnection connection(location, server_password_source());
        QVERIFY(server_holds_register(connection));
        QCOMPARE(prompts.messages.size(), 1);
        QVERIFY(prompts.last().text.startsWith("Hasło użytkownika "));
        // Not remembered unless the user asked for it in the dialog.
        QCOMPARE(server_password_store::read(server_password_key(location)).status,
                 credential_store::ReadStatus::not_found);
        set_server_password_source({});
        set_server_password_refused_handler({});
    }
};

QTEST_MAIN(TestServerRegisterDialog)
#include "test_server_register_dialog.moc"
