/*
 * Creates or upgrades the register's tables on a PostgreSQL server, checks that a database holds a
 * usable register, and maps the spouse value to its columns. Initialization runs in one
 * transaction: it takes a lock, refuses a newer schema, creates or completes the tables, records
 * the version and grants rights to the users' role. Reads and binary copies share one column list,
 * whose order spouse_value relies on. A spouse value may be an integer, a real or a text, so it is
 * spread over three typed columns of which at most one is filled.
 */
#include "core/store/server_schema.h"

#include "core/base/diagnostic_line.h"
#include "core/store/integer_affinity.h"

#include <QSet>

namespace mk {

namespace {

// Identity, not a serial: ids are given out by the server alone and a
// deleted highest id is never given out again (a rolled-back insert leaves
// a gap, which nothing relies on). Text columns take any text exactly.
constexpr const char* create_rekordy_sql =
    "CREATE TABLE rekordy ("
    "id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
    "nazwisko text NOT NULL, imiona text NOT NULL, "
    "data_urodzenia text, miejsce_urodzenia text, wyznanie text, adres text, "
    "imie_ojca text, wyznanie_ojca text, imie_matki text, nazwisko_panienskie text, "
    "wyznanie_matki text, data_chrztu text, miejsce_chrztu text, ksiega_chrztow text, "
    "data_bierzmowania text, miejsce_bierzmowania text, imie_przyjete text, "
    "swiadek_bierzmowania text, szafarz_bierzmowania text, ksiega_bierzmowania text, "
    "data_slubu text, miejsce_slubu text, swiadek_slubu_1 text, swiadek_slubu_2 text, "
    "duchowny_asystujacy text, "
    "id_malzonka bigint, id_malzonka_real double precision, id_malzonka_tekst text, "
    "CONSTRAINT rekordy_id_malzonka_jeden_typ "
    "CHECK (num_nonnulls(id_malzonka, id_malzonka_real, id_malzonka_tekst) <= 1))";

struct SpouseColumn {
    const char* name;
    const char* type;
};
constexpr SpouseColumn spouse_columns[] = {
    {"id_malzonka", "bigint"}, {"id_malzonka_real", "double precision"}, {"id_malzonka_tekst", "text"}};

// Two administrators running init at once meet here, not in a half-made schema.
constexpr const char* init_lock_sql = "SELECT pg_advisory_xact_lock(7271182401)";

// Returns 0 both when the version table is missing and when it is empty, since max() over no rows
// is NULL. The table is looked up first because selecting from a missing one would fail and abort
// the caller's transaction.
int stored_schema_version(ServerConnection& c) {
    PgResult exists = c.query("SELECT to_regclass('metrykant_schemat') IS NOT NULL");
    if (!exists.boolean(0, 0)) return 0;
    PgResult version = c.query("SELECT max(wersja) FROM metrykant_schemat");
    return version.is_null(0, 0) ? 0 : int(version.int64(0, 0));
}

// Only a higher version is refused; an equal, older or unrecorded one (0) passes.
void refuse_newer(const ServerConnection& c, int version) {
    if (version > server_schema_version)
        throw ServerError(ServerFault::newer_schema,
                          QStringLiteral("wersja schematu rejestru %1, ten program zna wersję %2")
                              .arg(version)
                              .arg(server_schema_version),
                          QString(), c.location().host);
}

}  // namespace

// One list for the reads and the copies in.
#define MK_SERVER_COLUMNS                                                                                       \
    "id, nazwisko, imiona, data_urodzenia, miejsce_urodzenia, wyznanie, adres, imie_ojca, wyznanie_ojca, "      \
    "imie_matki, nazwisko_panienskie, wyznanie_matki, data_chrztu, miejsce_chrztu, ksiega_chrztow, "            \
    "data_bierzmowania, miejsce_bierzmowania, imie_przyjete, swiadek_bierzmowania, szafarz_bierzmowania, "      \
    "ksiega_bierzmowania, data_slubu, miejsce_slubu, swiadek_slubu_1, swiadek_slubu_2, duchowny_asystujacy, "   \
    "id_malzonka, id_malzonka_real, id_malzonka_tekst"

// Results are read by position: id is column 0 and the three spouse columns are 26, 27 and 28. A
// new column placed before them shifts these numbers.
const char* const server_select_columns = MK_SERVER_COLUMNS;
// Binary COPY data carries no column names, so each row must supply its fields in exactly this
// order. COPY stores the given ids even though the column is GENERATED ALWAYS, and it does not
// advance the id sequence.
const char* const server_copy_in_sql = "COPY rekordy (" MK_SERVER_COLUMNS ") FROM STDIN (FORMAT binary)";

#undef MK_SERVER_COLUMNS

// Can be run again on an existing register: each step either checks what is there or has the same
// effect when repeated. PostgreSQL's table, role and grant statements are transactional, so
// nothing is kept unless the commit at the end is reached.
void initialize_server_register(ServerConnection& c, const QString& shown_location, const QString& users_role) {
    ServerTransaction transaction(c);
    // Must come before the version and the tables are looked at, so that a second run sees what
    // the first one committed. The lock is released when the transaction ends.
    c.query(init_lock_sql);
    refuse_newer(c, stored_schema_version(c));

    if (c.query("SELECT to_regclass('rekordy') IS NOT NULL").boolean(0, 0)) {
        print_line(QStringLiteral("Tabela rekordy już istnieje - sprawdzam strukturę"));
        // pg_attribute also lists system columns (attnum below 1) and keeps entries for dropped
        // columns; both are left out.
        PgResult columns = c.query(
            "SELECT attname::text FROM pg_attribute "
            "WHERE attrelid = 'rekordy'::regclass AND attnum > 0 AND NOT attisdropped");
        QSet<QString> present;
        for (int r = 0; r < columns.rows(); ++r) present.insert(columns.text(r, 0));
        const bool has_check =
            c.query("SELECT count(*) FROM pg_constraint WHERE conrelid = 'rekordy'::regclass "
                    "AND conname = 'rekordy_id_malzonka_jeden_typ'")
                .int64(0, 0) > 0;
        QStringList missing;
        for (const SpouseColumn& s : spouse_columns)
            if (!present.contains(QLatin1String(s.name))) missing << QLatin1String(s.name);
        // A table that has only id_malzonka and no constraint gets the two other columns first,
        // then the constraint.
        if (!missing.isEmpty() || !has_check) {
            print_line(QStringLiteral("Aktualizuję strukturę tabeli rekordy..."));
            for (const SpouseColumn& s : spouse_columns) {
                if (present.contains(QLatin1String(s.name))) continue;
                c.exec(QStringLiteral("ALTER TABLE rekordy ADD COLUMN %1 %2")
                           .arg(QLatin1String(s.name), QLatin1String(s.type))
                           .toUtf8()
                           .constData());
            }
            // Comes after the columns, because the constraint names all three. Adding it checks
            // the existing rows too: one with two of the values filled fails the whole
            // initialization.
            if (!has_check)
                c.exec("ALTER TABLE rekordy ADD CONSTRAINT rekordy_id_malzonka_jeden_typ "
                       "CHECK (num_nonnulls(id_malzonka, id_malzonka_real, id_malzonka_tekst) <= 1)");
        } else {
            print_line(QStringLiteral("Struktura tabeli rekordy jest aktualna"));
        }
    } else {
        print_line(QStringLiteral("Tworzenie nowej bazy danych..."));
        c.exec(create_rekordy_sql);
    }
    c.exec("CREATE TABLE IF NOT EXISTS settings (key text PRIMARY KEY, value text)");
    c.exec("CREATE TABLE IF NOT EXISTS metrykant_schemat (wersja integer NOT NULL)");
    // Emptying the table before the insert keeps a single version row however often this runs.
    c.exec("DELETE FROM metrykant_schemat");
    c.query("INSERT INTO metrykant_schemat (wersja) VALUES ($1)", {PgParam::int8(server_schema_version)});

    // The office's users reach the register through one role without login;
    // each person's own login role is made a member of it.
    const QString role = c.quote_identifier(users_role);
    // CREATE ROLE has no IF NOT EXISTS, and roles belong to the whole server rather than one
    // database, so the role may already exist. The lookup compares the plain name, while the
    // statements below need the quoted one.
    if (c.query("SELECT count(*) FROM pg_roles WHERE rolname = $1", {PgParam::text(users_role)}).int64(0, 0) == 0)
        c.exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(role).toUtf8().constData());
    const QString schema = c.quote_identifier(c.query("SELECT current_schema()::text").text(0, 0));
    const QString database = c.quote_identifier(c.query("SELECT current_database()::text").text(0, 0));
    const QString sequence = id_sequence_name(c);
    // The users may change entries and settings but only read the schema version. The sequence
    // name is already quoted by the server, so it is not quoted again. All four names go into one
    // arg() call, which fills the places in a single pass: a name that itself contains "%1" is
    // left as it is.
    const QString grants = QStringLiteral(
                               "GRANT CONNECT ON DATABASE %1 TO %2; "
                               "GRANT USAGE ON SCHEMA %3 TO %2; "
                               "GRANT SELECT, INSERT, UPDATE, DELETE ON rekordy, settings TO %2; "
                               "GRANT SELECT ON metrykant_schemat TO %2; "
                               "GRANT USAGE, SELECT ON SEQUENCE %4 TO %2")
                               .arg(database, role, schema, sequence);
    c.exec(grants.toUtf8().constData());
    transaction.commit();
    print_line(QStringLiteral("Baza danych utworzona/zweryfikowana pomyślnie: %1").arg(shown_location));
}

