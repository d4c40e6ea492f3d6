// Remembered sign-in data against the real credential store (the session's
// Secret Service, an unlocked gnome-keyring under scripts/test).
#include "core/signin/credential_store.h"
#include "gui/local_login_dialog.h"
#include "gui/online_login_dialog.h"
#include "support/core/http_test_server.h"
#include "support/gui/signin_fixtures.h"
#include "support/core/test_env.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace mk;
using namespace mk::test;

namespace {

// The non-ASCII letter and the inner space make the later comparisons cover a password that must
// survive the store byte for byte.
const QString offline_password = QStringLiteral("Hasło Offline");

// A copy of what a dialog displayed, taken so that it can be compared after the dialog itself is
// gone.
struct Opened {
    QString name, password;
    bool ticked;
};

// The dialog is constructed but not executed, so whatever it shows was restored by its constructor
// from the settings and the credential store. It is destroyed on return, and the next call
// therefore reads both sources afresh.
template <class Dialog>
Opened open_dialog() {
    Dialog dialog;
    QLineEdit* name = nullptr;
    // The two dialogs name their first input differently. The branch must be chosen at compile
    // time: with a plain if, both would be instantiated and the missing member would not compile.
    if constexpr (std::is_same_v<Dialog, LocalLoginDialog>)
        name = dialog.username_input;
    else
        name = dialog.email_input;
    return {name->text(), dialog.password_input->text(), dialog.remember_checkbox->isChecked()};
}

// Callers must look at the returned flag first, because the value is overwritten even when no
// entry was found.
bool stored_password(QString* value = nullptr) {
    const auto read = credential_store::read_password();
    if (value) *value = read.password;
    return read.status == credential_store::ReadStatus::found;
}

}  // namespace

// Qt Test runs the private slots in order of declaration, with init() before and cleanup() after
// each test. The two sign-in helpers stay outside that section so that they are not taken for
// tests.
class TestSigninRemembered : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<HttpTestServer> identity;

    // A remembered or forgotten offline sign-in with the given name.
    void sign_in_offline(const QString& typed_name, bool remember) {
        LocalLoginDialog dialog;
        const int result = ModalDriver::exec(dialog, [&] {
            dialog.username_input->setText(typed_name);
            dialog.password_input->setText(offline_password);
            dialog.remember_checkbox->setChecked(remember);
            QTest::mouseClick(dialog.login_btn, Qt::LeftButton);
        });
        // A failing QCOMPARE here is recorded but by default returns from this helper alone, so
        // the calling test still runs on to its own checks.
        QCOMPARE(result, int(QDialog::Accepted));
    }

    // init() sets up a success answer on the local identity server, so the password given here
    // matters for what is remembered, not for whether sign-in works.
    void sign_in_online(const QString& typed_email, const QString& password, bool remember) {
        OnlineLoginDialog dialog;
        const int result = ModalDriver::exec(dialog, [&] {
            dialog.email_input->setText(typed_email);
            dialog.password_input->setText(password);
            dialog.remember_checkbox->setChecked(remember);
            QTest::mouseClick(dialog.login_btn, Qt::LeftButton);
        });
        QCOMPARE(result, int(QDialog::Accepted));
    }

