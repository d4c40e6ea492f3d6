/*
 * Finds out which record columns a register's table has and builds the SELECT that reads them in
 * record column order. The layout returned by the first step decides how select_records_sql treats
 * id_malzonka, so it should come from the same register the query will run on.
 */
#include "core/records/register_layout.h"

#include "core/store/database.h"
#include "core/store/schema.h"

#include <sqlite3.h>

#include <array>

namespace mk {

RegisterLayout read_register_layout(Database& db) {
    std::array<bool, record_column_count> present{};
    // Counts unknown columns too: table_info gives no rows for a missing table, so zero means
    // there is no table rather than a foreign one.
    int seen = 0;
    {
        Statement info = db.prepare("PRAGMA table_info(rekordy)");
        while (info.step()) {
            ++seen;
            // SQLite matches column names without regard to ASCII case.
            const QByteArray name = info.text(1).toUtf8().toLower();
            const int column = find_column(std::string_view(name.constData(), size_t(name.size())));
            // Extra columns have no place in the record and are passed over.
            if (column >= 0) present[size_t(column)] = true;
        }
    }
    // No table at all: said as every other reader says it.
    if (seen == 0) require_records_table(db);
    for (int c = 0; c < record_column_count; ++c) {
        // Only id_malzonka may be absent; otherwise the first missing column in record order is
        // the one named.
        if (present[size_t(c)] || c == column_index("id_malzonka")) continue;
        const QString name = QString::fromLatin1(record_columns[size_t(c)].name);
        throw DbError(ErrorKind::register_layout, QStringLiteral("no such column: %1").arg(name), SQLITE_ERROR,
                      QStringLiteral("Tabela 'rekordy' w tym pliku nie ma kolumny '%1' – to nie jest rejestr "
                                     "w układzie tego programu, więc nie zostanie wczytany ani zmieniony.")
                          .arg(name));
    }
    return RegisterLayout{present[size_t(column_index("id_malzonka"))]};
}

RegisterLayout read_register_layout(const QString& db_path) {
    Database db = open_existing(db_path);
    return read_register_layout(db);
}

// `tail` is joined on directly, so a non-empty one must bring its own leading space, as in " ORDER
// BY id".
QByteArray select_records_sql(const RegisterLayout& layout, const char* tail) {
    QByteArray sql = "SELECT ";
    for (int c = 0; c < record_column_count; ++c) {
        if (c > 0) sql += ", ";
        if (c == column_index("id_malzonka") && !layout.has_spouse_column) {
            // Holds the column's place, so the result still has 27 columns and readers can go by
            // position.
            sql += "NULL";
        } else {
            sql += '"';
            sql += record_columns[size_t(c)].name;
            sql += '"';
        }
    }
    return sql + " FROM rekordy" + tail;
}

}  // namespace mk
