#pragma once

#include "core/base/message_error.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <optional>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace mk {

// One SQLite value as read from or bound to a statement.
using DbValue = std::variant<std::monostate, qint64, double, QString>;

// A failed database step: its kind, SQLite's own description (message())
// and primary result code.
class DbError : public MessageError {
public:
    // The kind that the result code stands for.
    DbError(const QString& message, int code);
    // A kind that the code alone does not tell (SQLITE_ERROR covers a
    // missing table as well as any other fault of a statement).
    DbError(ErrorKind kind, const QString& message, int code);
    // A failure the program found itself, with its Polish sentence.
    DbError(ErrorKind kind, const QString& message, int code, const QString& reason);
    int code() const { return code_; }
    // The Polish sentence that says what is wrong, when the program found
    // it itself; otherwise empty and the kind says it.
    const QString& reason() const { return reason_; }
    // True when the step failed inside a write transaction (or while
    // starting one): the transaction is rolled back, so the file holds
    // nothing of the failed operation.
    bool in_write() const { return in_write_; }
    void set_in_write() { in_write_ = true; }

private:
    int code_;
    QString reason_;
    bool in_write_ = false;
};

// Runs a write that fails as a whole: whatever step fails, the register holds
// nothing of it, and the failure says so (DbError::in_write) for the user's
// message.
template <typename Write>
auto as_write(Write write) {
    try {
        return write();
    } catch (DbError& e) {
        e.set_in_write();
        throw;
    }
}

// The kind of failure that a primary SQLite result code stands for.
ErrorKind error_kind_of(int sqlite_code);

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds positional parameters, counting from 1.
    Statement& bind(int index, const DbValue& value);
    Statement& bind(int index, const QString& text);
    Statement& bind(int index, const std::optional<QString>& text);
    Statement& bind(int index, qint64 number);
    // Binds UTF-8 text without copying it: the bytes must outlive the step.
    // Never NULL: an empty view binds the empty text.
    Statement& bind_utf8(int index, QByteArrayView utf8);

    // Advances to the next row; false when the statement is done.
    bool step();
    // Clears the bindings and starts over.
    void reset();
    // One step, then reset, for a statement run once per value: true when a
    // row came back.
    bool run();
    // The same, keeping the bindings: for a statement whose every parameter
    // is bound again before its next run.
    bool run_rebound();

    int column_count() const;
    DbValue value(int column) const;
    bool is_null(int column) const;
    QString text(int column) const;  // NULL gives the empty text
    // Raw UTF-8 of a column, valid until the next step.
    const char* utf8(int column, int* length) const;
    int column_type(int column) const;
    // SQLite's own handle of a column's value, valid until the next step.
    sqlite3_value* raw_value(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One connection for one operation: opened on construction, closed on
// destruction. An open transaction that was not committed is rolled back,
// so a failed operation leaves the file as it was. Opening a missing path
// creates the file; a file created so and still empty at close (nothing was
// ever written, e.g. a failed check or creation) is removed again.
class Database {
public:
    explicit Database(const QString& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    // So that a function can hand on a connection it has checked.
    Database(Database&& other) noexcept;

    void exec(const char* sql);
    Statement prepare(const char* sql) { return Statement(db_, sql); }
    // True when the file holds a table of that name.
    bool has_table(const char* name);

    void begin();
    void commit();
    bool in_transaction() const;

    sqlite3* handle() const { return db_; }
    // The path the connection was opened on.
    const QString& path() const { return path_; }

    static constexpr int busy_timeout_ms = 5000;

private:
    sqlite3* db_ = nullptr;
    QString path_;
    bool created_ = false;
};

[[noreturn]] void throw_db_error(sqlite3* db, int rc);

}  // namespace mk
