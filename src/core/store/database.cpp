/*
 * Wraps SQLite so that failures become DbError exceptions and handles are released by destructors.
 * A Database opens the file and hands out Statements on its connection; these bind, step and read
 * columns, and a failing call ends in throw_db_error, which takes text and code from the
 * connection. Writes run between begin() and commit(), and the destructor rolls back what was not
 * committed. Statements should be gone before their Database, since they use its handle.
 */
#include "core/store/database.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace mk {

ErrorKind error_kind_of(int sqlite_code) {
    // The low byte is the primary code, so extended codes map too: 261 & 0xff is 5, SQLITE_BUSY.
    switch (sqlite_code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ErrorKind::busy;
    case SQLITE_READONLY: return ErrorKind::read_only;
    case SQLITE_FULL: return ErrorKind::full;
    case SQLITE_NOTADB: return ErrorKind::not_a_database;
    case SQLITE_CANTOPEN: return ErrorKind::cannot_open;
    case SQLITE_CORRUPT: return ErrorKind::corrupt;
    case SQLITE_PERM:
    case SQLITE_AUTH: return ErrorKind::permission;
    case SQLITE_IOERR: return ErrorKind::io;
    default: return ErrorKind::other;
    }
}

DbError::DbError(const QString& message, int code) : DbError(error_kind_of(code), message, code) {}

DbError::DbError(ErrorKind kind, const QString& message, int code) : MessageError(message, kind), code_(code) {}

DbError::DbError(ErrorKind kind, const QString& message, int code, const QString& reason)
    : DbError(kind, message, code) {
    reason_ = reason;
}

// With a connection at hand, text and code come from its latest error, so no other SQLite call
// that could replace that error may come between the failure and this one.
void throw_db_error(sqlite3* db, int rc) {
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db ? sqlite3_errcode(db) : rc;
    DbError error(QString::fromUtf8(text ? text : sqlite3_errstr(rc)), code & 0xff);
    // Autocommit is off while a transaction is open. SQLite can end a transaction by itself on
    // some errors, such as a full disk, and then this test misses it; as_write() and begin() set
    // the mark on their own.
    if (db && sqlite3_get_autocommit(db) == 0) error.set_in_write();
    throw error;
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        // The destructor does not run for a constructor that throws, so cleaning up falls to this
        // branch.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw_db_error(db_, rc);
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, const DbValue& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
        rc = sqlite3_bind_null(stmt_, index);
    } else if (auto* i = std::get_if<qint64>(&value)) {
        rc = sqlite3_bind_int64(stmt_, index, *i);
    } else if (auto* d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(stmt_, index, *d);
    } else {
        const QByteArray utf8 = std::get<QString>(value).toUtf8();
        // The bytes die with this block, so SQLITE_TRANSIENT has SQLite take its own copy.
        rc = sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) throw_db_error(db_, rc);
    return *this;
}

Statement& Statement::bind(int index, const QString& text) { return bind(index, DbValue(text)); }

Statement& Statement::bind(int index, const std::optional<QString>& text) {
    // A missing text binds NULL, while an empty one binds ''; SQL comparisons tell the two apart.
    return text ? bind(index, DbValue(*text)) : bind(index, DbValue());
}

Statement& Statement::bind(int index, qint64 number) {
    const int rc = sqlite3_bind_int64(stmt_, index, number);
    if (rc != SQLITE_OK) throw_db_error(db_, rc);
    return *this;
}

