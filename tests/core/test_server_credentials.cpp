#include "core/signin/credential_store.h"
#include "core/signin/installation.h"
#include "core/signin/server_password_store.h"
#include "support/core/signin_setup.h"
#include "support/core/test_env.h"

#include <QTest>

using namespace mk;
using namespace mk::test;

// The installation's register-server switch and the server passwords'
// entries in the system credential store.
class TestServerCredentials : public QObject {
    Q_OBJECT
private slots:
    void register_server_switch_data() {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QString>("offered");
        const QString plain = QStringLiteral("postgresql://ola@serwer.parafia:5432/rejestr?sslmode=verify-full");
        QTest::newRow("unset") << QVariant() << QString();
        QTest::newRow("location") << QVariant(plain) << plain;
        QTest::newRow("short scheme") << QVariant("postgres://ola@serwer/rejestr") << "postgres://ola@serwer/rejestr";
        QTest::newRow("spaces around") << QVariant("  " + plain + " ") << plain;
        QTest::newRow("a file path") << QVariant("/srv/rejestr/baza.db") << QString();
        QTest::newRow("another scheme") << QVariant("https://serwer/rejestr") << QString();
        QTest::newRow("password in the user part") << QVariant("postgresql://ola:tajne@serwer/rejestr") << QString();
        QTest::newRow("empty password in the user part") << QVariant("postgresql://ola:@serwer/rejestr") << QString();
        QTest::newRow("password option") << QVariant("postgresql://ola@serwer/rejestr?sslmode=require&password=tajne")
                                         << QString();
        QTest::newRow("encoded password option") << QVariant("postgresql://ola@serwer/rejestr?p%61ssword=tajne")
                                                 << QString();
        // A colon after the host is the port, not a password.
        QTest::newRow("colon in a query value") << QVariant("postgresql://ola@serwer/rejestr?sslrootcert=/a:b.crt")
                                                << "postgresql://ola@serwer/rejestr?sslrootcert=/a:b.crt";
    }
    void register_server_switch() {
        QFETCH(QVariant, setting);
        QFETCH(QString, offered);
        TestEnv env;
        if (setting.isValid()) set_installation(installation::key_register_server, setting);
        QCOMPARE(installation::register_server(), offered);
    }

    void register_ca_file() {
        TestEnv env;
        QCOMPARE(installation::register_ca_file(), QString());
        set_installation(installation::key_register_ca_file, "/etc/metrykant/rejestr-ca.crt");
        QCOMPARE(installation::register_ca_file(), QStringLiteral("/etc/metrykant/rejestr-ca.crt"));
    }

    void entry_keys() {
        QCOMPARE(server_password_store::entry_key("ola", "serwer.parafia", "6543", "rejestr"),
                 QStringLiteral("Rejestr/ola@serwer.parafia:6543/rejestr"));
        // libpq's defaults: port 5432, the database named after the user.
        QCOMPARE(server_password_store::entry_key("ola", "10.0.0.5", "", ""), QStringLiteral("Rejestr/ola@10.0.0.5:5432/ola"));
        QVERIFY(server_password_store::entry_key("ola", "serwer", "", "") != QLatin1String(credential_store::entry_key));
    }

    // The real Secret Service: a server password's entry is its own, apart
    // from the sign-in's and from another server's.
    void entries_apart_from_the_sign_in() {
        if (qEnvironmentVariableIsEmpty("METRYKANT_TEST_KEYRING"))
            QSKIP("needs the credential store that scripts/test starts (METRYKANT_TEST_KEYRING)");
        const QString key = server_password_store::entry_key("ola", "127.0.0.1", "5432", "rejestr");
        const QString other = server_password_store::entry_key("ola", "127.0.0.1", "5432", "inny");
        QVERIFY(credential_store::write_password("logowanie"));
        QVERIFY(server_password_store::remove(key));
        QCOMPARE(server_password_store::read(key).status, credential_store::ReadStatus::not_found);

        QVERIFY(server_password_store::write(key, QStringLiteral("zażółć hasło")));
        QVERIFY(server_password_store::write(other, "inne"));
        auto read = server_password_store::read(key);
        QCOMPARE(read.status, credential_store::ReadStatus::found);
        QCOMPARE(read.password, QStringLiteral("zażółć hasło"));
        QCOMPARE(credential_store::read_password().password, QStringLiteral("logowanie"));

        QVERIFY(server_password_store::write(key, "nowe"));  // overwritten, not added
        QCOMPARE(server_password_store::read(key).password, QStringLiteral("nowe"));

        QVERIFY(server_password_store::remove(key));
        QVERIFY(server_password_store::remove(key));  // gone already counts
        QCOMPARE(server_password_store::read(key).status, credential_store::ReadStatus::not_found);
        QCOMPARE(server_password_store::read(other).password, QStringLiteral("inne"));
        QCOMPARE(credential_store::read_password().password, QStringLiteral("logowanie"));

        QVERIFY(server_password_store::remove(other));
        QVERIFY(credential_store::delete_password());
    }
};

QTEST_GUILESS_MAIN(TestServerCredentials)
#include "test_server_credentials.moc"
