#include "core/records/record_columns.h"
#include "core/store/database.h"
#include "core/store/integer_affinity.h"
#include "core/store/safety_copy.h"
#include "core/store/schema.h"
#include "core/store/server_connection.h"
#include "core/store/server_copy.h"
#include "core/store/server_location.h"
#include "core/store/server_schema.h"
#include "sample_register.h"
#include "support/core/capture_stdout.h"
#include "support/core/test_env.h"
#include "support/core/test_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace mk;
using namespace mk::test;

namespace {

// What SQLite itself stores for a text bound to an INTEGER column.
DbValue sqlite_stores(sqlite3* db, const QByteArray& text) {
    sqlite3_exec(db, "DELETE FROM t", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?)", -1, &insert, nullptr);
    sqlite3_bind_text(insert, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_finalize(insert);
    Statement q(db, "SELECT v FROM t");
    q.step();
    return q.value(0);
}

QString shown(const DbValue& v) {
    if (std::holds_alternative<std::monostate>(v)) return QStringLiteral("NULL");
    if (const auto* i = std::get_if<qint64>(&v)) return QStringLiteral("int %1").arg(*i);
    if (const auto* d = std::get_if<double>(&v)) return QStringLiteral("real %1").arg(*d, 0, 'g', 17);
    return QStringLiteral("text '%1'").arg(std::get<QString>(v));
}

// Equal as stored: same type, same text, and for reals the same bits.
bool same_value(const DbValue& a, const DbValue& b) {
    if (a.index() != b.index()) return false;
    if (const auto* d = std::get_if<double>(&a)) return std::memcmp(d, &std::get<double>(b), sizeof(double)) == 0;
    return a == b;
}

// Every cell of a register file with its SQLite type, the settings and the
// id counter, for comparing two files exactly.
QStringList dump_register(const QString& path) {
    QStringList out;
    Database db(path);
    auto rows = db.prepare("SELECT * FROM rekordy ORDER BY id");
    while (rows.step()) {
        QStringList cells;
        for (int c = 0; c < rows.column_count(); ++c) {
            const DbValue v = rows.value(c);
            if (const auto* d = std::get_if<double>(&v)) cells << QStringLiteral("real %1").arg(*d, 0, 'a');
            else cells << shown(v);
        }
        out << cells.join(QLatin1Char('|'));
    }
    auto settings = db.prepare("SELECT key, value FROM settings ORDER BY key");
    while (settings.step()) out << QStringLiteral("setting %1 = %2").arg(shown(settings.value(0)), shown(settings.value(1)));
    auto seq = db.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'rekordy'");
    out << (seq.step() ? QStringLiteral("seq %1").arg(seq.int64(0)) : QStringLiteral("no seq"));
    return out;
}

void insert_entry(Database& db, const std::vector<DbValue>& fields) {
    QStringList marks;
    for (size_t i = 0; i < fields.size(); ++i) marks << QStringLiteral("?");
    QStringList names;
    for (size_t i = 0; i < fields.size(); ++i) names << QString::fromLatin1(register_columns[i + 1]);
    const QByteArray sql =
        QStringLiteral("INSERT INTO rekordy (%1) VALUES (%2)").arg(names.join(", "), marks.join(", ")).toUtf8();
    auto q = db.prepare(sql.constData());
    for (size_t i = 0; i < fields.size(); ++i) q.bind(int(i + 1), fields[i]);
    q.run();
}

// A register with the sample entries and the values that are hardest to
// keep exactly: empty text beside no value, control characters, reals that
// are not finite, every spouse-id type, and a deleted highest id.
void make_edge_register(const QString& path) {
    generate_sample_register(path, 120, 7);
    Database db(path);
    db.begin();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<DbValue> empty(26, DbValue(QString()));
    empty[25] = DbValue();
    insert_entry(db, empty);
    insert_entry(db, {QString("Bez"), QString("Danych"), DbValue(), DbValue(), DbValue(), DbValue(), DbValue(),
                      DbValue(), DbValue(), DbValue(), DbValue(), DbValue(), DbValue(), DbValue(), DbValue(),
                      DbValue(), DbValue(), DbValue(), DbValue(), DbValue(), DbValue(), DbValue(), DbValue(),
                      DbValue(), DbValue(), inf});
    insert_entry(db, {QString("Minus"), QString("Nieskończoność"), QString("\t"), QString("a\nb"),
                      QString("c\r\nd"), QString("back\\slash \\N"), QString("\"cudzysłów\" i 'apostrof'"),
                      QString::fromUtf8("Żółć 🙂 ę"), QString("  spacje  "), QString(";,|"), QString("\\."),
                      QString("NULL"), QString(), QString(), QString(), QString(), QString(), QString(),
                      QString(), QString(), QString(), QString(), QString(), QString(), QString(), -inf});
    const std::vector<DbValue> spouses = {DbValue(QString("abc")), DbValue(12.5), DbValue(qint64(9223372036854775807LL)),
                                          DbValue(QString()), DbValue(1234567890123456.5), DbValue(qint64(-7)),
                                          DbValue(QString("0x1F")), DbValue(1e-300)};
    for (const DbValue& s : spouses) {
        std::vector<DbValue> f(25, DbValue(QString("x")));
        f.push_back(s);
        insert_entry(db, f);
    }
    insert_entry(db, std::vector<DbValue>(26, DbValue(QString("usunięty"))));
    db.exec("DELETE FROM rekordy WHERE id = (SELECT max(id) FROM rekordy)");
    db.exec(
        "INSERT INTO settings (key, value) VALUES ('parafia_name', 'Parafia św. Jana'), ('logo_path', NULL), "
        "('parafia_email', '')");
    db.commit();
}

qint64 server_count(ServerConnection& c, const char* sql) { return c.query(sql).int64(0, 0); }

}  // namespace

class TestServerRegister : public QObject {
    Q_OBJECT
private slots:
    // ------------------------------------------------ without a server

