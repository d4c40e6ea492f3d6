// Provisions the offline account of an installation:
//   metrykant-offline-account [--installation FILE] USER < password
// The password is read from standard input (on a terminal typed twice, from
// a pipe one line) and only its salted hash is written to the installation
// settings: METRYKANT_INSTALLATION or --installation, else the system-wide
// Metrykant.ini.
#include "core/signin/installation.h"
#include "core/signin/password_hash.h"

#include <QCoreApplication>
#include <QSettings>

#include "terminal_input.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <string>

namespace {

using mk::tools::HiddenInput;
using mk::tools::read_line;
using mk::tools::wipe;

void usage() {
    std::fputs("użycie: metrykant-offline-account [--installation PLIK] NAZWA_UŻYTKOWNIKA < hasło\n", stderr);
}

// The password from standard input. On a terminal it is typed twice with the
// echo off, and a mismatch is refused; from a pipe it is one line.
enum class Read { ok, mismatch };
Read read_password(std::string& out) {
    std::string again;
    {
        const HiddenInput hidden;
        if (!hidden.tty()) {
            read_line(out);
            return Read::ok;
        }
        std::fputs("Hasło: ", stderr);
        read_line(out);
        std::fputs("\nPowtórz hasło: ", stderr);
        read_line(again);
    }
    std::fputc('\n', stderr);
    const bool same = again == out;
    wipe(again);
    if (same) return Read::ok;
    wipe(out);
    return Read::mismatch;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == QLatin1String("--installation")) {
        qputenv("METRYKANT_INSTALLATION", args[1].toLocal8Bit());
        args = args.mid(2);
    }
    if (args.size() != 1 || args[0].startsWith(QLatin1String("--"))) {
        usage();
        return 2;
    }
    const QString username = args[0].trimmed();
    if (username.isEmpty()) {
        std::fputs("metrykant-offline-account: nazwa użytkownika nie może być pusta\n", stderr);
        return 2;
    }

    std::string password;
    if (read_password(password) == Read::mismatch) {
        std::fputs("metrykant-offline-account: hasła nie są zgodne\n", stderr);
        return 2;
    }
    if (password.empty()) {
        std::fputs("metrykant-offline-account: hasło nie może być puste\n", stderr);
        return 2;
    }
    QString text = QString::fromUtf8(password.data(), qsizetype(password.size()));
    OPENSSL_cleanse(password.data(), password.size());
    const QString hash = mk::hash_password(text);
    text.fill(QLatin1Char(' '));
    if (hash.isEmpty()) {
        std::fputs("metrykant-offline-account: nie udało się obliczyć skrótu hasła\n", stderr);
        return 1;
    }

    QString error;
    if (!mk::installation::write_offline_account(username, hash, &error)) {
        std::fprintf(stderr, "metrykant-offline-account: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::printf("Konto offline \"%s\" zapisane w %s\n", username.toUtf8().constData(),
                mk::installation::open_settings()->fileName().toUtf8().constData());
    return 0;
}
