#pragma once

#include "core/store/database.h"
#include "core/store/server_location.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

struct pg_conn;
struct pg_result;

namespace mk {

// What went wrong on a server, whatever the server's language: from the
// SQLSTATE where the server sent one, from the stage a connection failed
// in where it did not.
enum class ServerFault {
    busy,            // a lock not granted within the limit (55P03), a deadlock
    auth_failed,     // wrong or missing password, unknown user (28P01, 28000)
    unreachable,     // no connection, or the connection was lost (class 08, 57P0x)
    tls,             // the server's certificate is not trusted or names another host
    read_only,       // a read-only server or transaction (25006)
    full,            // the server's disk is full (53100)
    permission,      // the user lacks a right (42501)
    not_a_register,  // no such database or no register tables (3D000, 42P01)
    bad_text,        // a text the server cannot store (U+0000: 22021)
    newer_schema,    // the register was made by a newer program
    corrupt,         // XX001, XX002
    other,
};

// A failed step on a server: a store failure like a file's (its kind
// chooses the user's message), with the fault it was found as. `message` is
// the server's or libpq's own description; `describe_server_error` makes the
// user's message of it.
class ServerError : public DbError {
public:
    ServerError(ServerFault fault, const QString& message, const QString& sqlstate = QString(),
                const QString& host = QString());
    ServerFault fault() const { return fault_; }
    const QString& sqlstate() const { return sqlstate_; }  // empty when the server sent none
    const QString& host() const { return host_; }

private:
    ServerFault fault_;
    QString sqlstate_;
    QString host_;
};

// The kind of store failure that a server fault is.
ErrorKind error_kind_of(ServerFault fault);

ServerFault fault_of_sqlstate(const QString& sqlstate);

// The failure of a text holding U+0000, which the server cannot store:
// `before` is the text up to that character.
ServerError bad_text_error(const QString& before, const QString& host = QString());

// The user's message: a Polish sentence saying what is wrong, then the
// server's own description.
QString describe_server_error(const ServerError& error);

// Where the password comes from: asked for once per connection, never part
// of a location or a log. No value: connect without one (libpq may still
// use ~/.pgpass).
using PasswordSource = std::function<std::optional<QByteArray>(const ServerLocation&)>;

// The source that every connection of the program's own commands asks: the
// window sets one that reads the system credential store once per run and
// asks the user when it holds nothing (or held a refused password).
void set_server_password_source(PasswordSource source);
const PasswordSource& server_password_source();
// Told when the server refused the password the source gave, so that the
// source asks again instead of handing the same one back.
void set_server_password_refused_handler(std::function<void(const ServerLocation&)> handler);
void report_server_password_refused(const ServerLocation& location);

// One parameter in libpq's binary format: values reach the server as their
// bytes, never as SQL text (a text parameter in text format is cut at its
// first U+0000 without a word; in binary the server refuses it).
struct PgParam {
    unsigned int type = 0;  // the parameter's type OID
    QByteArray bytes;
    bool null = false;

    // Throws ServerError(bad_text) for a text holding U+0000.
    static PgParam text(const QString& value);
    static PgParam text(const std::optional<QString>& value);
    static PgParam int8(qint64 value);
    static PgParam float8(double value);
    static PgParam null_of(unsigned int type);
};

// The OIDs of the types the program exchanges.
namespace pg_type {
constexpr unsigned int boolean = 16, int8 = 20, int4 = 23, text = 25, float8 = 701;
}

// A query's result, freed on destruction. Results of `query` come in binary.
class PgResult {
public:
    explicit PgResult(pg_result* result = nullptr) : result_(result) {}
    ~PgResult();
    PgResult(PgResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int rows() const;
    bool is_null(int row, int column) const;
    QByteArrayView bytes(int row, int column) const;
    QString text(int row, int column) const;  // a NULL gives the empty text
    qint64 int64(int row, int column) const;   // int8 or int4
    double real(int row, int column) const;    // float8
    bool boolean(int row, int column) const;
    // The value by its column's type: NULL, int8/int4, float8, text.
    DbValue value(int row, int column) const;
    // Rows changed by a command.
    qint64 affected() const;

private:
    pg_result* result_;
};

// One connection for one operation, closed on destruction. A transaction
// left open (a failed operation) is rolled back first, so the server's
// register stays as it was.
class ServerConnection {
public:
    // Connects within the location's connect_timeout. Throws ServerError.
    ServerConnection(const ServerLocation& location, const PasswordSource& password);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // Statements without parameters (several allowed), text results.
    void exec(const char* sql);
    // One statement with positional parameters $1…, binary in and out.
    PgResult query(const char* sql, const std::vector<PgParam>& params = {});

    void begin(const char* how = "BEGIN");
    void commit();
    void rollback();
    bool in_transaction() const;

    // COPY … FROM STDIN: start, put data in pieces, end (the server's
    // verdict comes at the end).
    void copy_in_start(const char* sql);
    void copy_in_put(QByteArrayView data);
    void copy_in_end();
    // Ends a COPY … FROM STDIN as failed, so that the server throws its rows
    // away and the connection can roll back. Never throws.
    void copy_in_abort() noexcept;

    // COPY … TO STDOUT: start, then the server's data one message (a row)
    // after another; false at the end, when the server's verdict is in.
    // The view holds until the next call.
    void copy_out_start(const char* sql);
    bool copy_out_next(QByteArrayView& data);

    // Throws the failure a result (or, without one, the connection) reports;
    // frees the result.
    [[noreturn]] void throw_result_error(pg_result* result);

    // Quotes a name for SQL (a role, a database).
    QString quote_identifier(const QString& name) const;

    const ServerLocation& location() const { return location_; }
    pg_conn* handle() const { return conn_; }

private:
    [[noreturn]] void throw_connection_error(const QString& what);

    pg_conn* conn_ = nullptr;
    char* copy_buffer_ = nullptr;
    ServerLocation location_;
};

// A transaction for the length of one operation: rolled back on the way
// out unless committed, so a failed operation leaves the register as it was
// and the connection usable.
class ServerTransaction {
public:
    explicit ServerTransaction(ServerConnection& connection, const char* how = "BEGIN") : connection_(connection) {
        connection_.begin(how);
    }
    ~ServerTransaction() {
        if (!committed_) connection_.rollback();
    }
    ServerTransaction(const ServerTransaction&) = delete;
    ServerTransaction& operator=(const ServerTransaction&) = delete;
    void commit() {
        connection_.commit();
        committed_ = true;
    }

private:
    ServerConnection& connection_;
    bool committed_ = false;
};

}  // namespace mk
