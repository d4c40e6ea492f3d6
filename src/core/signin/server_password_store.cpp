/*
 * Builds the entry name for a register server's password and passes reads, writes and removals to
 * credential_store, whose results come back unchanged.
 */
#include "core/signin/server_password_store.h"

namespace mk::server_password_store {

QString entry_key(const QString& user, const QString& host, const QString& port, const QString& database) {
    // User "reader" on host "db" with port and database empty gives
    // "Rejestr/reader@db:5432/reader". Changing this format would orphan entries already stored.
    return QStringLiteral("Rejestr/%1@%2:%3/%4")
        .arg(user, host, port.isEmpty() ? QStringLiteral("5432") : port, database.isEmpty() ? user : database);
}

credential_store::ReadResult read(const QString& key) { return credential_store::read_entry(key); }

bool write(const QString& key, const QString& password) { return credential_store::write_entry(key, password); }

bool remove(const QString& key) { return credential_store::delete_entry(key); }

}  // namespace mk::server_password_store
