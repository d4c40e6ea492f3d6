/*
 * Gives tests a private folder, environment and register, and lets the same test code run on an
 * SQLite file or on a PostgreSQL database. A location string picks the side: query, exec_sql,
 * insert_values and the make functions branch on is_server_location. On the server side,
 * SQLite-flavoured SQL passes through server_sql first, and each call opens its own connection, so
 * session state does not carry over. TestEnv hands out the locations, remembers the databases it
 * created and drops them at its end.
 */
#include "support/core/test_env.h"

#include "core/records/record_columns.h"
#include "core/records/register_store.h"
#include "core/store/database.h"
#include "core/store/schema.h"
#include "core/store/server_connection.h"
#include "core/store/server_location.h"
#include "core/store/server_schema.h"
#include "support/core/test_server.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QSettings>
#include <QStandardPaths>

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace mk::test {

bool server_register_run() { return qgetenv("METRYKANT_TEST_REGISTER") == "server"; }

namespace {

// A server run without a server has nothing to test: it ends before the
// first case with the code CTest's SKIP_RETURN_CODE names.
const bool server_run_checked = [] {
    // Runs during static initialisation, before main. _Exit flushes no stdio buffers, hence the
    // explicit fflush.
    if (server_register_run() && !TestServer::from_environment()) {
        std::fprintf(stderr, "METRYKANT_TEST_REGISTER=server without a PostgreSQL test server: skipped "
                             "(run under tests/support/core/postgres-server; scripts/test does)\n");
        std::fflush(stderr);
        std::_Exit(77);
    }
    return true;
}();

// The environment is read at the first call and the result kept for the process; changing the
// variables later has no effect here.
const TestServer& test_server() {
    static const std::optional<TestServer> server = TestServer::from_environment();
    if (!server) throw std::runtime_error("a server location, but no PostgreSQL test server");
    return *server;
}

std::unique_ptr<ServerConnection> connect_to(const QString& location) {
    return std::make_unique<ServerConnection>(parse_server_location(location), test_server().password_source());
}

// The file's one id_malzonka as the server's three typed columns give it,
// as the text SQLite gives: a whole real keeps its ".0".
const QString spouse_text_sql = QStringLiteral(
    "COALESCE(id_malzonka::text, CASE WHEN id_malzonka_real = trunc(id_malzonka_real) AND "
    "abs(id_malzonka_real) < 1e15 THEN trunc(id_malzonka_real)::bigint::text || '.0' "
    "ELSE id_malzonka_real::text END, id_malzonka_tekst)");
// Looks at the three columns in the same order as the text expression, so that the type and the
// value shown for a row come from the same column.
const QString spouse_type_sql = QStringLiteral(
    "CASE WHEN id_malzonka IS NOT NULL THEN 'integer' WHEN id_malzonka_real IS NOT NULL THEN 'real' "
    "WHEN id_malzonka_tekst IS NOT NULL THEN 'text' ELSE 'null' END");

// After ids given by a test: the next id the server gives is past them.
constexpr const char* move_sequence_past_ids_sql =
    "SELECT setval(pg_get_serial_sequence('rekordy', 'id'), m) "
    "FROM (SELECT max(id) AS m FROM rekordy) AS highest "
    "WHERE m IS NOT NULL AND m > (SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM rekordy_id_seq)";

// SQLite test SQL as the server's register needs it.
QString server_sql(QString sql) {
    static const QRegularExpression type_of(QStringLiteral("\\btypeof\\(\\s*(\\w+)\\s*\\)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression spouse(QStringLiteral("\\bid_malzonka\\b"));
    static const QRegularExpression select_all(QStringLiteral("^\\s*SELECT\\s+\\*\\s+FROM\\s+rekordy\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression order_by_rowid(QStringLiteral("\\bORDER BY rowid\\b"),
                                                   QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression char_function(QStringLiteral("\\bchar\\("),
                                                  QRegularExpression::CaseInsensitiveOption);
    // Done before the SELECT check, because inserts and updates use char() as well.
    sql.replace(char_function, QStringLiteral("chr("));
    // Other statements must keep the bare name id_malzonka: an expression cannot stand where a
    // column is written to.
    const bool select = sql.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive);
    if (!select) return sql;
    // The server's table has more columns than the file's. Naming the file's columns keeps their
    // number and order, and brings id_malzonka into the text for the replacement below.
    if (select_all.match(sql).hasMatch()) {
        QStringList names;
        for (const RecordColumn& column : record_columns) names << QString::fromLatin1(column.name);
        sql.replace(select_all, QStringLiteral("SELECT ") + names.join(QStringLiteral(", ")) +
                                    QStringLiteral(" FROM rekordy"));
    }
    // Placeholders first, so that the spouse text does not land inside them.
    QStringList types;
    QRegularExpressionMatch m;
    // Each typeof(...) gives way to a numbered marker, so the search runs out of matches. In
    // `typeof(id), typeof(imiona)` the first becomes marker 0 and the second marker 1, and types
    // holds their SQL at those indexes.
    while ((m = type_of.match(sql)).hasMatch()) {
        const QString column = m.captured(1);
        QString type;
        if (column == QLatin1String("id_malzonka")) type = spouse_type_sql;
        else if (column == QLatin1String("id")) type = QStringLiteral("'integer'");
        else type = QStringLiteral("CASE WHEN %1 IS NULL THEN 'null' ELSE 'text' END").arg(column);
        sql.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("\x01%1\x01").arg(types.size()));
        types << type;
    }
    // The word boundaries leave id_malzonka_real and id_malzonka_tekst alone, since an underscore
    // counts as part of a word. The markers are filled in afterwards because the spouse type SQL
    // itself contains id_malzonka, which this line would expand again.
    sql.replace(spouse, spouse_text_sql);
    for (int i = 0; i < types.size(); ++i) sql.replace(QStringLiteral("\x01%1\x01").arg(i), types[i]);
    // ctid is a row's physical place. It follows insertion order as long as no row was updated and
    // no freed space reused.
    sql.replace(order_by_rowid, QStringLiteral("ORDER BY ctid"));
    return sql;
}

QList<QStringList> server_query(const QString& location, const QString& sql) {
    auto c = connect_to(location);
    const QByteArray utf8 = server_sql(sql).toUtf8();
    PGresult* r = PQexec(c->handle(), utf8.constData());
    const auto status = PQresultStatus(r);
    // A command without rows also passes and yields an empty list. On failure the message carries
    // the translated SQL, which may differ from what the test wrote.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const QString error = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        throw std::runtime_error(QStringLiteral("%1: %2").arg(QString::fromUtf8(utf8), error).toStdString());
    }
    QList<QStringList> rows;
    for (int row = 0; row < PQntuples(r); ++row) {
        QStringList texts;
        for (int column = 0; column < PQnfields(r); ++column)
            texts << (PQgetisnull(r, row, column) ? QStringLiteral("<NULL>")
                                                  : QString::fromUtf8(PQgetvalue(r, row, column)));
        rows << texts;
    }
    PQclear(r);
    return rows;
}

// One entry of the 27 values as the program's store writes it: the spouse id
// through INTEGER affinity into its three typed columns; an id given is kept
// and the sequence moves past it, no id takes the next.
void server_insert(ServerConnection& c, const std::vector<DbValue>& values) {
    const bool id_given = !std::holds_alternative<std::monostate>(values.at(0));
    QStringList names, marks;
    std::vector<PgParam> params;
    // Without an id the loop starts at 1, so the identity column goes unnamed and the sequence
    // fills it. The last column is left out because the spouse id is spread over three.
    for (int i = id_given ? 0 : 1; i < record_column_count - 1; ++i) {
        names << QString::fromLatin1(record_columns[size_t(i)].name);
        const DbValue& v = values.at(size_t(i));
        if (const auto* n = std::get_if<qint64>(&v)) params.push_back(PgParam::int8(*n));
        else if (const auto* t = std::get_if<QString>(&v)) params.push_back(PgParam::text(*t));
        else params.push_back(i == 0 ? PgParam::null_of(pg_type::int8) : PgParam::null_of(pg_type::text));
    }
    names << QStringLiteral("id_malzonka, id_malzonka_real, id_malzonka_tekst");
    for (PgParam& p : spouse_params(values.at(size_t(record_column_count - 1)))) params.push_back(std::move(p));
    // Placeholders are counted from the parameters, not from names, where the three spouse columns
    // are a single entry. With an id there are 26 + 3, up to $29; without one, up to $28.
    for (size_t i = 1; i <= params.size(); ++i) marks << QStringLiteral("$%1").arg(i);
    const QByteArray sql = ("INSERT INTO rekordy (" + names.join(',') + ")" +
                            (id_given ? " OVERRIDING SYSTEM VALUE" : "") + " VALUES (" + marks.join(',') + ")")
                               .toUtf8();
    c.query(sql.constData(), params);
    // An explicit id does not advance the sequence. After id 5 with the sequence at 2 it is set to
    // 5, so the next is 6; a sequence already at 7 stays.
    if (id_given) c.exec(move_sequence_past_ids_sql);
}

// An insert into rekordy that names id_malzonka: SQLite would give each
// value the column's INTEGER affinity. The rows go into a temporary table
// of the file's columns (which the statement's "rekordy" finds first), and
// from there one by one through server_insert.
bool insert_with_spouse(ServerConnection& c, const QString& sql) {
    static const QRegularExpression insert_spouse(
        QStringLiteral("^\\s*INSERT\\s+INTO\\s+rekordy\\s*\\([^)]*\\bid_malzonka\\b[^)]*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    if (!insert_spouse.match(sql).hasMatch()) return false;
    QStringList columns;
    for (const RecordColumn& column : record_columns)
        columns << QString::fromLatin1(column.name) + (column.kind == ColumnKind::id ? " bigint" : " text");
    // ON COMMIT DROP needs this transaction: outside one, the temporary table would be gone right
    // after its creation.
    ServerTransaction transaction(c);
    // Text columns accept a spouse id written as a number or as a string, so 12 arrives as '12'
    // and is sorted by type later, in server_insert.
    c.exec(("CREATE TEMP TABLE rekordy (" + columns.join(", ") + ") ON COMMIT DROP").toUtf8().constData());
    c.exec(sql.toUtf8().constData());
    // In this freshly filled table ctid gives the statement's row order, so rows without an id
    // receive theirs in that order.
    PGresult* r = PQexec(c.handle(), "SELECT * FROM pg_temp.rekordy ORDER BY ctid");
    std::vector<std::vector<DbValue>> rows;
    for (int row = 0; PQresultStatus(r) == PGRES_TUPLES_OK && row < PQntuples(r); ++row) {
        std::vector<DbValue> values;
        for (int i = 0; i < record_column_count; ++i) {
            if (PQgetisnull(r, row, i)) values.emplace_back();
            else if (i == 0) values.emplace_back(QByteArray(PQgetvalue(r, row, i)).toLongLong());
            else values.emplace_back(QString::fromUtf8(PQgetvalue(r, row, i)));
        }
        rows.push_back(std::move(values));
    }
    PQclear(r);
    // Must go before the inserts: while it exists, the name rekordy in server_insert would still
    // mean the temporary table.
    c.exec("DROP TABLE pg_temp.rekordy");
    for (const auto& values : rows) server_insert(c, values);
    transaction.commit();
    return true;
}

void server_exec(const QString& location, QString sql) {
    // Translation comes first because the match below keeps offsets into sql, which are used again
    // when text is inserted.
    sql = server_sql(sql);
    // Ids given by the test are kept (the identity column wants to be told),
    // and the sequence moves past them, as SQLite's AUTOINCREMENT does.
    static const QRegularExpression insert_with_ids(
        QStringLiteral("\\bINSERT\\s+INTO\\s+rekordy\\s*\\(([^)]*)\\)\\s*(?=VALUES\\b|SELECT\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    bool ids_given = false;
    const auto m = insert_with_ids.match(sql);
    if (m.hasMatch()) {
        for (const QString& column : m.captured(1).split(QLatin1Char(',')))
            if (column.trimmed().compare(QLatin1String("id"), Qt::CaseInsensitive) == 0) ids_given = true;
    }
    auto c = connect_to(location);
    // Gets the statement without OVERRIDING SYSTEM VALUE, as server_insert decides that row by
    // row.
    if (insert_with_spouse(*c, sql)) return;
    // The lookahead takes no text, so the match ends right before VALUES or SELECT: `(id, imiona)
    // VALUES` becomes `(id, imiona) OVERRIDING SYSTEM VALUE VALUES`.
    if (ids_given)
        sql.insert(m.capturedEnd(), QStringLiteral("OVERRIDING SYSTEM VALUE "));
    c->exec(sql.toUtf8().constData());
    if (ids_given) c->exec(move_sequence_past_ids_sql);
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
    // old_ stays unset if the variable did not exist, so the destructor removes it rather than
    // leaving it empty.
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        qputenv(name_.constData(), *old_);
    else
        qunsetenv(name_.constData());
}

// dir_ has to exist before the environment guards, whose values are paths inside it, and the old
// working directory is noted before the body changes it.
TestEnv::TestEnv()
    : dir_(std::make_unique<QTemporaryDir>()),
      old_cwd_(QDir::currentPath()),
      config_home_("XDG_CONFIG_HOME", path(QStringLiteral("config")).toUtf8()),
      data_home_("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8()),
      installation_("METRYKANT_INSTALLATION", installation_file().toUtf8()) {
    const QString config = path(QStringLiteral("config"));
    QDir().mkpath(config);
    // Qt's test mode would send QStandardPaths to its own folders instead of the XDG ones set
    // above.
    QStandardPaths::setTestModeEnabled(false);
    // These paths are process-wide and reach just the QSettings objects created afterwards.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    QDir::setCurrent(dir_->path());
}

TestEnv::~TestEnv() {
    // Leaves the temporary folder before the members are destroyed and the folder is deleted.
    QDir::setCurrent(old_cwd_);
    if (server_databases_.isEmpty()) return;
    try {
        // PostgreSQL cannot drop the database a session is connected to, hence the connection to
        // postgres. FORCE ends sessions a test left open.
        auto admin = test_server().connect(QStringLiteral("postgres"));
        for (const QString& database : server_databases_)
            admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database).toUtf8().constData());
    } catch (const std::exception&) {
        // A server stopped by the test: its folder goes with it.
    }
}

QString TestEnv::path(const QString& name) const {
    return name.isEmpty() ? dir_->path() : dir_->filePath(name);
}

// In a file run this is just a path, and nothing is created. In a server run the name is ignored
// and each call makes a new database, so a test must keep the location instead of asking twice.
QString TestEnv::register_location(const QString& name) {
    if (!server_register_run()) return path(name);
    const TestServer& server = test_server();
    set_server_password_source(server.password_source());
    const QString database = server.fresh_database();
    server_databases_ << database;
    return server.location(database);
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    // The marker keeps a missing file apart from an empty one in comparisons.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // By default a failed check returns from this helper alone, and the calling test goes on.
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

void make_register(const QString& location) {
    if (is_server_location(location)) {
        set_server_password_source(test_server().password_source());
        open_store(location)->initialize();
    } else {
        initialize_database(location);
    }
}

void make_register_without_spouse_column(const QString& db_path) {
    QStringList cols;
    // Indexes 1 to 25 are the text columns; 0 is the id, written out below, and 26 the spouse
    // column left out.
    for (int i = 1; i < 26; ++i) cols << QString::fromLatin1(record_columns[size_t(i)].name) + " TEXT";
    exec_sql(db_path, "CREATE TABLE rekordy (id INTEGER PRIMARY KEY AUTOINCREMENT, " + cols.join(", ") + ")");
}

QStringList register_column_definitions() {
    QStringList definitions;
    for (const RecordColumn& column : record_columns) {
        const QString name = QString::fromLatin1(column.name);
        if (column.kind == ColumnKind::id) definitions << name + " INTEGER PRIMARY KEY AUTOINCREMENT";
        else if (column.kind == ColumnKind::spouse_id) definitions << name + " INTEGER";
        else if (name == "nazwisko" || name == "imiona") definitions << name + " TEXT NOT NULL";
        else definitions << name + " TEXT";
    }
    return definitions;
}

void make_foreign_register(const QString& db_path, const QStringList& columns) {
    exec_sql(db_path, "CREATE TABLE rekordy (" + columns.join(", ") + ")");
    exec_sql(db_path, "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT)");
}

void store_setting(const QString& location, const QString& key, const QString& value) {
    if (is_server_location(location)) open_store(location)->write_settings({{key, value}});
    else write_setting(location, key, value);
}

void insert_values(const QString& location, const std::vector<DbValue>& values) {
    QStringList names, marks;
    for (const RecordColumn& column : record_columns) names << QString::fromLatin1(column.name);
    if (!is_server_location(location)) {
        for (int i = 0; i < record_column_count; ++i) marks << QStringLiteral("?");
        Database db(location);
        const QByteArray sql =
            ("INSERT INTO rekordy (" + names.join(',') + ") VALUES (" + marks.join(',') + ")").toUtf8();
        Statement st = db.prepare(sql.constData());
        // SQLite numbers parameters from 1. A null id makes it assign the next one, and a list
        // that is too short throws at values.at.
        for (int i = 0; i < record_column_count; ++i) st.bind(i + 1, values.at(size_t(i)));
        st.step();
        return;
    }
    server_insert(*connect_to(location), values);
}

// Meant for comparing before and after: a file gives its raw bytes, a server a text dump of
// tables, rows, sequence and settings. The sequence is included because a rolled-back insert still
// uses up an id.
QByteArray register_state(const QString& location) {
    if (!is_server_location(location)) return read_file(location);
    QByteArray state;
    const auto add = [&](const QList<QStringList>& rows) {
        for (const QStringList& row : rows) state += row.join(QLatin1Char('\t')).toUtf8() + '\n';
        state += "--\n";
    };
    add(query(location, "SELECT to_regclass('rekordy') IS NOT NULL, to_regclass('settings') IS NOT NULL"));
    // to_regclass gives null for a missing table where a SELECT from it would fail, so each table
    // is asked for before it is read.
    if (query(location, "SELECT to_regclass('rekordy') IS NOT NULL")[0][0] == QLatin1String("t")) {
        add(query(location, "SELECT * FROM rekordy ORDER BY id"));
        add(query(location, "SELECT last_value, is_called FROM rekordy_id_seq"));
    }
    if (query(location, "SELECT to_regclass('settings') IS NOT NULL")[0][0] == QLatin1String("t"))
        add(query(location, "SELECT key, value FROM settings ORDER BY key"));
    return state;
}

void make_register_read_only(const QString& location) {
    if (is_server_location(location)) {
        const QString database = parse_server_location(location).database;
        // The setting applies to sessions opened from now on; connections already open can still
        // write.
        test_server().connect(QStringLiteral("postgres"))
            ->exec(QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on").arg(database).toUtf8().constData());
        return;
    }
    QFile f(location);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Byte 18 of an SQLite header is the write version. A value above 2, with the read version in
    // byte 19 untouched, makes SQLite treat the file as read-only. ReadWrite mode keeps the rest
    // of the file, which WriteOnly would truncate.
    f.seek(18);
    f.write("\x03", 1);
}

// Both sides return every value as text with <NULL> for null, so one expected list serves a file
// and a server.
QList<QStringList> query(const QString& db_path, const QString& sql) {
    if (is_server_location(db_path)) return server_query(db_path, sql);
    Database db(db_path);
    const QByteArray utf8 = sql.toUtf8();
    auto q = db.prepare(utf8.constData());
    QList<QStringList> rows;
    while (q.step()) {
        QStringList row;
        for (int c = 0; c < q.column_count(); ++c)
            row << (q.is_null(c) ? QStringLiteral("<NULL>") : q.text(c));
        rows << row;
    }
    return rows;
}

void exec_sql(const QString& db_path, const QString& sql) {
    if (is_server_location(db_path)) return server_exec(db_path, sql);
    Database db(db_path);
    db.exec(sql.toUtf8().constData());
}

}  // namespace mk::test
