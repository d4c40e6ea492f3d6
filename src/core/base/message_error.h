#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace mk {

// What went wrong, as far as the user's message depends on it. Each store
// sets the kind where it knows its engine's result, so that the Polish text
// is chosen by the kind alone, never by the engine's wording. The kinds that
// only a register on a server meets come last.
enum class ErrorKind {
    other,
    busy,               // locked by another program beyond the waiting time
    read_only,
    full,               // no room on the disk
    not_a_database,
    no_register_table,  // a database without table rekordy
    cannot_open,        // missing, or no access to the file or its folder
    corrupt,
    permission,         // access refused by the engine itself
    io,
    register_layout,    // rekordy lacks a record column (a register made by another program)
    // A register on a server:
    unreachable,        // no connection, or it was lost
    auth_failed,        // user name or password refused
    tls,                // the server's certificate not trusted
    bad_text,           // a text the server cannot store (U+0000)
    newer_schema,       // made by a newer program
};

// A failure that carries its kind and its description. Each failure of a
// subsystem is a subclass of its own, so that a command catches only what
// it reports. The description is the user's message in Polish, except for
// a store's failures (DbError), which carry the engine's own text and whose
// user's message is chosen by their kind.
class MessageError : public std::exception {
public:
    explicit MessageError(QString message, ErrorKind kind = ErrorKind::other)
        : message_(std::move(message)), utf8_(message_.toUtf8()), kind_(kind) {}
    const QString& message() const { return message_; }
    ErrorKind kind() const { return kind_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
    ErrorKind kind_;
};

}  // namespace mk
