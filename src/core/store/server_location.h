#pragma once

#include "core/base/message_error.h"

#include <QList>
#include <QPair>
#include <QString>

namespace mk {

// A server location that cannot be used; the message says why, in Polish.
class ServerLocationError : public MessageError {
public:
    using MessageError::MessageError;
};

// Where a register on a PostgreSQL server lives, from a location
// "postgresql://user@host:port/db?option=value&…". Never holds a password.
struct ServerLocation {
    QString text;      // the location as given
    QString user;      // empty: libpq's default (the system user)
    QString host;
    QString port;      // empty: 5432
    QString database;  // empty: the user's name
    // The connection options the program uses, in libpq's keywords: the
    // location's own query options first, then the program's defaults for
    // what the location does not set (TLS, time-outs, keepalives).
    QList<QPair<QString, QString>> options;

    // The value of a libpq keyword as the connection will use it, or empty.
    QString option(const QString& keyword) const;
    // "host:port/db", for file names and messages.
    QString display_name() const;
    // The database as the server takes it: libpq's default is the user's name.
    QString database_name() const { return database.isEmpty() ? user : database; }
};

// True when the text is a server location at all (postgresql:// or
// postgres://), as opposed to a file path.
bool is_server_location(const QString& text);

// Parses a location. Throws ServerLocationError for one that libpq cannot
// read, that names no host, or that holds a password: a password belongs in
// the system credential store, never in a location that is stored in
// settings and shown in messages.
ServerLocation parse_server_location(const QString& text);

// True for a host on this machine (127.0.0.0/8, ::1, localhost, a socket
// folder): there an unencrypted connection leaves nothing on a wire.
bool is_loopback_host(const QString& host);

// The program's fixed connection limits.
constexpr int server_connect_timeout_s = 5;
constexpr int server_lock_timeout_ms = 5000;
// A workstation that loses power inside a transaction frees its locks
// after this long.
constexpr int server_idle_in_transaction_timeout_ms = 60000;

}  // namespace mk
