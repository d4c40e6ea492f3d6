#include "core/records/file_register_store.h"

#include "core/records/grid_text.h"
#include "core/records/register_layout.h"
#include "core/store/schema.h"

#include <sqlite3.h>

#include <charconv>

namespace mk {

namespace {

void bind_fields(Statement& statement, const RecordData& data) {
    const auto values = data.values();
    for (int k = 0; k < record_field_count; ++k) statement.bind(k + 1, values[size_t(k)]);
}

// The entry with this id as stored now: its version, or none when no row
// has the id. Run inside the write transaction.
// `entry` is select_records_sql(layout, " WHERE id = ?").
std::optional<RowVersion> stored_version(Statement& entry, qint64 id) {
    entry.reset();
    entry.bind(1, id);
    if (!entry.step()) return std::nullopt;
    RowVersionBuilder version;
    for (int c = 0; c < record_column_count; ++c) version.add_value(entry.raw_value(c));
    return version.finish();
}

Statement prepare_entry(Database& db, const RegisterLayout& layout) {
    return db.prepare(select_records_sql(layout, " WHERE id = ?").constData());
}

// Failures of the connection itself, which would repeat on every row.
bool is_fatal(const DbError& e) {
    switch (e.code()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
        return true;
    default:
        return false;
    }
}

// A statement prepared at its first use, so that a register that was never
// upgraded (it lacks id_malzonka) fails only the rows that write, each with
// its own line, instead of the whole import.
class LazyStatement {
public:
    LazyStatement(Database& db, QByteArray sql) : db_(db), sql_(std::move(sql)) {}
    Statement& get() {
        if (statement_) return *statement_;
        if (failure_) throw *failure_;
        try {
            statement_.emplace(db_.handle(), sql_.constData());
        } catch (const DbError& e) {
            failure_ = e;
            throw;
        }
        return *statement_;
    }
    // False when preparing it failed; tries to prepare it first.
    bool ready() {
        if (statement_) return true;
        if (failure_) return false;
        try {
            get();
        } catch (const DbError&) {
        }
        return statement_.has_value();
    }

private:
    Database& db_;
    QByteArray sql_;
    std::optional<Statement> statement_;
    std::optional<DbError> failure_;
};

class FileImport : public RegisterImport {
public:
    explicit FileImport(Database&& db)
        : db_(std::move(db)),
          exists_(db_.prepare("SELECT id FROM rekordy WHERE id=?")),
          remove_(db_.prepare("DELETE FROM rekordy WHERE id=?")),
          update_(db_, update_record_sql()),
          insert_(db_, insert_record_sql()) {
        Statement highest = db_.prepare("SELECT MAX(id) FROM rekordy");
        if (highest.step() && !highest.is_null(0)) highest_ = highest.int64(0);
    }

    std::optional<qint64> highest_id() override { return highest_; }
    bool remove(qint64 id) override {
        remove_.bind(1, id);
        remove_.run_rebound();
        return sqlite3_changes(db_.handle()) > 0;
    }
    bool update(qint64 id, const QByteArrayView* fields) override {
        // An update that cannot be prepared fails only a row whose entry is
        // there; for a missing one the row goes on to the insert as before.
        if (!update_.ready() && !exists(id)) return false;
        Statement& s = update_.get();
        for (int k = 0; k < record_field_count; ++k) s.bind_utf8(k + 1, fields[k]);
        s.bind(record_field_count + 1, id);
        s.run_rebound();
        return sqlite3_changes(db_.handle()) > 0;
    }
    qint64 insert(const QByteArrayView* fields) override {
        Statement& s = insert_.get();
        for (int k = 0; k < record_field_count; ++k) s.bind_utf8(k + 1, fields[k]);
        s.run_rebound();
        return sqlite3_last_insert_rowid(db_.handle());
    }
    // A failure that may have ended the transaction ends the import too.
    bool ends_import(const DbError& error) const override { return is_fatal(error) || !db_.in_transaction(); }
    void commit() override { db_.commit(); }

private:
    bool exists(qint64 id) {
        exists_.bind(1, id);
        return exists_.run_rebound();
    }

