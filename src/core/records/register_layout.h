#pragma once

#include "core/records/record_columns.h"

#include <QByteArray>
#include <QString>

namespace mk {

class Database;

// Where the record columns sit in a register's table rekordy, which may have
// been made by another program: columns in another order, or extra ones
// between them, are read by name all the same.
struct RegisterLayout {
    // Older registers lack id_malzonka; they read with that column empty and
    // need the column added before an entry is written.
    bool has_spouse_column = true;
};

// Looks at the columns of rekordy. A missing column other than id_malzonka
// throws DbError with a Polish reason naming it; a missing table throws
// SQLite's own "no such table: rekordy".
RegisterLayout read_register_layout(Database& db);

// The same on a connection of its own to an existing register; only reads.
RegisterLayout read_register_layout(const QString& db_path);

// The 27 record columns by name, in record column order (NULL in place of a
// missing id_malzonka), then `tail`: "SELECT id, nazwisko, ... FROM rekordy" + tail.
QByteArray select_records_sql(const RegisterLayout& layout, const char* tail);

}  // namespace mk