    void integer_affinity_is_sqlites() {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE t (v INTEGER)", nullptr, nullptr, nullptr);
        const QList<QByteArray> table = {
            "007", " 12 ", "12.0", "12.5", "1e400", "-1e400", "99999999999999999999", "abc", "0x1F", "", " ",
            "+5", "-0", "-0.0", ".5", "5.", ".", "1e", "1e+", "1E3", "1.5e-3", "12abc", "1 2", "\t42\n",
            "\v7\f", "\r8\r", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
            "-9223372036854775809", "00000000000000000000009", "1e18", "9.2233720368547758e18",
            "4.9e-324", "1e-400", "123456789012345678901234567890.5", "0.1", "3.14159265358979323846",
            "١٢", "12\xc2\xa0", "NaN", "inf", "1,5", "2251799813685248", "2251799813685249.0"};
        for (const QByteArray& text : table) {
            const DbValue expected = sqlite_stores(db, text);
            const DbValue got = integer_affinity(QString::fromUtf8(text));
            QVERIFY2(same_value(got, expected),
                     qPrintable(QStringLiteral("'%1': SQLite %2, ours %3").arg(QString::fromUtf8(text), shown(expected), shown(got))));
        }
        // Long and extreme numbers, where SQLite's digits differ from a
        // correctly rounded conversion.
        std::mt19937 random(20240601);
        for (int i = 0; i < 30000; ++i) {
            QByteArray text;
            if (random() % 4 == 0) text += ' ';
            if (random() % 3 == 0) text += "-+"[random() % 2];
            const int digits = 1 + int(random() % 24);
            for (int k = 0; k < digits; ++k) text += char('0' + random() % 10);
            if (random() % 2) text.insert(int(random() % (text.size() + 1)), '.');
            if (random() % 3 == 0) text += "eE"[random() % 2] + QByteArray::number(int(random() % 700) - 350);
            const DbValue expected = sqlite_stores(db, text);
            QVERIFY2(same_value(integer_affinity(QString::fromUtf8(text)), expected),
                     qPrintable(QStringLiteral("'%1': SQLite %2").arg(QString::fromLatin1(text), shown(expected))));
        }
        sqlite3_close(db);
        // Numbers and no value pass unchanged.
        QVERIFY(same_value(integer_affinity(DbValue(2.0)), DbValue(2.0)));
        QVERIFY(same_value(integer_affinity(DbValue()), DbValue()));
    }