QString id_sequence_name(ServerConnection& c) {
    return c.query("SELECT pg_get_serial_sequence('rekordy', 'id')").text(0, 0);
}

// is_called tells whether last_value has been given out. With the sequence's step of 1, (1, false)
// means the next id is 1, and (7, true) means it is 8.
SequencePosition id_sequence_position(ServerConnection& c, const QString& sequence) {
    // The name comes from pg_get_serial_sequence, quoted as SQL needs it.
    const QByteArray sql = "SELECT last_value, is_called FROM " + sequence.toUtf8();
    const PgResult position = c.query(sql.constData());
    return {position.int64(0, 0), position.boolean(0, 1)};
}

// For a database "parafia" the role is "metrykant_parafia"; the database name in it keeps
// registers on one server from sharing a role by default.
QString default_users_role(const ServerLocation& location) {
    return QStringLiteral("metrykant_%1").arg(location.database_name());
}

bool server_holds_register(ServerConnection& c) {
    return c.query("SELECT to_regclass('rekordy') IS NOT NULL").boolean(0, 0);
}

// The table is checked before the version, so a database without a register is reported as such
// and not as a version problem.
void require_server_register(ServerConnection& c) {
    if (!server_holds_register(c))
        throw ServerError(ServerFault::not_a_register,
                          QStringLiteral("baza danych %1 nie zawiera tabeli rekordy (metrykant-server init tworzy rejestr)")
                              .arg(c.location().database),
                          QString(), c.location().host);
    refuse_newer(c, stored_schema_version(c));
}

// The column is chosen by the type that integer_affinity returns, not by the type passed in. The
// integer 12 gives (12, NULL, NULL), and an empty value leaves all three NULL, which the table's
// constraint allows. The order matches the column list.
std::array<PgParam, 3> spouse_params(const DbValue& value) {
    const DbValue stored = integer_affinity(value);
    std::array<PgParam, 3> params = {PgParam::null_of(pg_type::int8), PgParam::null_of(pg_type::float8),
                                     PgParam::null_of(pg_type::text)};
    if (const auto* i = std::get_if<qint64>(&stored)) params[0] = PgParam::int8(*i);
    else if (const auto* d = std::get_if<double>(&stored)) params[1] = PgParam::float8(*d);
    else if (const auto* t = std::get_if<QString>(&stored)) params[2] = PgParam::text(*t);
    return params;
}

// `column` is the first of the three spouse columns, which must stand side by side in the result.
// At most one is filled, so the first that is not NULL is the value; three NULLs give an empty
// DbValue.
DbValue spouse_value(const PgResult& result, int row, int column) {
    for (int k = 0; k < 3; ++k)
        if (!result.is_null(row, column + k)) return result.value(row, column + k);
    return DbValue();
}

}  // namespace mk
