#include "core/parish_settings/letterhead.h"
#include "core/store/database.h"
#include "core/store/schema.h"
#include "support/core/test_env.h"

#include <QFile>
#include <QTest>

using namespace mk;
using namespace mk::test;

namespace {

Letterhead sample() { return {"herb.png", "Parafia św. Anny", "Rynek 1", "12 345 67 89", "biuro@anna.pl"}; }

QList<QStringList> stored(const QString& db) { return query(db, "SELECT key, value FROM settings ORDER BY key"); }

}  // namespace

class TestLetterhead : public QObject {
    Q_OBJECT
private slots:
    // What the tab and the documents see: a key without a row keeps its
    // default, a stored NULL and a stored empty text read as empty.
    void reads_the_five_keys_with_their_defaults() {
        TestEnv env;
        const QString db = env.path("baza.db");
        make_register(db);
        QCOMPARE(read_letterhead(db), Letterhead{});
        QCOMPARE(Letterhead{}.logo_path, QStringLiteral("logo.png"));

        exec_sql(db, "INSERT INTO settings VALUES ('logo_path', ''), ('parafia_phone', NULL), "
                     "('parafia_email', ' e@p.pl '), ('inny', 'x')");
        QCOMPARE(read_letterhead(db), (Letterhead{"", "", "", "", " e@p.pl "}));

        // A register without the table has the defaults and is not changed.
        exec_sql(db, "DROP TABLE settings");
        const QByteArray before = read_file(db);
        QCOMPARE(read_letterhead(db), Letterhead{});
        QCOMPARE(read_file(db), before);
    }

    void writes_all_five_and_reads_them_back() {
        TestEnv env;
        const QString db = env.path("baza.db");
        make_register_without_spouse_column(db);  // no settings table yet
        write_letterhead(db, sample());
        QCOMPARE(read_letterhead(db), sample());
        QCOMPARE(query(db, "SELECT key FROM settings ORDER BY rowid"),
                 (QList<QStringList>{{"logo_path"}, {"parafia_name"}, {"parafia_address"}, {"parafia_phone"},
                                     {"parafia_email"}}));
    }

    // A write that fails after some keys were written leaves every key as
    // it was: one transaction, not five.
    void a_write_failing_halfway_changes_no_key() {
        TestEnv env;
        const QString db = env.path("baza.db");
        make_register(db);
        write_letterhead(db, sample());
        exec_sql(db, "CREATE TRIGGER no_phone BEFORE INSERT ON settings WHEN NEW.key = 'parafia_phone' "
                     "BEGIN SELECT RAISE(ABORT, 'odmowa'); END");
        const QList<QStringList> before = stored(db);
        try {
            write_letterhead(db, {"inne.png", "Parafia NMP", "ul. Nowa 2", "99", "nmp@p.pl"});
            QFAIL("expected a failure");
        } catch (const DbError& e) {
            QCOMPARE(e.message(), QStringLiteral("odmowa"));
        }
        QCOMPARE(stored(db), before);
        QVERIFY(!QFile::exists(db + "-journal"));
    }

    // A register that was moved away is reported, not created anew.
    void a_write_never_creates_the_register() {
        TestEnv env;
        const QString db = env.path("baza.db");
        try {
            write_letterhead(db, sample());
            QFAIL("expected a failure");
        } catch (const DbError& e) {
            QCOMPARE(e.kind(), ErrorKind::cannot_open);
        }
        QVERIFY(!QFile::exists(db));
    }
};

QTEST_GUILESS_MAIN(TestLetterhead)
#include "test_letterhead.moc"