    void locations() {
        const ServerLocation local = parse_server_location("postgresql://jan@127.0.0.1:5433/parafia");
        QCOMPARE(local.user, QStringLiteral("jan"));
        QCOMPARE(local.port, QStringLiteral("5433"));
        QCOMPARE(local.database, QStringLiteral("parafia"));
        QCOMPARE(local.option("sslmode"), QString());  // loopback: libpq's default
        QCOMPARE(local.option("connect_timeout"), QStringLiteral("5"));
        QCOMPARE(local.option("keepalives"), QStringLiteral("1"));
        QVERIFY(local.option("options").contains("lock_timeout=5000"));
        QVERIFY(local.option("options").contains("idle_in_transaction_session_timeout=60000"));

        const ServerLocation remote = parse_server_location(
            "postgresql://sekretariat@serwer.parafia.local/rejestr?sslrootcert=/etc/ca.crt&options=-c%20work_mem%3D8MB");
        QCOMPARE(remote.option("sslmode"), QStringLiteral("verify-full"));
        QCOMPARE(remote.option("sslrootcert"), QStringLiteral("/etc/ca.crt"));
        // The program's limits come last, so that they win.
        QVERIFY(remote.option("options").startsWith("-c work_mem=8MB -c lock_timeout=5000"));
        QCOMPARE(remote.display_name(), QStringLiteral("serwer.parafia.local:5432/rejestr"));
        // Where libpq really connects decides.
        QCOMPARE(parse_server_location("postgresql://a@localhost/r?hostaddr=10.0.0.5").option("sslmode"),
                 QStringLiteral("verify-full"));
        // An explicit choice is kept.
        QCOMPARE(parse_server_location("postgresql://a@10.0.0.5/r?sslmode=require").option("sslmode"),
                 QStringLiteral("require"));

        const struct {
            const char* text;
            const char* message_part;
        } refused[] = {
            {"postgresql://jan:tajne@serwer/parafia", "nie może zawierać hasła"},
            {"postgresql://jan@serwer/parafia?password=tajne", "nie może zawierać hasła"},
            {"baza.db", "musi mieć postać"},
            {"postgresql://jan@/parafia", "nie podaje serwera"},
            {"postgresql://jan@a,b/parafia", "tylko jeden serwer"},
            {"postgresql://jan@serwer/parafia?bogus=1", "Nieprawidłowy adres"},
        };
        for (const auto& r : refused) {
            try {
                parse_server_location(QString::fromUtf8(r.text));
                QFAIL(r.text);
            } catch (const ServerLocationError& e) {
                QVERIFY2(e.message().contains(QString::fromUtf8(r.message_part)), qPrintable(e.message()));
                QVERIFY(!e.message().contains("tajne"));
            }
        }
        QVERIFY(is_loopback_host("127.0.0.1") && is_loopback_host("127.1.2.3") && is_loopback_host("::1") &&
                is_loopback_host("localhost") && is_loopback_host("/run/postgresql"));
        QVERIFY(!is_loopback_host("10.0.0.1") && !is_loopback_host("127.example.org") && !is_loopback_host("serwer"));
    }

    void faults_of_sqlstates() {
        const struct {
            const char* sqlstate;
            ServerFault fault;
        } table[] = {{"55P03", ServerFault::busy},         {"40P01", ServerFault::busy},
                     {"28P01", ServerFault::auth_failed},  {"28000", ServerFault::auth_failed},
                     {"08006", ServerFault::unreachable},  {"57P01", ServerFault::unreachable},
                     {"25006", ServerFault::read_only},    {"53100", ServerFault::full},
                     {"42501", ServerFault::permission},   {"42P01", ServerFault::not_a_register},
                     {"3D000", ServerFault::not_a_register}, {"22021", ServerFault::bad_text},
                     {"XX001", ServerFault::corrupt},      {"23505", ServerFault::other}};
        for (const auto& row : table) QCOMPARE(fault_of_sqlstate(QString::fromLatin1(row.sqlstate)), row.fault);
        const ServerError busy(ServerFault::busy, "canceling statement due to lock timeout", "55P03", "serwer");
        QVERIFY(describe_server_error(busy).contains("zablokowana przez inne stanowisko (czekano 5 sekund)"));
        const ServerError gone(ServerFault::unreachable, "Connection refused", QString(), "serwer");
        QVERIFY(describe_server_error(gone).startsWith("Nie można połączyć się z serwerem rejestru serwer: Connection refused"));
    }

    // ------------------------------------------------ against the server

