#pragma once

#include <QString>

#include <array>
#include <optional>

namespace mk {

constexpr int record_column_count = 27;  // id + 26 fields
constexpr int record_field_count = 26;

// Columns of table rekordy, in their fixed order; id first, id_malzonka last.
extern const std::array<const char*, record_column_count> record_columns;

// Creates rekordy in a file that lacks it, or adds id_malzonka to an older
// one, and makes sure the settings table exists. Prints its progress lines.
void initialize_database(const QString& db_path);

// The settings table of the database file; each call uses its own connection.
std::optional<QString> read_setting(const QString& db_path, const QString& key,
                                    const std::optional<QString>& default_value = std::nullopt);
void write_setting(const QString& db_path, const QString& key, const QString& value);

// True when the file holds table rekordy (checked on a connection of its own).
bool has_records_table(const QString& db_path);

}  // namespace mk
