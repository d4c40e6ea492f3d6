/*
 * Turns a DbError into text for the user. A ServerError is told apart by its dynamic type and gets
 * its whole text from describe_server_error(), so sentences about a file are not said of a server.
 * For the rest, the long form picks a sentence by kind, lets the program's own reason replace it,
 * adds a note after a failed write and ends with the engine's description; the short form is that
 * description alone.
 */
#include "core/store/db_errors.h"

#include "core/store/database.h"
#include "core/store/server_connection.h"

namespace mk {

QString short_db_error(const DbError& error) {
    if (const auto* server = dynamic_cast<const ServerError*>(&error)) return describe_server_error(*server);
    return error.message();
}

QString describe_db_error(const DbError& error) {
    if (const auto* server = dynamic_cast<const ServerError*>(&error)) return describe_server_error(*server);
    QString what;
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added without a sentence.
    switch (error.kind()) {
    // error_kind_of() does not yield this kind; it has to be given to DbError explicitly.
    case ErrorKind::no_register_table:
        what = QStringLiteral("Plik bazy danych nie zawiera tabeli 'rekordy'.");
        break;
    case ErrorKind::not_a_database:
        what = QStringLiteral("Wybrany plik nie jest bazą danych SQLite.");
        break;
    case ErrorKind::read_only:
        what = QStringLiteral("Baza danych jest tylko do odczytu – brak uprawnień do zapisu pliku lub folderu.");
        break;
    case ErrorKind::busy:
        what = QStringLiteral("Baza danych jest zablokowana przez inny program (czekano 5 sekund). Spróbuj ponownie za chwilę.");
        break;
    case ErrorKind::full:
        what = QStringLiteral("Brak miejsca na dysku – nie można zapisać zmian.");
        break;
    case ErrorKind::cannot_open:
        what = QStringLiteral("Nie można otworzyć pliku bazy danych – plik nie istnieje albo brak uprawnień do pliku lub jego folderu.");
        break;
    case ErrorKind::corrupt:
        what = QStringLiteral("Plik bazy danych jest uszkodzony.");
        break;
    case ErrorKind::permission:
        what = QStringLiteral("Brak uprawnień do pliku bazy danych.");
        break;
    case ErrorKind::io:
        what = QStringLiteral("Błąd odczytu lub zapisu pliku bazy danych.");
        break;
    // These kinds share the general sentence; a reason, if set, or the details below tell them
    // apart.
    case ErrorKind::register_layout:
    case ErrorKind::unreachable:
    case ErrorKind::auth_failed:
    case ErrorKind::tls:
    case ErrorKind::bad_text:
    case ErrorKind::newer_schema:
    case ErrorKind::other:
        what = QStringLiteral("Operacja na bazie danych nie powiodła się.");
        break;
    }
    // What the program found itself says it in its own words.
    if (!error.reason().isEmpty()) what = error.reason();
    // Said only of a failed write, whose transaction was rolled back: a file
    // that fails to read may well have been changed by someone else.
    if (error.in_write()) what += QStringLiteral("\nPlik bazy danych nie został zmieniony.");
    // A write that met a locked file thus reads: the busy sentence, on the next line that the file
    // was not changed, then a blank line and the details.
    return what + QStringLiteral("\n\nSzczegóły: ") + error.message();
}

}  // namespace mk