    void schema_is_created_once_and_checked_after() {
        MK_REQUIRE_TEST_SERVER(server);
        const QString name = server.fresh_database();
        const QString where = server.location(name);
        auto c = server.connect(name);
        const QString first = capture_stdout([&] { initialize_server_register(*c, where, "metrykant_" + name); });
        QCOMPARE(first, QStringLiteral("Tworzenie nowej bazy danych...\n"
                                       "Baza danych utworzona/zweryfikowana pomyślnie: %1\n").arg(where));
        const QString again = capture_stdout([&] { initialize_server_register(*c, where, "metrykant_" + name); });
        QCOMPARE(again, QStringLiteral("Tabela rekordy już istnieje - sprawdzam strukturę\n"
                                       "Struktura tabeli rekordy jest aktualna\n"
                                       "Baza danych utworzona/zweryfikowana pomyślnie: %1\n").arg(where));

        PgResult cols = c->query(
            "SELECT column_name::text, data_type::text, is_nullable::text, is_identity::text, "
            "coalesce(identity_generation::text, '') FROM information_schema.columns "
            "WHERE table_name = 'rekordy' AND table_schema = current_schema() ORDER BY ordinal_position");
        QCOMPARE(cols.rows(), 29);
        for (int i = 0; i < 27; ++i) QCOMPARE(cols.text(i, 0), QString::fromLatin1(record_columns[size_t(i)].name));
        QCOMPARE(cols.text(0, 1), QStringLiteral("bigint"));
        QCOMPARE(cols.text(0, 4), QStringLiteral("ALWAYS"));
        QCOMPARE(cols.text(1, 2), QStringLiteral("NO"));
        QCOMPARE(cols.text(3, 1), QStringLiteral("text"));
        QCOMPARE(cols.text(26, 1), QStringLiteral("bigint"));
        QCOMPARE(cols.text(27, 0), QStringLiteral("id_malzonka_real"));
        QCOMPARE(cols.text(27, 1), QStringLiteral("double precision"));
        QCOMPARE(cols.text(28, 0), QStringLiteral("id_malzonka_tekst"));
        QCOMPARE(server_count(*c, "SELECT wersja FROM metrykant_schemat"), qint64(server_schema_version));
        // At most one of the spouse id's three types.
        try {
            c->exec("INSERT INTO rekordy (nazwisko, imiona, id_malzonka, id_malzonka_tekst) VALUES ('a', 'b', 1, 'x')");
            QFAIL("two spouse ids stored");
        } catch (const ServerError& e) {
            QCOMPARE(e.sqlstate(), QStringLiteral("23514"));
        }
        // A deleted highest id is not given out again.
        const qint64 highest = c->query("INSERT INTO rekordy (nazwisko, imiona) VALUES ('a', 'b'), ('c', 'd') RETURNING id").int64(1, 0);
        c->query("DELETE FROM rekordy WHERE id = $1", {PgParam::int8(highest)});
        QVERIFY(c->query("INSERT INTO rekordy (nazwisko, imiona) VALUES ('e', 'f') RETURNING id").int64(0, 0) > highest);

        // The users' role may read and write entries, nothing more.
        QCOMPARE(server_count(*c, ("SELECT count(*) FROM pg_roles WHERE rolname = 'metrykant_" + name + "' AND NOT rolcanlogin").toUtf8().constData()), qint64(1));
        const QString role = "metrykant_" + name;
        for (const char* right : {"SELECT", "INSERT", "UPDATE", "DELETE"}) {
            PgResult has = c->query("SELECT has_table_privilege($1, 'rekordy', $2)", {PgParam::text(role), PgParam::text(QString(right))});
            QVERIFY2(has.boolean(0, 0), right);
        }
        QVERIFY(!c->query("SELECT has_table_privilege($1, 'rekordy', 'TRUNCATE')", {PgParam::text(role)}).boolean(0, 0));
        QVERIFY(!c->query("SELECT has_table_privilege($1, 'metrykant_schemat', 'UPDATE')", {PgParam::text(role)}).boolean(0, 0));

        // A person's own login in that role works on entries, not on the schema.
        const QString person = "jan_" + name;
        c->exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'haslo-jana' IN ROLE %2").arg(person, role).toUtf8().constData());
        ServerConnection jan(parse_server_location(QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(person, server.port, name)),
                             [](const ServerLocation&) { return std::optional<QByteArray>("haslo-jana"); });
        QVERIFY(jan.query("INSERT INTO rekordy (nazwisko, imiona) VALUES ('Jana', 'Wpis') RETURNING id").int64(0, 0) > highest);
        jan.exec("UPDATE settings SET value = 'x' WHERE key = 'parafia_name'; DELETE FROM rekordy WHERE nazwisko = 'Jana'");
        TestEnv env;
        capture_stdout([&] { snapshot_server_register(jan, env.path("kopie")); });
        for (const char* sql : {"DROP TABLE rekordy", "CREATE TABLE obca (x int)", "UPDATE metrykant_schemat SET wersja = 2"}) {
            try {
                jan.exec(sql);
                QFAIL(sql);
            } catch (const ServerError& e) {
                QVERIFY2(e.fault() == ServerFault::permission, qPrintable(e.message()));
            }
        }
    }

