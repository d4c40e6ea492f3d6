/*
 * Writes the changes to the register: inserting, updating and deleting rows of table rekordy. Each
 * write opens its own connection, and only to a file that already exists, then begins a
 * transaction, runs one prepared statement and commits. The statement lives in an inner block so
 * that it is destroyed before the commit. The field order of the SQL texts and of
 * RecordData::values() must agree, since values are bound purely by position.
 */
#include "records/record_store.h"

#include "store/database.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace mk {

namespace {

constexpr const char* insert_sql =
    "INSERT INTO rekordy (nazwisko, imiona, data_urodzenia, miejsce_urodzenia, wyznanie, adres, "
    "imie_ojca, wyznanie_ojca, imie_matki, nazwisko_panienskie, wyznanie_matki, data_chrztu, "
    "miejsce_chrztu, ksiega_chrztow, data_bierzmowania, miejsce_bierzmowania, imie_przyjete, "
    "swiadek_bierzmowania, szafarz_bierzmowania, ksiega_bierzmowania, data_slubu, miejsce_slubu, "
    "swiadek_slubu_1, swiadek_slubu_2, duchowny_asystujacy, id_malzonka) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The fields take placeholders 1 to 26 in the same order as in the INSERT, which lets both share
// bind_fields; the id comes last, as number 27.
constexpr const char* update_sql =
    "UPDATE rekordy SET nazwisko = ?, imiona = ?, data_urodzenia = ?, miejsce_urodzenia = ?, "
    "wyznanie = ?, adres = ?, imie_ojca = ?, wyznanie_ojca = ?, imie_matki = ?, "
    "nazwisko_panienskie = ?, wyznanie_matki = ?, data_chrztu = ?, miejsce_chrztu = ?, "
    "ksiega_chrztow = ?, data_bierzmowania = ?, miejsce_bierzmowania = ?, imie_przyjete = ?, "
    "swiadek_bierzmowania = ?, szafarz_bierzmowania = ?, ksiega_bierzmowania = ?, "
    "data_slubu = ?, miejsce_slubu = ?, swiadek_slubu_1 = ?, swiadek_slubu_2 = ?, "
    "duchowny_asystujacy = ?, id_malzonka = ? WHERE id = ?";

// Opening a missing path would create an empty file there; a write to a
// register that has vanished must fail without leaving one behind.
Database open_existing(const QString& db_path) {
    // For a symbolic link this checks the target, so a dangling link is refused too.
    if (!QFileInfo::exists(db_path))
        throw DbError(QStringLiteral("unable to open database file"), SQLITE_CANTOPEN);
    return Database(db_path);
}

// SQLite numbers parameters from 1 but the array starts at 0: nazwisko, value 0, goes to parameter
// 1, and id_malzonka, value 25, to parameter 26.
void bind_fields(Statement& statement, const RecordData& data) {
    const auto values = data.values();
    for (int i = 0; i < record_field_count; ++i) statement.bind(i + 1, values[size_t(i)]);
}

}  // namespace

void insert_record(const QString& db_path, const RecordData& data) {
    Database db = open_existing(db_path);
    db.begin();
    {
        Statement statement = db.prepare(insert_sql);
        bind_fields(statement, data);
        statement.step();
    }
    db.commit();
}

// An id that matches no row changes nothing and is not reported to the caller.
void update_record(const QString& db_path, qint64 id, const RecordData& data) {
    Database db = open_existing(db_path);
    db.begin();
    {
        Statement statement = db.prepare(update_sql);
        bind_fields(statement, data);
        statement.bind(record_field_count + 1, id);
        statement.step();
    }
    db.commit();
}

// All ids go in one transaction. An id without a row, or one listed twice, simply deletes nothing
// the second time.
void delete_records(const QString& db_path, const QList<qint64>& ids) {
    Database db = open_existing(db_path);
    db.begin();
    {
        Statement statement = db.prepare("DELETE FROM rekordy WHERE id = ?");
        for (const qint64 id : ids) {
            statement.bind(1, id);
            statement.step();
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the next id needs this.
            statement.reset();
        }
    }
    db.commit();
}

std::optional<qint64> parse_delete_id(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Stricter than toLongLong, which would take a sign: " 007 " gives 7, while "-5", "+5" and "1
    // 2" give nothing.
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    const qint64 value = t.toLongLong(&ok);
    // Digits alone can still overflow: 9223372036854775808 is one past the largest qint64 and
    // gives nothing.
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace mk
