/*
 * Answers a server connection's request for a password from memory, then from the credential
 * store, and last by asking the user. The functions share one state, returned by kept() and keyed
 * by server_password_key. program_password and password_refused run as callbacks once
 * install_server_password_source has registered them; a refusal drops the kept password and leaves
 * a mark that sends the next request straight to the prompt.
 */
#include "gui/server_passwords.h"

#include "core/signin/server_password_store.h"
#include "core/store/server_connection.h"
#include "gui/prompts.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

namespace mk {

namespace {

struct Kept {
    QHash<QString, QByteArray> passwords;  // by key, for this run
    QSet<QString> read;                    // keys whose store entry was read this run
    QSet<QString> remembered;              // keys the credential store holds
    QSet<QString> refused;                 // keys whose kept password the server refused
    QPointer<QWidget> parent;
};

Kept& kept() {
    static Kept k;
    return k;
}

std::optional<QByteArray> ask(const ServerLocation& location, bool refused) {
    const QString user = location.user.isEmpty() ? QStringLiteral("?") : location.user;
    QString label = QStringLiteral("Hasło użytkownika %1 do rejestru na serwerze %2:").arg(user, location.display_name());
    if (refused) label = QStringLiteral("Serwer nie przyjął hasła.\n") + label;
    const std::optional<QString> typed =
        Prompts::get().password(kept().parent, QStringLiteral("Rejestr na serwerze"), label);
    if (!typed) return std::nullopt;
    return typed->toUtf8();
}

std::optional<QByteArray> program_password(const ServerLocation& location) {
    const QString key = server_password_key(location);
    Kept& k = kept();
    // Taking the mark off makes one refusal lead to one prompt with the refusal text; a request
    // after a cancelled prompt goes through the lookup again.
    const bool refused = k.refused.remove(key);
    if (!refused)
        if (auto known = known_server_password(location)) return known;
    std::optional<QByteArray> typed = ask(location, refused);
    if (!typed) return std::nullopt;
    k.passwords.insert(key, *typed);
    // The user chose to remember this server's password: the store keeps
    // the newest one (a refused one asks again next time).
    if (k.remembered.contains(key)) remember_server_password(location, *typed);
    return typed;
}

// The remembered mark stays, so the password typed next replaces the refused one in the credential
// store.
void password_refused(const ServerLocation& location) {
    const QString key = server_password_key(location);
    kept().passwords.remove(key);
    kept().refused.insert(key);
}

}  // namespace

// Just user, host, port and database count, so locations that differ in anything else share one
// password.
QString server_password_key(const ServerLocation& location) {
    return server_password_store::entry_key(location.user, location.host, location.port, location.database);
}

void install_server_password_source(QWidget* parent) {
    kept().parent = parent;
    set_server_password_source(program_password);
    set_server_password_refused_handler(password_refused);
}

std::optional<QByteArray> known_server_password(const ServerLocation& location) {
    const QString key = server_password_key(location);
    Kept& k = kept();
    if (const auto found = k.passwords.constFind(key); found != k.passwords.constEnd()) return *found;
    if (k.read.contains(key)) return std::nullopt;
    // Marked before the outcome is known, so a missing entry or a failed read is not tried again
    // in this run.
    k.read.insert(key);
    const credential_store::ReadResult stored = server_password_store::read(key);
    if (stored.status != credential_store::ReadStatus::found) return std::nullopt;
    k.remembered.insert(key);
    const QByteArray password = stored.password.toUtf8();
    k.passwords.insert(key, password);
    return password;
}

void keep_server_password(const ServerLocation& location, const QByteArray& password) {
    const QString key = server_password_key(location);
    kept().passwords.insert(key, password);
    // An earlier refusal would otherwise still make program_password ask, although a newer
    // password is now kept.
    kept().refused.remove(key);
}

bool server_password_remembered(const ServerLocation& location) {
    known_server_password(location);
    return kept().remembered.contains(server_password_key(location));
}

// Does not put the password in memory. The key counts as read afterwards, so unless the caller
// also keeps the password, known_server_password finds none.
bool remember_server_password(const ServerLocation& location, const QByteArray& password) {
    const QString key = server_password_key(location);
    if (!server_password_store::write(key, QString::fromUtf8(password))) return false;
    kept().remembered.insert(key);
    kept().read.insert(key);
    return true;
}

// A password kept in memory stays in use for the run; only the store entry goes.
bool forget_remembered_server_password(const ServerLocation& location) {
    const QString key = server_password_key(location);
    if (!server_password_store::remove(key)) return false;
    kept().remembered.remove(key);
    kept().read.insert(key);
    return true;
}

// The prompts' parent is carried over, as the fresh state would have none.
void reset_server_passwords() {
    QPointer<QWidget> parent = kept().parent;
    kept() = Kept{};
    kept().parent = parent;
}

}  // namespace mk