    void older_schema_is_upgraded_and_newer_refused() {
        MK_REQUIRE_TEST_SERVER(server);
        const QString name = server.fresh_database();
        auto c = server.connect(name);
        capture_stdout([&] { initialize_server_register(*c, name, "metrykant_" + name); });
        c->exec("INSERT INTO rekordy (nazwisko, imiona, id_malzonka) VALUES ('Nowak', 'Jan', 4)");
        c->exec("ALTER TABLE rekordy DROP CONSTRAINT rekordy_id_malzonka_jeden_typ; "
                "ALTER TABLE rekordy DROP COLUMN id_malzonka_real; ALTER TABLE rekordy DROP COLUMN id_malzonka_tekst");
        const QString out = capture_stdout([&] { initialize_server_register(*c, name, "metrykant_" + name); });
        QVERIFY(out.contains("Aktualizuję strukturę tabeli rekordy...\n"));
        QCOMPARE(c->query("SELECT nazwisko, id_malzonka, id_malzonka_real IS NULL FROM rekordy").text(0, 0), QStringLiteral("Nowak"));
        QCOMPARE(server_count(*c, "SELECT count(*) FROM pg_constraint WHERE conname = 'rekordy_id_malzonka_jeden_typ'"), qint64(1));

        c->exec("UPDATE metrykant_schemat SET wersja = 99");
        std::optional<ServerFault> fault;
        const QString refused = capture_stdout([&] {
            try {
                initialize_server_register(*c, name, "metrykant_" + name);
            } catch (const ServerError& e) {
                fault = e.fault();
            }
        });
        QCOMPARE(fault, std::optional<ServerFault>(ServerFault::newer_schema));
        QCOMPARE(refused, QString());
        QVERIFY(!c->in_transaction());
        QCOMPARE(server_count(*c, "SELECT wersja FROM metrykant_schemat"), qint64(99));
    }

    void parameters_go_as_bytes() {
        MK_REQUIRE_TEST_SERVER(server);
        auto c = server.connect("postgres");
        for (const QString& text : {QString(), QString("\t\n\\N\\."), QString::fromUtf8("Żółć 🙂"), QString("'; DROP TABLE x; --")}) {
            PgResult r = c->query("SELECT $1::text, $1 IS NULL", {PgParam::text(text)});
            QCOMPARE(r.text(0, 0), text);
            QVERIFY(!r.boolean(0, 1));  // the empty text is not NULL
        }
        PgResult numbers = c->query("SELECT $1::bigint, $2::float8, $3::float8",
                                    {PgParam::int8(-9223372036854775807LL - 1), PgParam::float8(-std::numeric_limits<double>::infinity()),
                                     PgParam::float8(1234567890123456.5)});
        QCOMPARE(numbers.int64(0, 0), -9223372036854775807LL - 1);
        QVERIFY(std::isinf(numbers.real(0, 1)) && numbers.real(0, 1) < 0);
        QCOMPARE(numbers.real(0, 2), 1234567890123456.5);
        // U+0000: refused before sending, and refused by the server when
        // sent anyway; never cut off.
        const QString nul = QStringLiteral("Kowal") + QChar(0) + QStringLiteral("ski");
        try {
            PgParam::text(nul);
            QFAIL("U+0000 accepted");
        } catch (const ServerError& e) {
            QCOMPARE(e.fault(), ServerFault::bad_text);
        }
        try {
            c->query("SELECT $1::text", {PgParam{pg_type::text, nul.toUtf8(), false}});
            QFAIL("the server stored a cut text");
        } catch (const ServerError& e) {
            QCOMPARE(e.fault(), ServerFault::bad_text);
            QCOMPARE(e.sqlstate(), QStringLiteral("22021"));
        }
        // A spouse id bound as text lands in the column of the type SQLite
        // would give it, and reads back as that value.
        for (const DbValue& bound : {DbValue(QString("007")), DbValue(QString(" 12.0 ")), DbValue(QString("12.5")),
                                     DbValue(QString("1e400")), DbValue(QString("abc")), DbValue(QString()), DbValue()}) {
            const auto p = spouse_params(bound);
            PgResult r = c->query("SELECT $1::bigint, $2::float8, $3::text", {p[0], p[1], p[2]});
            QVERIFY2(same_value(spouse_value(r, 0, 0), integer_affinity(bound)), qPrintable(shown(bound)));
        }
        // The program's limits are the session's.
        QCOMPARE(c->query("SHOW lock_timeout").text(0, 0), QStringLiteral("5s"));
        QCOMPARE(c->query("SHOW idle_in_transaction_session_timeout").text(0, 0), QStringLiteral("1min"));
        QCOMPARE(c->query("SHOW application_name").text(0, 0), QStringLiteral("Metrykant"));
    }

