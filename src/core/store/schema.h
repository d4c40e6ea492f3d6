#pragma once

#include "core/store/database.h"
#include "core/store/safety_copy.h"

#include <QString>

#include <optional>
#include <utility>

namespace mk {

// Creates rekordy in a file that lacks it, or adds id_malzonka to an older
// one, and makes sure the settings table exists. Prints its progress lines.
void initialize_database(const QString& db_path);

// The upgrade that initialize_database runs on an older register (id_malzonka
// added as the last column), on its own, for a write that needs the column.
// Changes nothing in a register that has it. Throws DbError.
// `copy` runs first, under the write lock; false when it says to stop.
bool add_spouse_column(const QString& db_path, const SafetyCopyStep& copy = {});

// The settings table of the database file; each call uses its own connection.
std::optional<QString> read_setting(const QString& db_path, const QString& key,
                                    const std::optional<QString>& default_value = std::nullopt);
void write_setting(const QString& db_path, const QString& key, const QString& value);
// Stores each pair under its key, all in one transaction: either every pair
// is stored or none. Only into an existing file: a missing one throws as
// open_existing does, so a register that has been moved is never created
// anew.
void write_settings(const QString& db_path, const QList<std::pair<QString, QString>>& pairs);

// True when the file holds table rekordy (checked on a connection of its own).
bool has_records_table(const QString& db_path);

// A connection to a file that must exist already: opening a missing path
// would create an empty one. A missing file throws DbError (SQLITE_CANTOPEN,
// "unable to open database file").
Database open_existing(const QString& db_path);

// True when the existing file at db_path holds table rekordy, false when it
// does not (an empty file included). A missing file throws as open_existing
// does, one that cannot be read as a database with SQLite's text. Only
// reads: the file is never changed.
bool holds_register(const QString& db_path);

// Throws DbError of the kind no_register_table, with SQLite's own
// description, unless the file of `db` holds table rekordy; a file that
// cannot be read as a database throws by its own kind.
void require_records_table(Database& db);

// A connection to an existing register: a missing file throws as
// open_existing does, a file without rekordy as require_records_table.
Database open_register(const QString& db_path);

}  // namespace mk
