/*
 * Creates and upgrades the SQLite tables rekordy and settings, and opens register files for other
 * code. The entry points differ in what they demand of a path: some open it directly,
 * open_existing refuses a missing file, and open_register also refuses a file without a usable
 * rekordy. Changes to rekordy run inside a transaction begun before the table is inspected, so the
 * check and the change belong together. The settings table is created on demand by the functions
 * that read or write it.
 */
#include "core/store/schema.h"

#include "core/base/diagnostic_line.h"
#include "core/store/database.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace mk {

// Has no IF NOT EXISTS, so it fails on a file that already has the table; initialize_database
// tests has_table first.
const char* const create_rekordy_sql =
    "CREATE TABLE rekordy ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "nazwisko TEXT NOT NULL, "
    "imiona TEXT NOT NULL, "
    "data_urodzenia TEXT, miejsce_urodzenia TEXT, wyznanie TEXT, adres TEXT, "
    "imie_ojca TEXT, wyznanie_ojca TEXT, imie_matki TEXT, nazwisko_panienskie TEXT, "
    "wyznanie_matki TEXT, data_chrztu TEXT, miejsce_chrztu TEXT, ksiega_chrztow TEXT, "
    "data_bierzmowania TEXT, miejsce_bierzmowania TEXT, imie_przyjete TEXT, "
    "swiadek_bierzmowania TEXT, szafarz_bierzmowania TEXT, ksiega_bierzmowania TEXT, "
    "data_slubu TEXT, miejsce_slubu TEXT, swiadek_slubu_1 TEXT, swiadek_slubu_2 TEXT, "
    "duchowny_asystujacy TEXT, id_malzonka INTEGER)";

const char* const create_settings_sql =
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)";

namespace {

// Adds id_malzonka to an older rekordy; false when it is there already.
bool upgrade_records_table(Database& db) {
    bool has_spouse = false;
    {
        // Column 1 of table_info is the column's name. SQLite ignores case in names, so an
        // existing ID_MALZONKA must count too, or ALTER TABLE would fail on a duplicate.
        auto info = db.prepare("PRAGMA table_info(rekordy)");
        while (info.step()) {
            if (info.text(1).compare(QLatin1String("id_malzonka"), Qt::CaseInsensitive) == 0) has_spouse = true;
        }
    }
    if (has_spouse) return false;
    print_line(QStringLiteral("Aktualizuję strukturę tabeli rekordy..."));
    // Without a default, the new column reads as NULL in the rows already there.
    db.exec("ALTER TABLE rekordy ADD COLUMN id_malzonka INTEGER");
    return true;
}

}  // namespace

void initialize_database(const QString& db_path) {
    Database db(db_path);
    db.begin();
    if (db.has_table("rekordy")) {
        print_line(QStringLiteral("Tabela rekordy już istnieje - sprawdzam strukturę"));
        if (!upgrade_records_table(db)) print_line(QStringLiteral("Struktura tabeli rekordy jest aktualna"));
    } else {
        print_line(QStringLiteral("Tworzenie nowej bazy danych..."));
        db.exec(create_rekordy_sql);
    }
    db.exec(create_settings_sql);
    db.commit();
    print_line(QStringLiteral("Baza danych utworzona/zweryfikowana pomyślnie: %1").arg(db_path));
}

// With default "5", a missing key gives "5", while a key stored as NULL gives no value. Reading
// may also write, because the settings table is created first when it is absent.
std::optional<QString> read_setting(const QString& db_path, const QString& key,
                                    const std::optional<QString>& default_value) {
    Database db(db_path);
    try {
        db.exec(create_settings_sql);
    } catch (const DbError& e) {
        // A read-only file without the table cannot gain it; it simply holds
        // no settings. Every other failure is the caller's to report.
        if (e.kind() != ErrorKind::read_only || db.has_table("settings")) throw;
        return default_value;
    }
    auto q = db.prepare("SELECT value FROM settings WHERE key=?");
    q.bind(1, key);
    if (!q.step()) return default_value;
    if (q.is_null(0)) return std::nullopt;  // a stored NULL is a value of its own
    return q.text(0);
}

namespace {

void store_settings(Database& db, const QList<std::pair<QString, QString>>& pairs) {
    db.begin();
    db.exec(create_settings_sql);
    // The key is the primary key, so a repeated one replaces the earlier row: when pairs holds a
    // key twice, the last value stays.
    auto q = db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)");
    for (const auto& [key, value] : pairs) {
        q.bind(1, key).bind(2, value);
        q.run();
    }
    db.commit();
}

}  // namespace

void write_setting(const QString& db_path, const QString& key, const QString& value) {
    Database db(db_path);
    store_settings(db, {{key, value}});
}

void write_settings(const QString& db_path, const QList<std::pair<QString, QString>>& pairs) {
    // Fails as a whole, as a record write does, and says so alike.
    as_write([&] {
        Database db = open_existing(db_path);
        store_settings(db, pairs);
    });
}

// False means only that the copy step stopped the command; true also covers a table that already
// had the column. The copy must come after begin and before the upgrade, since it has to hold the
// register unchanged.
bool add_spouse_column(const QString& db_path, const SafetyCopyStep& copy) {
    Database db = open_register(db_path);
    db.begin();
    if (copy) {
        FileCopySource source(db);
        if (!copy(source)) return false;
    }
    if (upgrade_records_table(db)) db.commit();
    return true;
}

bool has_records_table(const QString& db_path) {
    Database db(db_path);
    return db.has_table("rekordy");
}

// The test comes first because opening a missing path would create an empty database there.
Database open_existing(const QString& db_path) {
    if (!QFileInfo::exists(db_path))
        throw DbError(QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN)), SQLITE_CANTOPEN);
    return Database(db_path);
}

bool holds_register(const QString& db_path) { return open_existing(db_path).has_table("rekordy"); }

void require_records_table(Database& db) {
    // SQLite's answer to a statement on the table: SQLITE_ERROR is a table
    // that is not there, any other failure is the file's own.
    sqlite3_stmt* statement = nullptr;
    // The statement is only prepared, never stepped, so an empty table passes as well.
    const int rc = sqlite3_prepare_v2(db.handle(), "SELECT 1 FROM rekordy", -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_finalize(statement);
        return;
    }
    if (rc == SQLITE_ERROR)
        throw DbError(ErrorKind::no_register_table, QString::fromUtf8(sqlite3_errmsg(db.handle())), rc);
    throw_db_error(db.handle(), rc);
}

Database open_register(const QString& db_path) {
    Database db = open_existing(db_path);
    require_records_table(db);
    return db;
}

}  // namespace mk