    void connection_failures() {
        MK_REQUIRE_TEST_SERVER(server);
        const QString name = server.fresh_database();
        int asked = 0;
        const PasswordSource wrong = [&](const ServerLocation&) {
            ++asked;
            return std::optional<QByteArray>("nie-to-hasło");
        };
        const struct {
            const char* what;
            QString location;
            PasswordSource password;
            ServerFault fault;
        } table[] = {
            {"wrong password", server.location(name), wrong, ServerFault::auth_failed},
            {"no password", server.location(name), PasswordSource(), ServerFault::auth_failed},
            {"wrong CA", server.location(name, "sslmode=verify-full&sslrootcert=" + server.wrong_ca_file),
             server.password_source(), ServerFault::tls},
            {"no such database", server.location("nie_ma_takiej"), server.password_source(), ServerFault::not_a_register},
            {"closed port", QStringLiteral("postgresql://%1@127.0.0.1:1/%2").arg(server.user, name),
             server.password_source(), ServerFault::unreachable},
        };
        ScopedEnv no_pgpass("PGPASSFILE", "/nonexistent");
        for (const auto& row : table) {
            try {
                ServerConnection c(parse_server_location(row.location), row.password);
                QFAIL(row.what);
            } catch (const ServerError& e) {
                QVERIFY2(e.fault() == row.fault, qPrintable(QStringLiteral("%1: %2").arg(row.what, e.message())));
                QCOMPARE(e.host(), QStringLiteral("127.0.0.1"));
                QVERIFY(!e.message().contains("nie-to-hasło") && !e.message().contains(server.password));
                QVERIFY2(!e.message().contains("LOCATION") && !e.message().contains("28P01"), qPrintable(e.message()));
            }
        }
        QCOMPARE(asked, 1);  // once per connection

        // The right CA: verified, and encrypted.
        auto verified = server.connect(name, "sslmode=verify-full&sslrootcert=" + server.ca_file);
        QVERIFY(verified->query("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()").boolean(0, 0));
        // A database without the register.
        try {
            require_server_register(*verified);
            QFAIL("an empty database passed for a register");
        } catch (const ServerError& e) {
            QCOMPARE(e.fault(), ServerFault::not_a_register);
        }
    }

    void silent_server_times_out() {
        // A peer that accepts the connection and never answers.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(listener, 4), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        const QString where = QStringLiteral("postgresql://jan@127.0.0.1:%1/parafia?connect_timeout=1&sslmode=disable")
                                  .arg(ntohs(address.sin_port));
        try {
            ServerConnection c(parse_server_location(where), PasswordSource());
            QFAIL("connected to a silent peer");
        } catch (const ServerError& e) {
            QCOMPARE(e.fault(), ServerFault::unreachable);
            QVERIFY2(e.message().contains("1 s"), qPrintable(e.message()));
        }
        ::close(listener);
    }

    void file_to_server_to_file_keeps_every_value() {
        MK_REQUIRE_TEST_SERVER(server);
        TestEnv env;
        const QString original = env.path("baza.db");
        capture_stdout([&] { make_edge_register(original); });
        const QString name = server.fresh_database();
        auto c = server.connect(name);
        capture_stdout([&] { initialize_server_register(*c, name, "metrykant_" + name); });

        const UploadSummary up = upload_file_register(*c, original, false);
        const QStringList before = dump_register(original);
        QCOMPARE(up.entries, qint64(before.filter(QRegularExpression("^int \\d+\\|")).size()));
        QCOMPARE(up.settings, qint64(3));
        const qint64 file_seq = query(original, "SELECT seq FROM sqlite_sequence WHERE name='rekordy'")[0][0].toLongLong();
        QCOMPARE(up.next_id, file_seq + 1);
        // On the server: each spouse id in the column of its type.
        QCOMPARE(server_count(*c, "SELECT count(*) FROM rekordy WHERE id_malzonka_real = 'Infinity'"), qint64(1));
        QCOMPARE(server_count(*c, "SELECT count(*) FROM rekordy WHERE id_malzonka_tekst = ''"), qint64(1));
        QCOMPARE(server_count(*c, "SELECT count(*) FROM rekordy WHERE imie_ojca = ''"), qint64(1));
        QCOMPARE(c->query("SELECT miejsce_urodzenia FROM rekordy WHERE nazwisko = 'Minus'").text(0, 0), QStringLiteral("a\nb"));
        // The ids the file gave out stay used.
        QCOMPARE(c->query("INSERT INTO rekordy (nazwisko, imiona) VALUES ('Nowy', 'Wpis') RETURNING id").int64(0, 0), file_seq + 1);
        c->exec("DELETE FROM rekordy WHERE nazwisko = 'Nowy'");

        const QString folder = env.path("kopie");
        QString path;
        const QString out = capture_stdout([&] {
            path = snapshot_server_register(*c, folder, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        });
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("127.0.0.1-%1-2024-05-06-070809.db").arg(name));
        QCOMPARE(out, QStringLiteral("Kopia zapasowa: %1\n").arg(QDir::toNativeSeparators(path)));
        QStringList after = dump_register(path);
        // The copy's counter is the server's: past the entry added and removed above.
        QCOMPARE(after.takeLast(), QStringLiteral("seq %1").arg(file_seq + 1));
        QStringList expected = before;
        expected.removeLast();
        QCOMPARE(after, expected);
        // The file schema, as a new register file has it.
        const QString fresh = env.path("nowa.db");
        capture_stdout([&] { initialize_database(fresh); });
        const QString schema_sql = "SELECT type, name, sql FROM sqlite_master WHERE name IN ('rekordy', 'settings') ORDER BY name";
        QCOMPARE(query(path, schema_sql), query(fresh, schema_sql));
    }