    Database db_;
    Statement exists_;
    Statement remove_;
    LazyStatement update_;
    LazyStatement insert_;
    std::optional<qint64> highest_;
};

}  // namespace

bool FileRegisterStore::holds_register() { return mk::holds_register(path_); }

void FileRegisterStore::require_register() { open_register(path_); }

void FileRegisterStore::initialize() { initialize_database(path_); }

bool FileRegisterStore::has_spouse_column() { return read_register_layout(path_).has_spouse_column; }

bool FileRegisterStore::add_spouse_column(const SafetyCopyStep& copy) { return mk::add_spouse_column(path_, copy); }

std::optional<QString> FileRegisterStore::read_setting(const QString& key,
                                                       const std::optional<QString>& default_value) {
    return mk::read_setting(path_, key, default_value);
}

QList<std::pair<QString, QString>> FileRegisterStore::read_settings(const QStringList& keys) {
    QList<std::pair<QString, QString>> found;
    Database db(path_);
    if (!db.has_table("settings")) return found;
    QByteArray sql = "SELECT key, value FROM settings WHERE key IN (";
    for (int k = 0; k < keys.size(); ++k) sql += k == 0 ? "?" : ", ?";
    sql += ")";
    Statement q = db.prepare(sql.constData());
    for (int k = 0; k < keys.size(); ++k) q.bind(k + 1, keys[k]);
    while (q.step()) found.append({q.text(0), q.text(1)});  // a stored NULL reads as empty
    return found;
}

void FileRegisterStore::write_settings(const QList<std::pair<QString, QString>>& pairs) {
    mk::write_settings(path_, pairs);
}

void FileRegisterStore::read_records(RecordSink& sink) {
    Database db(path_);
    const QByteArray sql = select_records_sql(read_register_layout(db), " ORDER BY id");
    sqlite3_stmt* raw = nullptr;
    const int prepared = sqlite3_prepare_v2(db.handle(), sql.constData(), -1, &raw, nullptr);
    if (prepared != SQLITE_OK) throw_db_error(db.handle(), prepared);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    // Numbers are written out here, each into its own place, since the sink
    // takes the whole row at once.
    char numbers[record_column_count][real_text_capacity];
    StoredCell cells[record_column_count];
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        for (int c = 0; c < record_column_count; ++c) {
            // One value handle per cell: far fewer calls than the column getters.
            sqlite3_value* value = sqlite3_column_value(raw, c);
            StoredCell& cell = cells[c];
            switch (sqlite3_value_type(value)) {
            case SQLITE_NULL: cell = {}; break;
            case SQLITE_INTEGER: {
                char* number = numbers[c];
                const auto end =
                    std::to_chars(number, number + real_text_capacity, static_cast<long long>(sqlite3_value_int64(value))).ptr;
                cell = {ValueKind::integer, number, size_t(end - number)};
                break;
            }
            case SQLITE_FLOAT:
                cell = {ValueKind::real, numbers[c], write_cell_text_of_real(sqlite3_value_double(value), numbers[c])};
                break;
            default: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
                const int n = sqlite3_value_bytes(value);
                cell = p ? StoredCell{ValueKind::text, p, size_t(n)} : StoredCell{};
            }
            }
        }
        sink.row(cells, std::nullopt);
    }
    if (rc != SQLITE_DONE) throw_db_error(db.handle(), rc);
}

std::optional<std::vector<DbValue>> FileRegisterStore::find_record(const QString& id) {
    Database db(path_);
    Statement st = prepare_entry(db, read_register_layout(db));
    // Bound as text: the column's integer affinity makes "007" match 7.
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    std::vector<DbValue> values;
    values.reserve(record_column_count);
    for (int c = 0; c < record_column_count; ++c) values.push_back(st.value(c));
    return values;
}

// A write to a register that has vanished must fail without leaving an
// empty file behind; one to a file without rekordy says so by its kind.
WriteOutcome FileRegisterStore::insert_record(const RecordData& data, qint64* new_id) {
    return as_write([&] {
        Database db = open_register(path_);
        db.begin();
        if (!read_register_layout(db).has_spouse_column) return WriteOutcome::older_layout;
        {
            Statement statement = db.prepare(insert_record_sql().constData());
            bind_fields(statement, data);
            statement.step();
        }
        const qint64 id = sqlite3_last_insert_rowid(db.handle());
        db.commit();
        if (new_id) *new_id = id;
        return WriteOutcome::written;
    });
}

WriteOutcome FileRegisterStore::update_record(qint64 id, const RecordData& data,
                                              const std::optional<RowVersion>& seen) {
    return as_write([&] {
        Database db = open_register(path_);
        db.begin();
        const RegisterLayout layout = read_register_layout(db);
        if (!layout.has_spouse_column) return WriteOutcome::older_layout;
        std::optional<RowVersion> now;
        {
            Statement entry = prepare_entry(db, layout);
            now = stored_version(entry, id);
        }
        if (!now) return WriteOutcome::vanished;
        if (seen && *seen != *now) return WriteOutcome::stale;
        {
            Statement statement = db.prepare(update_record_sql().constData());
            bind_fields(statement, data);
            statement.bind(record_field_count + 1, id);
            statement.step();
        }
        // Exactly one row, or nothing at all.
        if (sqlite3_changes(db.handle()) != 1) return WriteOutcome::vanished;
        db.commit();
        return WriteOutcome::written;
    });
}

WriteOutcome FileRegisterStore::delete_records(const QList<DeleteTarget>& targets, const SafetyCopyStep& copy) {
    return as_write([&] {
        Database db = open_register(path_);
        db.begin();
        const RegisterLayout layout = read_register_layout(db);
        // Every entry as it was seen, or nothing is deleted (and no copy taken).
        QList<qint64> present;
        {
            Statement entry = prepare_entry(db, layout);
            for (const auto& [id, seen] : targets) {
                const std::optional<RowVersion> now = stored_version(entry, id);
                if (!now) continue;  // deleted already
                if (seen && *seen != *now) return WriteOutcome::stale;
                present << id;
            }
        }
        if (copy) {
            FileCopySource source(db);
            if (!copy(source)) return WriteOutcome::declined;
        }
        {
            Statement statement = db.prepare("DELETE FROM rekordy WHERE id = ?");
            for (const qint64 id : present) {
                statement.bind(1, id);
                statement.run();
            }
        }
        db.commit();
        return WriteOutcome::written;
    });
}

std::unique_ptr<RegisterImport> FileRegisterStore::begin_import(const SafetyCopyStep& copy) {
    Database db(path_);
    db.begin();
    if (copy) {
        FileCopySource source(db);
        if (!copy(source)) return nullptr;
    }
    return std::make_unique<FileImport>(std::move(db));
}

QString FileRegisterStore::make_safety_copy(const QDateTime& now, const QStringList& in_use) {
    return mk::make_safety_copy(path_, now, in_use);
}

}  // namespace mk