Statement& Statement::bind_utf8(int index, QByteArrayView utf8) {
    // SQLite would take a null pointer as NULL, hence the "" for an empty view.
    const int rc = sqlite3_bind_text(stmt_, index, utf8.data() ? utf8.data() : "", int(utf8.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK) throw_db_error(db_, rc);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw_db_error(db_, rc);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::run() {
    const int rc = sqlite3_step(stmt_);
    // The result is already in rc, and resetting after a failed step keeps the connection's error
    // for throw_db_error. The row itself is gone by now, so the caller learns just that there was
    // one.
    reset();
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw_db_error(db_, rc);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

sqlite3_value* Statement::raw_value(int column) const { return sqlite3_column_value(stmt_, column); }

int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }

bool Statement::is_null(int column) const { return column_type(column) == SQLITE_NULL; }

qint64 Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

const char* Statement::utf8(int column, int* length) const {
    // The text must be asked for before the length: reading it may convert the value, and the byte
    // count is that of the converted form.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    *length = sqlite3_column_bytes(stmt_, column);
    return p ? p : "";
}

QString Statement::text(int column) const {
    int n = 0;
    const char* p = utf8(column, &n);
    return QString::fromUtf8(p, n);
}

// The type is looked at before any read, because a conversion could change what SQLite reports. A
// BLOB falls to the default and is read as UTF-8 text.
DbValue Statement::value(int column) const {
    switch (column_type(column)) {
    case SQLITE_NULL: return DbValue();
    case SQLITE_INTEGER: return DbValue(int64(column));
    case SQLITE_FLOAT: return DbValue(real(column));
    default: return DbValue(text(column));
    }
}

namespace {

bool exists_in_file_system(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is missing needs the second test to count as
    // present.
    return info.exists() || info.isSymLink();
}

void remove_if_left_empty(const QString& path) {
    const QFileInfo info(path);
    if (info.isFile() && !info.isSymLink() && info.size() == 0) QFile::remove(path);
}

}  // namespace

// A connection lives on one thread for one operation, so SQLite's own
// per-call locking is not needed.
Database::Database(const QString& path) : path_(path) {
    // An empty path and ":memory:" are SQLite's names for databases without a lasting file, so
    // there is nothing to create or remove.
    created_ = !path.isEmpty() && path != QLatin1String(":memory:") && !exists_in_file_system(path);
    const QByteArray name = path.toUtf8();
    // A new register is its owner's only (SQLite would create it 0644 less
    // the umask); its journals take the same mode. An existing file keeps its own.
    if (created_) {
        // A failure here is not reported: the open below meets the same obstacle and gives
        // SQLite's own description.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    const int rc = sqlite3_open_v2(name.constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before the close. SQLite can hand
        // out a handle even when opening fails, and that must be closed too.
        const QString text = QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        if (created_) remove_if_left_empty(path_);
        throw DbError(text, rc & 0xff);
    }
    sqlite3_extended_result_codes(db_, 0);
    // The message for a busy database in describe_db_error() names this wait as 5 seconds; change
    // both together.
    sqlite3_busy_timeout(db_, busy_timeout_ms);
}

// The source is left without a handle and with created_ off, so its destructor neither closes the
// connection nor removes the file.
Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)),
      created_(std::exchange(other.created_, false)) {}

// The order matters: roll back while the connection is usable, close it, then look at the file's
// size, which no pending change can alter any more.
Database::~Database() {
    if (!db_) return;
    if (in_transaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
    if (created_) remove_if_left_empty(path_);
}

void Database::exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw_db_error(db_, rc);
}

// IMMEDIATE takes the write lock up front, so a locked file is met (after the
// busy wait) before anything is changed.
void Database::begin() {
    // A BEGIN that fails leaves autocommit on, so throw_db_error does not see a write; the mark is
    // set here.
    try {
        exec("BEGIN IMMEDIATE");
    } catch (DbError& e) {
        e.set_in_write();
        throw;
    }
}

// A COMMIT that fails as busy leaves the transaction open, so it can be tried again or is rolled
// back by the destructor.
void Database::commit() { exec("COMMIT"); }

bool Database::has_table(const char* name) {
    // Views and temporary tables do not count, and the name must match in case.
    Statement q = prepare("SELECT name FROM sqlite_master WHERE type='table' AND name=?");
    q.bind(1, QString::fromLatin1(name));
    return q.step();
}

bool Database::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

}  // namespace mk