    void upload_refuses_what_the_server_cannot_keep() {
        MK_REQUIRE_TEST_SERVER(server);
        TestEnv env;
        const QString name = server.fresh_database();
        auto c = server.connect(name);
        capture_stdout([&] { initialize_server_register(*c, name, "metrykant_" + name); });

        const QString with_nul = env.path("nul.db");
        capture_stdout([&] { make_register(with_nul); });
        {
            Database db(with_nul);
            auto q = db.prepare("INSERT INTO rekordy (nazwisko, imiona) VALUES ('Dobry', 'Wpis'), (?, 'Jan')");
            q.bind_utf8(1, QByteArrayView("Kowal\0ski", 9));
            q.run();
        }
        const struct {
            QString file;
            const char* message_part;
        } refused[] = {{with_nul, "Wpis o ID 2, kolumna nazwisko: tekst zawiera znak U+0000"}};
        for (const auto& r : refused) {
            try {
                upload_file_register(*c, r.file, false);
                QFAIL("uploaded");
            } catch (const RegisterCopyError& e) {
                QVERIFY2(e.message().contains(QString::fromUtf8(r.message_part)), qPrintable(e.message()));
            }
            QVERIFY(!c->in_transaction());
            QCOMPARE(server_count(*c, "SELECT count(*) FROM rekordy"), qint64(0));
        }
        {
            Database db(with_nul);
            db.exec("UPDATE rekordy SET adres = x'00ff' WHERE id = 1; DELETE FROM rekordy WHERE id = 2");
        }
        try {
            upload_file_register(*c, with_nul, false);
            QFAIL("a BLOB uploaded");
        } catch (const RegisterCopyError& e) {
            QVERIFY2(e.message().contains("Wpis o ID 1, kolumna adres: dane binarne"), qPrintable(e.message()));
        }

        // A register with entries is replaced only when asked to.
        const QString good = env.path("dobra.db");
        capture_stdout([&] { generate_sample_register(good, 30, 3); });
        upload_file_register(*c, good, false);
        try {
            upload_file_register(*c, good, false);
            QFAIL("a second upload went on top of the first");
        } catch (const RegisterCopyError& e) {
            QVERIFY(e.message().contains("--replace"));
        }
        QCOMPARE(upload_file_register(*c, good, true).entries, qint64(30));
        QCOMPARE(server_count(*c, "SELECT count(*) FROM rekordy"), qint64(30));
    }

    void writers_wait_five_seconds_readers_never() {
        MK_REQUIRE_TEST_SERVER(server);
        TestEnv env;
        const QString name = server.fresh_database();
        auto c = server.connect(name);
        capture_stdout([&] { initialize_server_register(*c, name, "metrykant_" + name); });
        const QString file = env.path("baza.db");
        capture_stdout([&] { generate_sample_register(file, 20, 1); });
        upload_file_register(*c, file, false);

        // Another workstation holds the write lock with a change not yet committed.
        auto other = server.connect(name);
        other->begin();
        other->exec("LOCK TABLE rekordy IN SHARE ROW EXCLUSIVE MODE");
        other->exec("INSERT INTO rekordy (nazwisko, imiona) VALUES ('Niezatwierdzony', 'Wpis')");

        // A snapshot reads at once and sees only what was committed.
        QString path;
        capture_stdout([&] { path = snapshot_server_register(*c, env.path("kopie")); });
        QCOMPARE(query(path, "SELECT count(*) FROM rekordy")[0][0], QStringLiteral("20"));

        // A writer gets the busy fault after the lock timeout.
        QElapsedTimer waited;
        waited.start();
        try {
            upload_file_register(*c, file, true);
            QFAIL("wrote past a held lock");
        } catch (const ServerError& e) {
            QCOMPARE(e.fault(), ServerFault::busy);
            QCOMPARE(e.sqlstate(), QStringLiteral("55P03"));
        }
        QVERIFY(waited.elapsed() >= 4500);
        other->commit();
        QCOMPARE(server_count(*c, "SELECT count(*) FROM rekordy"), qint64(21));
    }

