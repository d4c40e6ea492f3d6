#include "core/store/db_errors.h"

#include "core/store/database.h"

#include <sqlite3.h>

namespace mk {

QString describe_db_error(const DbError& error) {
    QString what;
    const QString& text = error.message();
    if (!error.reason().isEmpty()) {
        what = error.reason();
    } else if (text.contains(QLatin1String("no such table: rekordy"))) {
        what = QStringLiteral("Plik bazy danych nie zawiera tabeli 'rekordy'.");
    } else {
        switch (error.code()) {
        case SQLITE_NOTADB:
            what = QStringLiteral("Wybrany plik nie jest bazą danych SQLite.");
            break;
        case SQLITE_READONLY:
            what = QStringLiteral("Baza danych jest tylko do odczytu – brak uprawnień do zapisu pliku lub folderu.");
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            what = QStringLiteral("Baza danych jest zablokowana przez inny program (czekano 5 sekund). Spróbuj ponownie za chwilę.");
            break;
        case SQLITE_FULL:
            what = QStringLiteral("Brak miejsca na dysku – nie można zapisać zmian.");
            break;
        case SQLITE_CANTOPEN:
            what = QStringLiteral("Nie można otworzyć pliku bazy danych – plik nie istnieje albo brak uprawnień do pliku lub jego folderu.");
            break;
        case SQLITE_CORRUPT:
            what = QStringLiteral("Plik bazy danych jest uszkodzony.");
            break;
        case SQLITE_PERM:
        case SQLITE_AUTH:
            what = QStringLiteral("Brak uprawnień do pliku bazy danych.");
            break;
        case SQLITE_IOERR:
            what = QStringLiteral("Błąd odczytu lub zapisu pliku bazy danych.");
            break;
        default:
            what = QStringLiteral("Operacja na bazie danych nie powiodła się.");
        }
    }
    // Said only of a failed write, whose transaction was rolled back: a file
    // that fails to read may well have been changed by someone else.
    if (error.in_write()) what += QStringLiteral("\nPlik bazy danych nie został zmieniony.");
    return what + QStringLiteral("\n\nSzczegóły: ") + text;
}

}  // namespace mk
