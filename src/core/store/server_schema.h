#pragma once

#include "core/store/database.h"
#include "core/store/server_connection.h"

#include <QString>

#include <array>
#include <vector>

namespace mk {

// The register's 27 columns in their fixed order, as the file has them.
inline constexpr std::array<const char*, 27> register_columns = {
    "id", "nazwisko", "imiona", "data_urodzenia", "miejsce_urodzenia", "wyznanie", "adres", "imie_ojca",
    "wyznanie_ojca", "imie_matki", "nazwisko_panienskie", "wyznanie_matki", "data_chrztu", "miejsce_chrztu",
    "ksiega_chrztow", "data_bierzmowania", "miejsce_bierzmowania", "imie_przyjete", "swiadek_bierzmowania",
    "szafarz_bierzmowania", "ksiega_bierzmowania", "data_slubu", "miejsce_slubu", "swiadek_slubu_1",
    "swiadek_slubu_2", "duchowny_asystujacy", "id_malzonka"};

// The version of the server schema that this program writes; a register
// of a higher version is refused (ServerFault::newer_schema).
constexpr int server_schema_version = 1;

// On the server the spouse id's three SQLite types live in three columns,
// at most one of them set; this is the select list that reads a row back
// in the file's column order with the three at the end.
extern const char* const server_select_columns;
// "COPY rekordy (<those columns>) FROM STDIN (FORMAT binary)": whole rows, ids given.
extern const char* const server_copy_in_sql;

// Creates the register's tables on the server (or adds what an older
// register lacks), records the schema version and grants the users' role
// (created when missing, without login) the rights the program needs, all
// in one transaction. Prints the file's progress lines, the last one
// naming `shown_location`.
void initialize_server_register(ServerConnection& connection, const QString& shown_location,
                                const QString& users_role);
// The users' role of a register unless the administrator names another:
// metrykant_<database>, since roles are the whole server's and a diocese may
// keep several parishes' registers on one.
QString default_users_role(const ServerLocation& location);

// True when the server's database holds the register (table rekordy).
bool server_holds_register(ServerConnection& connection);
// Throws ServerError (not_a_register, newer_schema) unless the database
// holds a register this program can work on.
void require_server_register(ServerConnection& connection);

// The name of the identity sequence of rekordy's id, as SQL names it.
QString id_sequence_name(ServerConnection& connection);
// Where that sequence stands: the last value and whether it was given out.
struct SequencePosition {
    qint64 last_value = 1;
    bool is_called = false;
};
SequencePosition id_sequence_position(ServerConnection& connection, const QString& sequence);

// The three spouse-id parameters (int8, float8, text) for a value as the
// file would store it: a text goes through INTEGER affinity first.
std::array<PgParam, 3> spouse_params(const DbValue& value);
// The spouse id back from the three columns starting at `column`.
DbValue spouse_value(const PgResult& result, int row, int column);

}  // namespace mk