    void the_tool_runs_each_command() {
        MK_REQUIRE_TEST_SERVER(server);
        TestEnv env;
        const QString name = server.fresh_database();
        const QString password_file = env.path("haslo");
        write_file(password_file, server.password + "\n");
        const QString file = env.path("baza.db");
        capture_stdout([&] { generate_sample_register(file, 25, 2); });
        bool leaked = false;
        auto run = [&](const QStringList& args) {
            QProcess tool;
            tool.setProgram(QStringLiteral(SERVER_TOOL));
            tool.setArguments(args);
            tool.setStandardInputFile(QProcess::nullDevice());
            tool.start();
            tool.waitForFinished(30000);
            const QString out = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
            leaked = leaked || out.contains(QString::fromUtf8(server.password));
            return std::make_pair(tool.exitCode(), out);
        };
        const QString where = server.location(name);
        auto [init_code, init_out] = run({"init", where, "--password-file", password_file});
        QCOMPARE(init_code, 0);
        QCOMPARE(init_out, QStringLiteral("Tworzenie nowej bazy danych...\n"
                                          "Baza danych utworzona/zweryfikowana pomyślnie: %1\n"
                                          "Rola użytkowników rejestru: metrykant_%2\n").arg(where, name));
        auto [upload_code, upload_out] = run({"upload", where, file, "--password-file", password_file});
        QCOMPARE(upload_code, 0);
        QVERIFY2(upload_out.contains("Przesłano wpisów: 25, ustawień: 0; następny wpis otrzyma ID 26"), qPrintable(upload_out));
        auto [snap_code, snap_out] = run({"snapshot", where, env.path("kopie"), "--password-file", password_file});
        QCOMPARE(snap_code, 0);
        QVERIFY(snap_out.startsWith("Kopia zapasowa: " + env.path("kopie") + "/127.0.0.1-" + name + "-"));
        QCOMPARE(query(snap_out.mid(16).trimmed(), "SELECT count(*) FROM rekordy")[0][0], QStringLiteral("25"));

        // Refusals: exit code 1 and the reason, never the password.
        const QString with_password = QStringLiteral("postgresql://%1:%2@127.0.0.1:%3/%4")
                                          .arg(server.user, QString::fromUtf8(server.password), server.port, name);
        auto [uri_code, uri_out] = run({"snapshot", with_password});
        QCOMPARE(uri_code, 1);
        QVERIFY(uri_out.contains("nie może zawierać hasła"));
        write_file(password_file, "zle-haslo\n");
        auto [wrong_code, wrong_out] = run({"snapshot", where, "--password-file", password_file});
        QCOMPARE(wrong_code, 1);
        QVERIFY2(wrong_out.contains("nie przyjął nazwy użytkownika lub hasła") && !wrong_out.contains("zle-haslo"),
                 qPrintable(wrong_out));
        QCOMPARE(run({"upload", where}).first, 2);
        QVERIFY(!leaked);
    }

    void snapshots_rotate() {
        MK_REQUIRE_TEST_SERVER(server);
        TestEnv env;
        const QString name = server.fresh_database();
        auto c = server.connect(name);
        capture_stdout([&] { initialize_server_register(*c, name, "metrykant_" + name); });
        const QDir folder(env.path("kopie"));
        QDir().mkpath(folder.path());
        const QString base = "127.0.0.1-" + name;
        // Copies of the last 40 days, each dated by its making.
        const QDateTime now(QDate(2024, 1, 1), QTime(8, 0));
        for (int day = 40; day >= 1; --day) {
            const QDateTime made = now.addDays(-day);
            const QString path = folder.filePath(base + made.toString("-yyyy-MM-dd-HHmmss") + ".db");
            write_file(path, "x");
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(made, QFileDevice::FileModificationTime));
        }
        write_file(folder.filePath("inny-2019-01-01-120000.db"), "x");
        QString first;
        capture_stdout([&] { first = snapshot_server_register(*c, folder.path(), now); });
        QString second;
        capture_stdout([&] { second = snapshot_server_register(*c, folder.path(), now); });
        QCOMPARE(QFileInfo(second).fileName(), base + "-2024-01-01-080000-1.db");
        QCOMPARE(QFileInfo(second).lastModified(), now);
        // The file's rule: the 30 newest (the two made now and 28 days back),
        // the newest of each of the last 14 days (all inside those) and of
        // each of the last 12 months (December's newest is inside; November's
        // newest, 2023-11-30, is kept for its month).
        QStringList mine = folder.entryList({base + "-*.db"}, QDir::Files, QDir::Name);
        QVERIFY(mine.contains(QFileInfo(first).fileName()));
        QVERIFY(mine.contains(base + "-2023-12-04-080000.db"));   // 28 days back
        QVERIFY(!mine.contains(base + "-2023-12-03-080000.db"));  // 29 days back
        QVERIFY(mine.contains(base + "-2023-11-30-080000.db"));   // November's newest
        QVERIFY(!mine.contains(base + "-2023-11-29-080000.db"));
        QCOMPARE(mine.size(), kept_safety_copies + 1);
        QVERIFY(folder.exists("inny-2019-01-01-120000.db"));
    }
};

QTEST_GUILESS_MAIN(TestServerRegister)
#include "test_server_register.moc"
