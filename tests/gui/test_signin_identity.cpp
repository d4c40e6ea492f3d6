// The identity-service client: configuration, administrative-client start,
// and both exchanges against local servers (plain and TLS) and the emulator.
#include "gui/app.h"
#include "core/signin/firebase_auth.h"
#include "core/signin/http_exchange.h"
#include "core/signin/installation.h"
#include "core/signin/service_account.h"
#include "support/core/capture_stdout.h"
#include "support/core/http_test_server.h"
#include "support/gui/signin_fixtures.h"
#include "support/core/test_env.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTest>

using namespace mk;
using namespace mk::test;

namespace {

using Kind = FirebaseAuth::Outcome::Kind;

bool run_openssl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok) qWarning("openssl %s: %s", qPrintable(args.join(' ')), p.readAllStandardError().constData());
    return ok;
}

// A test CA and server certificates signed by it, made in `dir`.
struct TestPki {
    QString dir;
    // ca.crt signs good (127.0.0.1) and other (another name); extra-ca.crt
    // signs extra (127.0.0.1).
    bool make() {
        return make_ca("ca") && make_ca("extra-ca") && make_server("good", "IP:127.0.0.1", "ca") &&
               make_server("other", "DNS:inny.example", "ca") && make_server("extra", "IP:127.0.0.1", "extra-ca");
    }
    bool make_ca(const char* name) {
        const QString base = dir + '/' + QLatin1String(name);
        return run_openssl(QStringList{"req", "-x509"} + ec() +
                           QStringList{"-keyout", base + ".key", "-out", base + ".crt", "-days", "2", "-subj",
                                       QStringLiteral("/CN=Metrykant Test %1").arg(QLatin1String(name)), "-addext",
                                       "basicConstraints=critical,CA:TRUE", "-addext",
                                       "keyUsage=critical,keyCertSign,cRLSign"});
    }
    bool make_server(const char* name, const char* san, const char* ca) {
        const QString base = dir + '/' + QLatin1String(name);
        const QString ca_base = dir + '/' + QLatin1String(ca);
        write_file(base + ".ext", QByteArray("subjectAltName=") + san + "\nextendedKeyUsage=serverAuth\n");
        return run_openssl(QStringList{"req"} + ec() +
                           QStringList{"-keyout", base + ".key", "-out", base + ".csr", "-subj", "/CN=metrykant-test"}) &&
               run_openssl({"x509", "-req", "-in", base + ".csr", "-CA", ca_base + ".crt", "-CAkey", ca_base + ".key",
                            "-CAcreateserial", "-out", base + ".crt", "-days", "2", "-extfile", base + ".ext"});
    }
    static QStringList ec() { return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"}; }
    QSslConfiguration server(const char* name) const {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        const QString base = dir + '/' + QLatin1String(name);
        tls.setLocalCertificate(QSslCertificate(read_file(base + ".crt")));
        tls.setPrivateKey(QSslKey(read_file(base + ".key"), QSsl::Ec));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        return tls;
    }
};

const QByteArray sign_in_ok = R"({"localId":"uid-1","idToken":"id-token","refreshToken":"refresh-token"})";

// A client of the service at `server`, its configuration lines swallowed.
std::unique_ptr<FirebaseAuth> client_of(const HttpTestServer& server) {
    set_installation(installation::key_identity_url, server.url(QString()).toString());
    write_firebase_config(QStringLiteral("k"));
    std::unique_ptr<FirebaseAuth> auth;
    capture_stdout([&] { auth = std::make_unique<FirebaseAuth>(); });
    return auth;
}

}  // namespace

class TestSigninIdentity : public QObject {
    Q_OBJECT
private slots:
    // --- configuration and the administrative client ---