private slots:
    void initTestCase() {
        // Skipping here skips all tests of the class. That matters because init() deletes the
        // password entry, which must not happen in a keyring that was not started for the tests.
        if (qEnvironmentVariableIsEmpty("METRYKANT_TEST_KEYRING"))
            QSKIP("needs the credential store that scripts/test starts (METRYKANT_TEST_KEYRING)");
        QVERIFY2(credential_store::delete_password(), "the credential store does not answer");
    }

    void init() {
        env = std::make_unique<TestEnv>();
        // The entry lives in the keyring, so a new TestEnv does not clear it. Deleting must also
        // report success when there is no entry, as is the case right after initTestCase().
        QVERIFY(credential_store::delete_password());
        provision_offline_account(QStringLiteral("sekretariat"), offline_password);
        identity = std::make_unique<HttpTestServer>();
        identity->answer(200, R"({"localId":"u-1","idToken":"id-tok","refreshToken":"ref-tok"})");
        // The address is known only once the server exists, so the setting follows its creation
        // and precedes any dialog.
        set_installation(installation::key_identity_url, identity->url(QString()).toString());
        write_firebase_config(QStringLiteral("test-key"));
    }
    void cleanup() {
        identity.reset();
        env.reset();
        // The result is ignored, since init() deletes again and checks it before the next test.
        credential_store::delete_password();
    }

    void nothing_stored() {
        const Opened offline = open_dialog<LocalLoginDialog>();
        QCOMPARE(offline.name, QString());
        QCOMPARE(offline.password, QString());
        QVERIFY(!offline.ticked);
        const Opened online = open_dialog<OnlineLoginDialog>();
        QCOMPARE(online.name, QString());
        QCOMPARE(online.password, QString());
        QVERIFY(!online.ticked);
    }

    void name_without_remember_restores_only_the_name() {
        // A password is deliberately present in the store, so the empty field below shows that the
        // remember flag holds it back, not that there was nothing to read.
        QVERIFY(credential_store::write_password(QStringLiteral("ukryte")));
        login_settings().setValue("username", "sekretariat");
        login_settings().setValue("remember", false);
        const Opened opened = open_dialog<LocalLoginDialog>();
        QCOMPARE(opened.name, QStringLiteral("sekretariat"));
        QCOMPARE(opened.password, QString());
        QVERIFY(!opened.ticked);
    }

    void remember_without_password_leaves_box_unticked() {
        login_settings().setValue("email", "ksiadz@parafia.pl");
        // The flag alone is not enough: init() has emptied the store, and the box is expected to
        // be ticked only when a password could be restored with it.
        login_settings().setValue("remember", true);
        const Opened opened = open_dialog<OnlineLoginDialog>();
        QCOMPARE(opened.name, QStringLiteral("ksiadz@parafia.pl"));
        QCOMPARE(opened.password, QString());
        QVERIFY(!opened.ticked);
    }

    void password_entry_is_shared_between_dialogs() {
        // The account is provisioned as "sekretariat", so being accepted with blanks around the
        // name shows that sign-in ignores them, while the settings must keep them.
        sign_in_offline(QStringLiteral("  sekretariat "), true);
        QString kept;
        QVERIFY(stored_password(&kept));
        QCOMPARE(kept, offline_password);
        QCOMPARE(login_settings().value("username").toString(), QStringLiteral("  sekretariat "));
        // The password belongs in the credential store and must not be left in the settings as
        // well.
        QVERIFY(!login_settings().contains("password"));

        // Blanks typed around the name come back as typed.
        const Opened offline = open_dialog<LocalLoginDialog>();
        QCOMPARE(offline.name, QStringLiteral("  sekretariat "));
        QCOMPARE(offline.password, offline_password);
        QVERIFY(offline.ticked);

        // Each dialog has its own name key, "username" or "email", but the remember flag and the
        // password entry are common. The online dialog therefore shows no name, yet the offline
        // password and a ticked box.
        const Opened online = open_dialog<OnlineLoginDialog>();
        QCOMPARE(online.name, QString());
        QCOMPARE(online.password, offline_password);
        QVERIFY(online.ticked);

        // An unticked online sign-in forgets its own name and the shared
        // password, not the offline name.
        login_settings().setValue("email", "stary@parafia.pl");
        // An older address was stored just before, so its absence below proves a removal rather
        // than a value that was never written.
        sign_in_online(QStringLiteral("ksiadz@parafia.pl"), QStringLiteral("inne"), false);
        QVERIFY(!login_settings().contains("email"));
        QCOMPARE(login_settings().value("remember").toBool(), false);
        QVERIFY(!stored_password());
        const Opened after = open_dialog<LocalLoginDialog>();
        QCOMPARE(after.name, QStringLiteral("  sekretariat "));
        QCOMPARE(after.password, QString());
        QVERIFY(!after.ticked);
    }

    void remembered_online_sign_in_keeps_blanks_in_email() {
        // The typed address has two readers: the request must carry it trimmed, while the settings
        // and the reopened dialog keep the blanks.
        sign_in_online(QStringLiteral(" ksiadz@parafia.pl "), QStringLiteral("Online 1"), true);
        // The count is checked first because the next line indexes the list.
        QCOMPARE(identity->requests.size(), 1);
        QVERIFY(identity->requests[0].body.contains("\"email\":\"ksiadz@parafia.pl\""));
        QCOMPARE(login_settings().value("email").toString(), QStringLiteral(" ksiadz@parafia.pl "));
        QCOMPARE(login_settings().value("remember").toBool(), true);
        const Opened online = open_dialog<OnlineLoginDialog>();
        QCOMPARE(online.name, QStringLiteral(" ksiadz@parafia.pl "));
        QCOMPARE(online.password, QStringLiteral("Online 1"));
        QVERIFY(online.ticked);
    }

    void failed_attempt_changes_nothing() {
        login_settings().setValue("username", "ktoś");
        login_settings().setValue("remember", true);
        QVERIFY(credential_store::write_password(QStringLiteral("stare")));
        LocalLoginDialog dialog;
        // Signing in with the box unticked would forget the stored data, so this attempt would do
        // visible damage if the dialog applied the choice before the password was accepted.
        ModalDriver::exec(dialog, [&] {
            dialog.username_input->setText(QStringLiteral("sekretariat"));
            dialog.password_input->setText(QStringLiteral("złe"));
            dialog.remember_checkbox->setChecked(false);
            QTest::mouseClick(dialog.login_btn, Qt::LeftButton);
            // The wrong password leaves the dialog open, and Escape is what ends its modal loop.
            QTest::keyClick(dialog.password_input, Qt::Key_Escape);
        });
        QCOMPARE(login_settings().value("username").toString(), QStringLiteral("ktoś"));
        QString kept;
        QVERIFY(stored_password(&kept));
        QCOMPARE(kept, QStringLiteral("stare"));
    }

    void old_password_key_moves_into_the_store() {
        login_settings().setValue("username", "sekretariat");
        // Here the password sits in the settings under its old key. Merely opening a dialog must
        // show it, write it to the store and remove the key.
        login_settings().setValue("password", "z pliku");
        login_settings().setValue("remember", true);
        const Opened opened = open_dialog<LocalLoginDialog>();
        QCOMPARE(opened.name, QStringLiteral("sekretariat"));
        QCOMPARE(opened.password, QStringLiteral("z pliku"));
        QVERIFY(opened.ticked);
        QVERIFY(!login_settings().contains("password"));
        QString kept;
        QVERIFY(stored_password(&kept));
        QCOMPARE(kept, QStringLiteral("z pliku"));
        // The other dialog now finds it in the store.
        const Opened online = open_dialog<OnlineLoginDialog>();
        QCOMPARE(online.password, QStringLiteral("z pliku"));
        QVERIFY(online.ticked);
    }

    void old_password_key_replaces_the_entry_and_follows_remember() {
        // Both places hold a password, and the one from the settings must win: "w magazynie" is
        // replaced by "z pliku". The move happens even with remember off, but then the dialog
        // neither shows the password nor ticks the box.
        QVERIFY(credential_store::write_password(QStringLiteral("w magazynie")));
        login_settings().setValue("password", "z pliku");
        login_settings().setValue("remember", false);
        const Opened opened = open_dialog<OnlineLoginDialog>();
        QCOMPARE(opened.password, QString());
        QVERIFY(!opened.ticked);
        QVERIFY(!login_settings().contains("password"));
        QString kept;
        QVERIFY(stored_password(&kept));
        QCOMPARE(kept, QStringLiteral("z pliku"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSigninRemembered)
#include "test_signin_remembered.moc"
