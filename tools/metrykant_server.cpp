// Looks after a register on a PostgreSQL server:
//   metrykant-server init LOCATION [--role NAME]
//   metrykant-server upload LOCATION baza.db [--replace]
//   metrykant-server snapshot LOCATION [FOLDER]
// LOCATION is postgresql://user@host:port/db?… without a password. The
// password is read from --password-file FILE, asked for on the terminal, or
// left to libpq (PGPASSWORD, ~/.pgpass) when there is no terminal.
#include "core/store/database.h"
#include "core/store/safety_copy.h"
#include "core/store/server_connection.h"
#include "core/store/server_copy.h"
#include "core/store/server_location.h"
#include "core/store/server_schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include "terminal_input.h"

#include <cstdio>
#include <string>

namespace {

void say_error(const QString& text) { std::fprintf(stderr, "metrykant-server: %s\n", text.toUtf8().constData()); }

// Returns the exit code for a wrong call, so main can leave with "return usage()".
int usage() {
    std::fprintf(stderr,
                 "Użycie:\n"
                 "  metrykant-server init LOKALIZACJA [--role NAZWA]\n"
                 "  metrykant-server upload LOKALIZACJA baza.db [--replace]\n"
                 "  metrykant-server snapshot LOKALIZACJA [FOLDER]\n"
                 "Opcja wspólna: --password-file PLIK (hasło w pierwszym wierszu).\n"
                 "LOKALIZACJA: postgresql://użytkownik@serwer:port/baza (bez hasła).\n");
    return 2;
}

// The first line of a file, without its line end.
std::optional<QByteArray> password_from_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw mk::ServerLocationError(QStringLiteral("Nie można odczytać pliku hasła %1: %2").arg(path, file.errorString()));
    // Both "\n" and "\r\n" endings are removed, but blanks stay part of the password. An empty
    // first line gives an empty password, not nullopt, so naming a file settles the matter without
    // a question.
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    return line;
}

// Asks on the terminal without echo; no terminal, no question.
std::optional<QByteArray> password_from_terminal(const mk::ServerLocation& where) {
    std::string line;
    {
        // The inner block ends the life of hidden before the line break is printed. The prompt
        // goes to stderr, which keeps stdout for results.
        const mk::tools::HiddenInput hidden;
        if (!hidden.tty()) return std::nullopt;
        std::fprintf(stderr, "Hasło użytkownika %s (%s): ", where.user.toUtf8().constData(),
                     where.display_name().toUtf8().constData());
        mk::tools::read_line(line);
    }
    std::fprintf(stderr, "\n");
    // QByteArray copies the bytes, so wiping line afterwards leaves the returned password intact.
    QByteArray password(line.data(), qsizetype(line.size()));
    mk::tools::wipe(line);
    return password;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Qt derives its default settings and data locations from this name, so it is set before any
    // of the register code runs.
    QCoreApplication::setOrganizationName(QStringLiteral("Metrykant"));
    QStringList args = app.arguments().mid(1);

    QString password_file;
    bool replace = false;
    QString role;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option that needs a value but comes last fails the size check here, falls through to
        // the test for "--" and ends in the usage text. Options may stand before, between or after
        // the positional arguments.
        if (a == QLatin1String("--password-file") && i + 1 < args.size()) password_file = args[++i];
        else if (a == QLatin1String("--role") && i + 1 < args.size()) role = args[++i];
        else if (a == QLatin1String("--replace")) replace = true;
        else if (a.startsWith(QLatin1String("--"))) return usage();
        else positional << a;
    }
    if (positional.size() < 2) return usage();
    const QString command = positional[0];
    // init takes exactly two positional arguments, upload three, and snapshot two or three; fewer
    // than two were turned away above.
    if (!(command == QLatin1String("init") && positional.size() == 2) &&
        !(command == QLatin1String("upload") && positional.size() == 3) &&
        !(command == QLatin1String("snapshot") && positional.size() <= 3))
        return usage();

    try {
        const mk::ServerLocation where = mk::parse_server_location(positional[1]);
        // A callback, not a value: the file is read or the question asked only when it is called.
        // A given password file takes precedence over the terminal.
        const mk::PasswordSource password = [&](const mk::ServerLocation& l) {
            return password_file.isEmpty() ? password_from_terminal(l) : password_from_file(password_file);
        };
        mk::ServerConnection connection(where, password);
        if (command == QLatin1String("init")) {
            // The role may be derived from the location, so the name in use is printed for the
            // operator.
            const QString users = role.isEmpty() ? mk::default_users_role(where) : role;
            mk::initialize_server_register(connection, where.text, users);
            std::printf("Rola użytkowników rejestru: %s\n", users.toUtf8().constData());
        } else if (command == QLatin1String("upload")) {
            // The casts make the arguments match %lld whatever integer types the summary fields
            // have.
            const mk::UploadSummary done = mk::upload_file_register(connection, positional[2], replace);
            std::printf("Przesłano wpisów: %lld, ustawień: %lld; następny wpis otrzyma ID %lld\n",
                        static_cast<long long>(done.entries), static_cast<long long>(done.settings),
                        static_cast<long long>(done.next_id));
        } else {
            const QString folder = positional.size() == 3 ? positional[2] : mk::server_safety_copy_folder();
            mk::snapshot_server_register(connection, folder);
        }
    } catch (const mk::ServerError& e) {
        // Handlers are tried from top to bottom and the first match wins, so a more general error
        // class must stay below those derived from it.
        say_error(mk::describe_server_error(e));
        return 1;
    } catch (const mk::DbError& e) {
        say_error(QStringLiteral("Nie można odczytać pliku rejestru: %1").arg(e.message()));
        return 1;
    } catch (const mk::MessageError& e) {
        say_error(e.message());
        return 1;
    }
    return 0;
}