    void configuration_lines_data() {
        QTest::addColumn<QByteArray>("file");  // empty: no file
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("api_key");
        const QString absent = QStringLiteral("Brak pliku firebase_config - używam domyślnej konfiguracji");
        QTest::newRow("absent") << QByteArray() << absent << FirebaseAuth::default_config().value("apiKey");
        QTest::newRow("loaded") << QByteArray(R"({"FIREBASE_CONFIG": {"apiKey": "k-1", "projectId": "p"},
            "SERVICE_ACCOUNT_PATH": "serviceAccountKey.json"})")
                                << QStringLiteral("Firebase config loaded successfully") << QStringLiteral("k-1");
        QTest::newRow("no FIREBASE_CONFIG") << QByteArray(R"({"SERVICE_ACCOUNT_PATH": "x"})") << absent
                                            << FirebaseAuth::default_config().value("apiKey");
        QTest::newRow("not JSON") << QByteArray("FIREBASE_CONFIG = {")
                                  << QStringLiteral("Błąd pliku firebase_config.json: niepoprawny JSON") << QString();
        QTest::newRow("section not an object") << QByteArray(R"({"FIREBASE_CONFIG": "k"})")
                                               << QStringLiteral("Błąd pliku firebase_config.json: FIREBASE_CONFIG nie jest obiektem")
                                               << QString();
    }
    void configuration_lines() {
        QFETCH(QByteArray, file);
        QFETCH(QString, line);
        QFETCH(QString, api_key);
        TestEnv env;
        if (!file.isEmpty()) write_file(QStringLiteral("firebase_config.json"), file);
        std::unique_ptr<FirebaseAuth> auth;
        const QStringList lines = capture_stdout([&] { auth = std::make_unique<FirebaseAuth>(); }).split('\n');
        QCOMPARE(lines.size(), 3);  // two lines and the final newline
        QVERIFY2(lines[0].startsWith(line), qPrintable(lines[0]));
        QCOMPARE(lines[1], QStringLiteral("Firebase Admin init failed (REST API will work): brak pliku serviceAccountKey.json"));
        QCOMPARE(auth->config.value("apiKey"), api_key);
        if (QTest::currentDataTag() == QByteArray("absent"))
            QCOMPARE(auth->config.keys(), QStringList({"apiKey", "appId", "authDomain", "messagingSenderId",
                                                       "projectId", "storageBucket"}));
    }

    void damaged_configuration_makes_exchanges_fail() {
        TestEnv env;
        write_file(QStringLiteral("firebase_config.json"), "{");
        HttpTestServer server;
        set_installation(installation::key_identity_url, server.url(QString()).toString());
        std::unique_ptr<FirebaseAuth> auth;
        capture_stdout([&] { auth = std::make_unique<FirebaseAuth>(); });
        const auto out = auth->sign_in_with_password(QStringLiteral("a@b.pl"), QStringLiteral("x"));
        QCOMPARE(out.kind, Kind::failure);
        QCOMPARE(out.text, QStringLiteral("konfiguracja usługi tożsamości nie zawiera klucza apiKey"));
        QCOMPARE(server.requests.size(), 0);
    }

    void service_account_key_data() {
        QTest::addColumn<QString>("json");  // %1: the PEM key
        QTest::addColumn<QString>("line");
        const QString ok = QStringLiteral("Firebase Admin SDK initialized");
        const QString failed = QStringLiteral("Firebase Admin init failed (REST API will work): ");
        QTest::newRow("valid") << R"({"type":"service_account","project_id":"demo-metrykant",
            "client_email":"admin@demo-metrykant.iam.gserviceaccount.com","private_key":"%1"})" << ok;
        QTest::newRow("wrong type") << R"({"type":"authorized_user","project_id":"p","client_email":"c","private_key":"%1"})"
                                    << failed + "plik serviceAccountKey.json nie jest kluczem konta usługi (type różny od \"service_account\")";
        QTest::newRow("no project") << R"({"type":"service_account","client_email":"c","private_key":"%1"})"
                                    << failed + "w pliku klucza brakuje pola project_id";
        QTest::newRow("no email") << R"({"type":"service_account","project_id":"p","private_key":"%1"})"
                                  << failed + "w pliku klucza brakuje pola client_email";
        QTest::newRow("bad key") << R"({"type":"service_account","project_id":"p","client_email":"c",
            "private_key":"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"})"
                                 << failed + "pole private_key nie zawiera poprawnego klucza prywatnego PEM";
        QTest::newRow("not JSON") << "type=service_account %1" << failed + "plik serviceAccountKey.json nie jest poprawnym plikiem JSON";
    }
    void service_account_key() {
        QFETCH(QString, json);
        QFETCH(QString, line);
        TestEnv env;
        QVERIFY(run_openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", env.path("k.pem")}));
        QString pem = QString::fromLatin1(read_file(env.path("k.pem")));
        const QString escaped = pem.replace('\n', QLatin1String("\\n"));
        write_file(env.path("serviceAccountKey.json"), QString(json).replace(QStringLiteral("%1"), escaped).toUtf8());
        const QString out = capture_stdout([] { FirebaseAuth auth; });
        QCOMPARE(out.section('\n', 1, 1), line);
        QVERIFY(!out.contains(QLatin1String("PRIVATE KEY")));
        QVERIFY(!out.contains(QLatin1String("MII")));
        if (line.endsWith(QLatin1String("initialized"))) {
            QVERIFY(ServiceAccount::default_instance());
            QCOMPARE(ServiceAccount::default_instance()->project_id(), QStringLiteral("demo-metrykant"));
        }
    }

    // --- the exchanges against a local server ---

    void request_format() {
        TestEnv env;
        HttpTestServer server;
        set_installation(installation::key_identity_url, server.url(QStringLiteral("/prefix/")).toString());
        write_firebase_config(QStringLiteral("klucz-API_1"));
        std::unique_ptr<FirebaseAuth> auth;
        capture_stdout([&] { auth = std::make_unique<FirebaseAuth>(); });

        server.answer(200, sign_in_ok);
        const auto in = auth->sign_in_with_password(QStringLiteral("ks@parafia.pl"), QStringLiteral(" Hasło\"1 "));
        QCOMPARE(in.kind, Kind::success);
        QCOMPARE(in.local_id, QStringLiteral("uid-1"));
        QCOMPARE(in.id_token, QStringLiteral("id-token"));
        QCOMPARE(in.refresh_token, QStringLiteral("refresh-token"));

        server.answer(200, R"({"email":"ks@parafia.pl"})");
        QCOMPARE(auth->send_password_reset(QStringLiteral("ks@parafia.pl")).kind, Kind::success);

        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(server.requests[0].method, QByteArray("POST"));
        QCOMPARE(server.requests[0].target, QByteArray("/prefix/v1/accounts:signInWithPassword?key=klucz-API_1"));
        QCOMPARE(server.requests[0].body,
                 QStringLiteral("{\"email\":\"ks@parafia.pl\",\"password\":\" Hasło\\\"1 \",\"returnSecureToken\":true}").toUtf8());
        QCOMPARE(server.requests[1].target, QByteArray("/prefix/v1/accounts:sendOobCode?key=klucz-API_1"));
        QCOMPARE(server.requests[1].body, QByteArray(R"({"requestType":"PASSWORD_RESET","email":"ks@parafia.pl"})"));
        QVERIFY(server.requests[0].header_lines.contains("Content-Type: application/json"));
    }

    void answers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("400 with error") << 400 << QByteArray(R"({"error":{"code":400,"message":"INVALID_PASSWORD"}})")
                                        << int(Kind::service_error) << "INVALID_PASSWORD";
        QTest::newRow("200 with error") << 200 << QByteArray(R"({"error":{"message":"USER_DISABLED"},"localId":"x"})")
                                        << int(Kind::service_error) << "USER_DISABLED";
        QTest::newRow("HTML from a proxy") << 502 << QByteArray("<html><body>Bad Gateway</body></html>")
                                           << int(Kind::failure) << "odpowiedź usługi nie jest poprawnym obiektem JSON (HTTP 502)";
        QTest::newRow("200 not JSON") << 200 << QByteArray("OK") << int(Kind::failure)
                                      << "odpowiedź usługi nie jest poprawnym obiektem JSON (HTTP 200)";
        QTest::newRow("JSON array") << 200 << QByteArray("[]") << int(Kind::failure)
                                    << "odpowiedź usługi nie jest poprawnym obiektem JSON (HTTP 200)";
        QTest::newRow("error without message") << 400 << QByteArray(R"({"error":{"code":400}})") << int(Kind::failure)
                                               << "odpowiedź usługi zgłasza błąd bez kodu (HTTP 400)";
        QTest::newRow("no refreshToken") << 200 << QByteArray(R"({"localId":"u","idToken":"t"})") << int(Kind::failure)
                                         << "w odpowiedzi usługi brakuje pola refreshToken";
        QTest::newRow("success") << 200 << sign_in_ok << int(Kind::success) << "";
    }
    void answers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, text);
        TestEnv env;
        HttpTestServer server;
        server.answer(status, body, body.startsWith('<') ? "text/html" : "application/json");
        set_installation(installation::key_identity_url, server.url(QString()).toString());
        write_firebase_config(QStringLiteral("k"));
        std::unique_ptr<FirebaseAuth> auth;
        capture_stdout([&] { auth = std::make_unique<FirebaseAuth>(); });
        const auto out = auth->sign_in_with_password(QStringLiteral("a@b.pl"), QStringLiteral("x"));
        QCOMPARE(int(out.kind), kind);
        QCOMPARE(out.text, text);
    }

    void silent_service_times_out() {
        TestEnv env;
        HttpTestServer server;
        server.silent = true;
        set_installation(installation::key_identity_url, server.url(QString()).toString());
        set_installation(installation::key_identity_timeout_ms, 800);
        write_firebase_config(QStringLiteral("k"));
        std::unique_ptr<FirebaseAuth> auth;
        capture_stdout([&] { auth = std::make_unique<FirebaseAuth>(); });
        QElapsedTimer clock;
        clock.start();
        const auto out = auth->send_password_reset(QStringLiteral("a@b.pl"));
        QVERIFY(clock.elapsed() >= 700 && clock.elapsed() < 5000);
        QCOMPARE(out.kind, Kind::failure);
        QCOMPARE(out.text, QStringLiteral("serwer 127.0.0.1 nie odpowiedział w wyznaczonym czasie (0.8 s)"));
        QCOMPARE(server.requests.size(), 1);
    }

    void unreachable_or_forbidden_service() {
        TestEnv env;
        write_file(QStringLiteral("firebase_config.json"), R"({"FIREBASE_CONFIG": {"apiKey": "k"}})");
        std::unique_ptr<FirebaseAuth> auth;
        capture_stdout([&] { auth = std::make_unique<FirebaseAuth>(); });
        quint16 closed_port = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            closed_port = probe.serverPort();
        }
        set_installation(installation::key_identity_url, QStringLiteral("http://127.0.0.1:%1").arg(closed_port));
        auto out = auth->sign_in_with_password(QStringLiteral("a@b.pl"), QStringLiteral("x"));
        QCOMPARE(out.kind, Kind::failure);
        QCOMPARE(out.text, QStringLiteral("serwer 127.0.0.1 odrzucił połączenie"));

        set_installation(installation::key_identity_url, QStringLiteral("http://identitytoolkit.googleapis.com"));
        out = auth->sign_in_with_password(QStringLiteral("a@b.pl"), QStringLiteral("x"));
        QCOMPARE(out.kind, Kind::failure);
        QVERIFY2(out.text.startsWith(QStringLiteral("niedozwolony adres usługi tożsamości")), qPrintable(out.text));
    }

    void allowed_urls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://identitytoolkit.googleapis.com" << true;
        QTest::newRow("https loopback") << "https://127.0.0.1:8443/" << true;
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:9099" << true;
        QTest::newRow("http localhost") << "http://localhost:9099/x" << true;
        QTest::newRow("http 127.0.0.2") << "http://127.0.0.2/" << true;
        QTest::newRow("http ::1") << "http://[::1]:9099" << true;
        QTest::newRow("http public") << "http://identitytoolkit.googleapis.com" << false;
        QTest::newRow("http private") << "http://192.168.1.10/" << false;
        QTest::newRow("http localhost lookalike") << "http://localhost.example.com/" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("no host") << "https:///x" << false;
    }
    void allowed_urls() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(installation::is_allowed_url(QUrl(url)), allowed);
    }

    // --- TLS: certificates are verified ---

    void tls_certificates_are_verified() {
        TestEnv env;
        TestPki pki{env.path()};
        QVERIFY(pki.make());
        QSslConfiguration good = pki.server("good");
        QSslConfiguration other = pki.server("other");
        HttpTestServer trusted_name(&good);
        HttpTestServer wrong_name(&other);
        trusted_name.answer(200, sign_in_ok);
        wrong_name.answer(200, sign_in_ok);
        write_firebase_config(QStringLiteral("k"));
        std::unique_ptr<FirebaseAuth> auth;
        capture_stdout([&] { auth = std::make_unique<FirebaseAuth>(); });
        App app(UserData{}, QStringLiteral("baza.db"));

        // Signed by a CA nobody trusts: refused.
        set_installation(installation::key_identity_url, trusted_name.url(QString()).toString());
        set_installation(installation::key_probe_url, trusted_name.url().toString());
        auto out = auth->sign_in_with_password(QStringLiteral("a@b.pl"), QStringLiteral("x"));
        QCOMPARE(out.kind, Kind::failure);
        QVERIFY2(out.text.startsWith(QStringLiteral("nie udało się nawiązać bezpiecznego połączenia z 127.0.0.1")),
                 qPrintable(out.text));
        QVERIFY(!app.check_internet_connection());
        QCOMPARE(trusted_name.requests.size(), 0);

        // The installation trusts the CA: accepted.
        set_installation(installation::key_ca_file, env.path("ca.crt"));
        out = auth->sign_in_with_password(QStringLiteral("a@b.pl"), QStringLiteral("x"));
        QVERIFY2(out.kind == Kind::success, qPrintable(out.text));
        QVERIFY(app.check_internet_connection());

        // Trusted CA, but the certificate names another host: refused.
        set_installation(installation::key_identity_url, wrong_name.url(QString()).toString());
        out = auth->sign_in_with_password(QStringLiteral("a@b.pl"), QStringLiteral("x"));
        QCOMPARE(out.kind, Kind::failure);
        QCOMPARE(wrong_name.requests.size(), 0);
    }

    // --- the system's authorities and the installation's extra ones ---

    void extra_cas_add_to_the_system_store() {
        TestEnv env;
        TestPki pki{env.path()};
        QVERIFY(pki.make());
        // A private store stands in for the system's, named as OpenSSL names it.
        const QByteArray saved = qgetenv("SSL_CERT_FILE");
        qputenv("SSL_CERT_FILE", env.path("ca.crt").toLocal8Bit());
        const auto restore = qScopeGuard([&] {
            if (saved.isNull())
                qunsetenv("SSL_CERT_FILE");
            else
                qputenv("SSL_CERT_FILE", saved);
        });
        QSslConfiguration system_signed = pki.server("good");
        QSslConfiguration extra_signed = pki.server("extra");
        HttpTestServer by_system(&system_signed);
        HttpTestServer by_extra(&extra_signed);
        by_system.answer(200, sign_in_ok);
        by_extra.answer(200, sign_in_ok);
        App app(UserData{}, QStringLiteral("baza.db"));

        // Whether the sign-in exchange and the probe reach the server.
        const auto reached = [&](HttpTestServer& server) {
            const auto auth = client_of(server);
            set_installation(installation::key_probe_url, server.url().toString());
            const auto out = auth->sign_in_with_password(QStringLiteral("a@b.pl"), QStringLiteral("x"));
            return std::pair{out.kind == Kind::success, app.check_internet_connection()};
        };
        QCOMPARE(reached(by_system), std::pair(true, true));
        QCOMPARE(reached(by_extra), std::pair(false, false));

        set_installation(installation::key_ca_file, env.path("extra-ca.crt"));
        QCOMPARE(reached(by_system), std::pair(true, true));
        QCOMPARE(reached(by_extra), std::pair(true, true));
    }

    // --- hostile answers ---

    void exchanges_never_follow_redirects_data() {
        QTest::addColumn<int>("status");
        for (const int status : {301, 302, 303, 307, 308})
            QTest::addRow("%d", status) << status;
    }
    void exchanges_never_follow_redirects() {
        QFETCH(int, status);
        TestEnv env;
        HttpTestServer elsewhere;
        elsewhere.answer(200, sign_in_ok);
        HttpTestServer redirecting;
        // Even a body that reads as success does not count.
        redirecting.answer(status, sign_in_ok);
        redirecting.extra_headers =
            "Location: " + elsewhere.url(QStringLiteral("/v1/accounts:signInWithPassword?key=k")).toEncoded() + "\r\n";
        const auto auth = client_of(redirecting);
        const QString text = QStringLiteral("serwer 127.0.0.1 odesłał pod inny adres (HTTP %1); przekierowanie nie "
                                            "zostało wykonane, dane nie zostały wysłane dalej")
                                 .arg(status);

        const auto in = auth->sign_in_with_password(QStringLiteral("a@b.pl"), QStringLiteral("tajne"));
        QCOMPARE(in.kind, Kind::failure);
        QCOMPARE(in.text, text);
        QVERIFY(in.id_token.isEmpty());
        const auto reset = auth->send_password_reset(QStringLiteral("a@b.pl"));
        QCOMPARE(reset.kind, Kind::failure);
        QCOMPARE(reset.text, text);
        QCOMPARE(redirecting.requests.size(), 2);
        QCOMPARE(elsewhere.requests.size(), 0);
    }

    void hostile_answers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("trickle_ms");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QString>("failure");  // empty: success
        const QString too_large = QStringLiteral("odpowiedź serwera 127.0.0.1 jest za duża (ponad 1 MiB)");
        const QByteArray padded = sign_in_ok + QByteArray(max_answer_bytes - sign_in_ok.size(), ' ');
        // Each byte well inside the limit, the whole far beyond it.
        QTest::newRow("trickle") << sign_in_ok << 100 << false
                                 << "serwer 127.0.0.1 nie przesłał całej odpowiedzi w wyznaczonym czasie (1 s)";
        QTest::newRow("1 MiB") << padded << 0 << false << "";
        QTest::newRow("1 MiB chunked") << padded << 0 << true << "";
        QTest::newRow("1 MiB and a byte") << padded + ' ' << 0 << false << too_large;
        QTest::newRow("1 MiB and a byte, chunked") << padded + ' ' << 0 << true << too_large;
        QTest::newRow("8 MiB, chunked") << QByteArray(8 * 1024 * 1024, ' ') << 0 << true << too_large;
    }
    void hostile_answers() {
        QFETCH(QByteArray, body);
        QFETCH(int, trickle_ms);
        QFETCH(bool, chunked);
        QFETCH(QString, failure);
        TestEnv env;
        HttpTestServer server;
        server.answer(200, body);
        server.trickle_ms = trickle_ms;
        server.chunked = chunked;
        set_installation(installation::key_identity_timeout_ms, 1000);
        const auto auth = client_of(server);
        QElapsedTimer clock;
        clock.start();
        const auto out = auth->sign_in_with_password(QStringLiteral("a@b.pl"), QStringLiteral("x"));
        const qint64 took = clock.elapsed();
        QCOMPARE(out.kind, failure.isEmpty() ? Kind::success : Kind::failure);
        QCOMPARE(out.text, failure);
        if (trickle_ms) QVERIFY2(took >= 1000 && took < 2500, qPrintable(QString::number(took)));
    }
};

QTEST_MAIN(TestSigninIdentity)
#include "test_signin_identity.moc"
