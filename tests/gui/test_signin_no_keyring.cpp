// Remembered sign-in data when no credential store answers: no password is
// remembered, and sign-in still works.
#include "core/signin/credential_store.h"
#include "gui/local_login_dialog.h"
#include "support/gui/signin_fixtures.h"
#include "support/core/test_env.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace mk;
using namespace mk::test;

class TestSigninNoKeyring : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this once, before the first test slot, so the address is already in place when
    // a test first reaches the store.
    void initTestCase() {
        // A session bus that is not there: the store cannot be reached.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/metrykant-test-bus");
    }

    void store_reports_failure_without_hanging() {
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(credential_store::read_password().status, credential_store::ReadStatus::failed);
        QVERIFY(!credential_store::write_password(QStringLiteral("x")));
        QVERIFY(!credential_store::delete_password());
        // Three store calls were timed together, so the bound grants one time_out_ms to each of
        // them.
        QVERIFY(clock.elapsed() < 3 * credential_store::time_out_ms);
    }

    // With the store failing, the dialog takes the password from the plain settings key and must
    // leave that key in place. Removing it here would lose the saved password, because it could
    // not be moved to the store.
    void old_key_serves_this_load_and_stays() {
        TestEnv env;
        login_settings().setValue("username", "sekretariat");
        login_settings().setValue("password", "z pliku");
        login_settings().setValue("remember", true);
        LocalLoginDialog dialog;
        QCOMPARE(dialog.username_input->text(), QStringLiteral("sekretariat"));
        QCOMPARE(dialog.password_input->text(), QStringLiteral("z pliku"));
        QVERIFY(dialog.remember_checkbox->isChecked());
        QCOMPARE(login_settings().value("password").toString(), QStringLiteral("z pliku"));
    }

    void remembered_sign_in_completes_and_stores_no_password() {
        TestEnv env;
        provision_offline_account(QStringLiteral("sekretariat"), QStringLiteral("tajne"));
        {
            // The inner scope destroys this dialog before the second one is built, so the second
            // has to work from what was saved.
            LocalLoginDialog dialog;
            const int result = ModalDriver::exec(dialog, [&] {
                dialog.username_input->setText(QStringLiteral("sekretariat"));
                dialog.password_input->setText(QStringLiteral("tajne"));
                dialog.remember_checkbox->setChecked(true);
                QTest::mouseClick(dialog.login_btn, Qt::LeftButton);
            });
            QCOMPARE(result, int(QDialog::Accepted));
        }
        QCOMPARE(login_settings().value("username").toString(), QStringLiteral("sekretariat"));
        // The wish to remember is saved although the password is not. The second dialog therefore
        // cannot tick its box from this value alone: the missing password is what differs from the
        // test above, where the box comes up ticked.
        QCOMPARE(login_settings().value("remember").toBool(), true);
        QVERIFY(!login_settings().contains("password"));
        // Next time: the name, but no password and the box unticked.
        LocalLoginDialog dialog;
        QCOMPARE(dialog.username_input->text(), QStringLiteral("sekretariat"));
        QCOMPARE(dialog.password_input->text(), QString());
        QVERIFY(!dialog.remember_checkbox->isChecked());
    }
};

QTEST_MAIN(TestSigninNoKeyring)
#include "test_signin_no_keyring.moc"
