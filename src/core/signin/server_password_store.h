#pragma once

#include "core/signin/credential_store.h"

#include <QString>

namespace mk::server_password_store {

// The passwords of register servers live in the program's service of the
// system credential store, one entry per server user and database, apart
// from the remembered sign-in: "Rejestr/<user>@<host>:<port>/<db>". An
// empty port is libpq's 5432, an empty database the user's name.
QString entry_key(const QString& user, const QString& host, const QString& port, const QString& database);

credential_store::ReadResult read(const QString& key);
bool write(const QString& key, const QString& password);
// True when the entry is gone afterwards (also when it never existed).
bool remove(const QString& key);

}  // namespace mk::server_password_store
