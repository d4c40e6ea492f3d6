#include "core/records/server_register_store.h"

#include "core/records/grid_text.h"
#include "core/store/integer_affinity.h"
#include "core/store/server_copy.h"
#include "core/store/server_pipeline.h"
#include "core/store/server_schema.h"

#include <QtEndian>

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace mk {

namespace {

constexpr int text_field_count = record_field_count - 1;  // nazwisko … duchowny_asystujacy
constexpr int spouse_field = record_field_count - 1;
constexpr unsigned int xid_type = 28;

// Writers one at a time: the lock waits lock_timeout (5 s), then the
// statement fails with 55P03, the busy failure. Readers never wait for it.
constexpr const char* write_lock_sql = "BEGIN; LOCK TABLE rekordy IN SHARE ROW EXCLUSIVE MODE";

// The 25 text columns and the spouse id's three, as named on the server.
QByteArray field_column(int k) {
    return k < text_field_count ? QByteArray(register_columns[size_t(k) + 1])
                                : QByteArray(k == text_field_count ? "id_malzonka"
                                             : k == text_field_count + 1 ? "id_malzonka_real"
                                                                           : "id_malzonka_tekst");
}
constexpr int server_field_count = text_field_count + 3;

QByteArray insert_sql() {
    QByteArray names, marks;
    for (int k = 0; k < server_field_count; ++k) {
        names += (k ? ", " : "") + field_column(k);
        marks += (k ? ", $" : "$") + QByteArray::number(k + 1);
    }
    return "INSERT INTO rekordy (" + names + ") VALUES (" + marks + ") RETURNING id";
}

// `$1` … `$28` for the fields, then the id; with `versioned` also the row
// version the writer saw.
QByteArray update_sql(bool versioned) {
    QByteArray sql = "UPDATE rekordy SET ";
    for (int k = 0; k < server_field_count; ++k)
        sql += (k ? ", " : "") + field_column(k) + " = $" + QByteArray::number(k + 1);
    sql += " WHERE id = $" + QByteArray::number(server_field_count + 1);
    if (versioned) sql += " AND xmin = $" + QByteArray::number(server_field_count + 2);
    return sql;
}

const QByteArray& select_one_sql() {
    static const QByteArray sql = QByteArray("SELECT ") + server_select_columns + " FROM rekordy WHERE id = $1";
    return sql;
}

PgParam xid_param(quint32 xid) {
    const quint32 b = qToBigEndian(xid);
    return {xid_type, QByteArray(reinterpret_cast<const char*>(&b), 4), false};
}

quint32 xid_of(QByteArrayView bytes) { return qFromBigEndian<quint32>(bytes.data()); }

PgParam int8_array(const std::vector<qint64>& ids) {
    PgArrayBuilder array(pg_type::int8);
    for (const qint64 id : ids) array.add_int8(id);
    return array.param();
}

// The parameters of one entry's 28 server columns. Throws
// ServerError(bad_text) for a text the server cannot hold, before anything
// has been sent.
std::vector<PgParam> record_params(const RecordData& data) {
    const auto values = data.values();
    std::vector<PgParam> params;
    params.reserve(server_field_count + 2);
    for (int k = 0; k < text_field_count; ++k) params.push_back(PgParam::text(values[size_t(k)]));
    const auto& spouse = values[size_t(spouse_field)];
    for (PgParam& p : spouse_params(spouse ? DbValue(*spouse) : DbValue())) params.push_back(std::move(p));
    return params;
}

void wipe(std::optional<QByteArray>& secret) {
    if (secret) secret->fill('\0');
    secret.reset();
}

// One connection with the program's password source. A refused password
// is reported, so that the source asks again; a new answer gets one more try.
std::unique_ptr<ServerConnection> connect_to(const ServerLocation& where) {
    const PasswordSource& source = server_password_source();
    std::optional<QByteArray> given;
    const PasswordSource remembering = [&](const ServerLocation& l) {
        given = source ? source(l) : std::nullopt;
        return given;
    };
    try {
        auto connection = std::make_unique<ServerConnection>(where, remembering);
        wipe(given);
        return connection;
    } catch (const ServerError& e) {
        if (e.fault() != ServerFault::auth_failed) {
            wipe(given);
            throw;
        }
        report_server_password_refused(where);
        std::optional<QByteArray> again = source ? source(where) : std::nullopt;
        const bool fresh = again && again != given;
        wipe(given);
        if (!fresh) {
            wipe(again);
            throw;
        }
        try {
            auto connection =
                std::make_unique<ServerConnection>(where, [&](const ServerLocation&) { return again; });
            wipe(again);
            return connection;
        } catch (const ServerError& refused) {
            wipe(again);
            if (refused.fault() == ServerFault::auth_failed) report_server_password_refused(where);
            throw;
        }
    }
}

// The copy step's source: a snapshot on a read-only connection of its own,
// while the command's transaction holds the write lock (so the snapshot is
// the register exactly as the command found it). When the copy fails the
// command's transaction is ended before the user is asked whether to go on
// without it: no lock is held over a question. The command then takes the
// lock again and looks at the register afresh.
class ServerCopySource : public SafetyCopySource {
public:
    ServerCopySource(const ServerLocation& where, ServerConnection& writer) : where_(where), writer_(writer) {}
    QString take_copy(const QDateTime& now, const QStringList& in_use) override {
        try {
            const auto reader = connect_to(where_);
            return snapshot_server_register(*reader, server_safety_copy_folder(), now, in_use);
        } catch (const SafetyCopyError&) {
            writer_.rollback();
            released_ = true;
            throw;
        }
    }
    bool released() const { return released_; }

private:
    const ServerLocation& where_;
    ServerConnection& writer_;
    bool released_ = false;
};

// Runs the copy step under the lock: false when it said to stop. Takes the
// lock again when the step had to let it go, and then says so in `relocked`.
bool run_copy_step(const SafetyCopyStep& copy, const ServerLocation& where, ServerConnection& c,
                   bool* relocked = nullptr) {
    ServerCopySource source(where, c);
    if (!copy(source)) return false;
    if (source.released()) {
        c.exec(write_lock_sql);
        if (relocked) *relocked = true;
    }
    return true;
}

// ---------------------------------------------------------------- import

class ServerImport : public RegisterImport {
public:
    explicit ServerImport(std::unique_ptr<ServerConnection> connection) : c_(std::move(connection)) {
        // The write lock is held: the ids read here stay the register's ids,
        // changed only by this import.
        {
            PgResult ids = c_->query("SELECT id FROM rekordy");
            ids_.reserve(size_t(ids.rows()) * 2 + 1024);
            for (int r = 0; r < ids.rows(); ++r) {
                const qint64 id = ids.int64(r, 0);
                ids_.insert(id);
                if (!highest_ || id > *highest_) highest_ = id;
            }
        }
        sequence_ = id_sequence_name(*c_);
        const SequencePosition position = id_sequence_position(*c_, sequence_);
        sequence_next_ = position.is_called ? position.last_value + 1 : position.last_value;
        next_id_ = std::max(sequence_next_, highest_.value_or(0) + 1);
        first_new_id_ = next_id_;
        unsent_first_new_id_ = next_id_;
    }
    ~ServerImport() override {
        // An import given up half-way: the server drops the rows copied so
        // far, then the connection rolls everything back.
        if (copying_) c_->copy_in_abort();
    }

    std::optional<qint64> highest_id() override { return highest_; }

    // Deletes wait for the commit: by then every row of this import is on
    // the server, so the last change of an id is the one that stays.
    bool remove(qint64 id) override {
        if (ids_.erase(id) == 0) return false;
        removed_.push_back(id);
        return true;
    }
    // An update replaces the entry: its row leaves the register and comes
    // back, id kept, with the new rows in the same COPY stream. The old row
    // has to be gone before the new one reaches the server (the id is the
    // key), so a row still waiting here is sent first.
    bool update(qint64 id, const QByteArrayView* fields) override {
        if (!ids_.contains(id)) return false;
        refuse_bad_text(fields);
        const DbValue spouse = integer_affinity(QString::fromUtf8(fields[spouse_field]));
        if (id >= unsent_first_new_id_ || unsent_replaced_.contains(id)) send_rows();
        unsent_replaced_.insert(id);
        add_row(id, fields, spouse);
        return true;
    }
    qint64 insert(const QByteArrayView* fields) override {
        refuse_bad_text(fields);
        const DbValue spouse = integer_affinity(QString::fromUtf8(fields[spouse_field]));
        const qint64 id = next_id_++;
        ids_.insert(id);
        add_row(id, fields, spouse);
        return id;
    }
    // Only a text refused before it was sent is the row's own error: any
    // failure on the server has aborted the transaction.
    bool ends_import(const DbError& error) const override {
        const auto* server = dynamic_cast<const ServerError*>(&error);
        return !(server && server->fault() == ServerFault::bad_text && server->sqlstate().isEmpty());
    }
    void commit() override {
        send_rows();
        end_copy();
        if (!removed_.empty()) c_->query("DELETE FROM rekordy WHERE id = ANY($1)", {int8_array(removed_)});
        // The new ids were given out here: the identity moves past them, so
        // it never gives out one of them again (nextval needs only the
        // users' rights on the sequence, setval would need more).
        if (next_id_ > sequence_next_ && next_id_ > first_new_id_) {
            c_->query("SELECT max(nextval($1::regclass)) FROM generate_series(1, $2)",
                      {PgParam::text(sequence_), PgParam::int8(next_id_ - sequence_next_)});
        }
        c_->commit();
    }

private:
    // Rows go to the server in pieces of about this size: the server reads
    // one while the next is made here.
    static constexpr qsizetype send_at = 512 * 1024;

    void refuse_bad_text(const QByteArrayView* fields) const {
        for (int k = 0; k < record_field_count; ++k) {
            const QByteArrayView f = fields[k];
            const void* nul = f.isEmpty() ? nullptr : std::memchr(f.data(), 0, size_t(f.size()));
            if (!nul) continue;
            const QByteArrayView before = f.first(static_cast<const char*>(nul) - f.data());
            throw bad_text_error(QString::fromUtf8(before), c_->location().host);
        }
    }

    void add_row(qint64 id, const QByteArrayView* fields, const DbValue& spouse) {
        rows_.row(server_field_count + 1);
        rows_.int8(id);
        for (int k = 0; k < text_field_count; ++k) rows_.text(fields[k]);
        if (const auto* i = std::get_if<qint64>(&spouse)) {
            rows_.int8(*i);
            rows_.null();
            rows_.null();
        } else if (const auto* d = std::get_if<double>(&spouse)) {
            rows_.null();
            rows_.float8(*d);
            rows_.null();
        } else {
            rows_.null();
            rows_.null();
            // A text exactly as given (affinity left it as it was).
            rows_.text(fields[spouse_field]);
        }
        if (rows_.size() >= send_at) send_rows();
    }

    // Sends the rows made so far; the old rows of the entries they replace
    // are deleted first, between two COPY streams.
    void send_rows() {
        if (rows_.empty()) return;
        if (!unsent_replaced_.empty()) {
            end_copy();
            replaced_.assign(unsent_replaced_.begin(), unsent_replaced_.end());
            c_->query("DELETE FROM rekordy WHERE id = ANY($1)", {int8_array(replaced_)});
            unsent_replaced_.clear();
        }
        if (!copying_) {
            c_->copy_in_start(server_copy_in_sql);
            copying_ = true;
            c_->copy_in_put(copy_header());
        }
        c_->copy_in_put(rows_.bytes());
        rows_.clear();
        unsent_first_new_id_ = next_id_;
    }

    // The server's verdict on the rows sent so far.
    void end_copy() {
        if (!copying_) return;
        copying_ = false;
        c_->copy_in_put(copy_trailer());
        c_->copy_in_end();
    }

    std::unique_ptr<ServerConnection> c_;
    std::unordered_set<qint64> ids_;
    std::optional<qint64> highest_;
    QString sequence_;
    qint64 sequence_next_ = 1;
    qint64 next_id_ = 1;
    qint64 first_new_id_ = 1;

    PgCopyRows rows_;             // rows not sent yet
    qint64 unsent_first_new_id_ = 1;  // new ids from here on are in rows_
    std::unordered_set<qint64> unsent_replaced_;  // entries whose new row is in rows_
    std::vector<qint64> replaced_;
    std::vector<qint64> removed_;
    bool copying_ = false;
};

// ---------------------------------------------------------------- reading

// Reads the big-endian COPY BINARY stream of the fill's rows.
class CopyRowReader {
public:
    explicit CopyRowReader(QByteArrayView data) : p_(data.data()), end_(data.data() + data.size()) {}
    bool at_end() const { return p_ >= end_; }
    bool skip_header() {
        static constexpr char signature[] = "PGCOPY\n\377\r\n";  // and its final NUL
        if (end_ - p_ < 19 || std::memcmp(p_, signature, 11) != 0) return false;
        p_ += 15;
        const qint32 extension = qint32(read32());
        p_ += extension;
        return true;
    }
    qint16 field_count() {
        need(2);
        const qint16 n = qFromBigEndian<qint16>(p_);
        p_ += 2;
        return n;
    }
    // One field: false for NULL.
    bool field(const char*& data, qint32& size) {
        size = qint32(read32());
        if (size < 0) return false;
        need(size);
        data = p_;
        p_ += size;
        return true;
    }

private:
    quint32 read32() {
        need(4);
        const quint32 v = qFromBigEndian<quint32>(p_);
        p_ += 4;
        return v;
    }
    void need(qint64 n) const {
        if (end_ - p_ < n)
            throw ServerError(ServerFault::other, QStringLiteral("niepełny wiersz danych z serwera"));
    }
    const char* p_;
    const char* end_;
};

}  // namespace

ServerRegisterStore::ServerRegisterStore(const QString& location) {
    try {
        location_ = parse_server_location(location);
    } catch (const ServerLocationError& e) {
        throw DbError(ErrorKind::cannot_open, e.message(), 0, e.message());
    }
}

bool ServerRegisterStore::holds_register() {
    const auto c = connect_to(location_);
    return server_holds_register(*c);
}

void ServerRegisterStore::require_register() {
    const auto c = connect_to(location_);
    require_server_register(*c);
}

void ServerRegisterStore::initialize() {
    const auto c = connect_to(location_);
    initialize_server_register(*c, location_.text, default_users_role(location_));
}

std::optional<QString> ServerRegisterStore::read_setting(const QString& key,
                                                         const std::optional<QString>& default_value) {
    const PgParam k = PgParam::text(key);
    const auto c = connect_to(location_);
    const PgResult r = c->query("SELECT value FROM settings WHERE key = $1", {k});
    if (r.rows() == 0) return default_value;
    if (r.is_null(0, 0)) return std::nullopt;  // a stored NULL is a value of its own
    return r.text(0, 0);
}

QList<std::pair<QString, QString>> ServerRegisterStore::read_settings(const QStringList& keys) {
    PgArrayBuilder array(pg_type::text);
    for (const QString& key : keys) array.add_text(PgParam::text(key).bytes);
    const auto c = connect_to(location_);
    const PgResult r = c->query("SELECT key, value FROM settings WHERE key = ANY($1)", {array.param()});
    QList<std::pair<QString, QString>> found;
    for (int i = 0; i < r.rows(); ++i) found.append({r.text(i, 0), r.text(i, 1)});  // a stored NULL reads as empty
    return found;
}

void ServerRegisterStore::write_settings(const QList<std::pair<QString, QString>>& pairs) {
    as_write([&] {
        std::vector<std::pair<PgParam, PgParam>> params;
        for (const auto& [key, value] : pairs) params.emplace_back(PgParam::text(key), PgParam::text(value));
        const auto c = connect_to(location_);
        ServerTransaction transaction(*c);
        // One after another, as the file's INSERT OR REPLACE: a key given
        // twice keeps its last value.
        for (const auto& [key, value] : params)
            c->query("INSERT INTO settings (key, value) VALUES ($1, $2) "
                     "ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
                     {key, value});
        transaction.commit();
        return 0;
    });
}

void ServerRegisterStore::read_records(RecordSink& sink) {
    const auto c = connect_to(location_);
    // One statement streamed row by row in the binary format: one
    // consistent view, no result set of the whole register in memory.
    const QByteArray sql = QByteArray("COPY (SELECT xmin, ") + server_select_columns +
                           " FROM rekordy ORDER BY id) TO STDOUT (FORMAT binary)";
    c->copy_out_start(sql.constData());
    constexpr int fields = 1 + 1 + text_field_count + 3;
    char numbers[2][32];
    QByteArray real_text;
    StoredCell cells[record_column_count];
    bool header = true;
    QByteArrayView message;
    while (c->copy_out_next(message)) {
        CopyRowReader in(message);
        if (header) {
            if (!in.skip_header()) throw ServerError(ServerFault::other, QStringLiteral("nieznany format danych z serwera"));
            header = false;
        }
        while (!in.at_end()) {
            const qint16 n = in.field_count();
            if (n == -1) break;  // the end of the data
            if (n != fields) throw ServerError(ServerFault::other, QStringLiteral("nieoczekiwana liczba kolumn z serwera"));
            const char* data = nullptr;
            qint32 size = 0;
            in.field(data, size);
            const RowVersion version{xid_of(QByteArrayView(data, size))};
            in.field(data, size);
            {
                const auto end = std::to_chars(numbers[0], numbers[0] + 32,
                                               static_cast<long long>(qFromBigEndian<qint64>(data))).ptr;
                cells[0] = {ValueKind::integer, numbers[0], size_t(end - numbers[0])};
            }
            for (int k = 0; k < text_field_count; ++k) {
                StoredCell& cell = cells[k + 1];
                cell = in.field(data, size) ? StoredCell{ValueKind::text, data, size_t(size)} : StoredCell{};
            }
            StoredCell& spouse = cells[record_column_count - 1];
            spouse = {};
            if (in.field(data, size)) {
                const auto end = std::to_chars(numbers[1], numbers[1] + 32,
                                               static_cast<long long>(qFromBigEndian<qint64>(data))).ptr;
                spouse = {ValueKind::integer, numbers[1], size_t(end - numbers[1])};
            }
            if (in.field(data, size)) {
                real_text = cell_text_of_real(std::bit_cast<double>(qFromBigEndian<quint64>(data))).toUtf8();
                spouse = {ValueKind::real, real_text.constData(), size_t(real_text.size())};
            }
            if (in.field(data, size)) spouse = {ValueKind::text, data, size_t(size)};
            sink.row(cells, version);
        }
    }
}

std::optional<std::vector<DbValue>> ServerRegisterStore::find_record(const QString& id) {
    // The file compares the id column with the text under the column's
    // integer affinity: only a text that becomes a whole number can match.
    const DbValue wanted = integer_affinity(id);
    const auto c = connect_to(location_);
    const auto* number = std::get_if<qint64>(&wanted);
    if (!number) {
        c->query("SELECT 1 FROM rekordy LIMIT 0");  // a missing register still says so
        return std::nullopt;
    }
    const PgResult r = c->query(select_one_sql().constData(), {PgParam::int8(*number)});
    if (r.rows() == 0) return std::nullopt;
    std::vector<DbValue> values;
    values.reserve(record_column_count);
    values.push_back(r.int64(0, 0));
    for (int col = 1; col <= text_field_count; ++col) values.push_back(r.value(0, col));
    values.push_back(spouse_value(r, 0, text_field_count + 1));
    return values;
}

WriteOutcome ServerRegisterStore::insert_record(const RecordData& data, qint64* new_id) {
    return as_write([&] {
        static const QByteArray sql = insert_sql();
        const std::vector<PgParam> params = record_params(data);
        const auto c = connect_to(location_);
        ServerTransaction transaction(*c, write_lock_sql);
        const PgResult r = c->query(sql.constData(), params);
        const qint64 id = r.int64(0, 0);
        transaction.commit();
        if (new_id) *new_id = id;
        return WriteOutcome::written;
    });
}

WriteOutcome ServerRegisterStore::update_record(qint64 id, const RecordData& data,
                                                const std::optional<RowVersion>& seen) {
    return as_write([&] {
        static const QByteArray plain = update_sql(false);
        static const QByteArray versioned = update_sql(true);
        std::vector<PgParam> params = record_params(data);
        params.push_back(PgParam::int8(id));
        // A version that is no server row version matches no row.
        const bool checked = seen.has_value();
        if (checked) params.push_back(xid_param(seen->value <= 0xffffffffu ? quint32(seen->value) : 0));
        const auto c = connect_to(location_);
        ServerTransaction transaction(*c, write_lock_sql);
        // Under the lock nobody changes the row between this and the check below.
        const PgResult r = c->query(checked ? versioned.constData() : plain.constData(), params);
        if (r.affected() != 1) {
            const bool exists = c->query("SELECT 1 FROM rekordy WHERE id = $1", {PgParam::int8(id)}).rows() > 0;
            return exists && checked ? WriteOutcome::stale : WriteOutcome::vanished;
        }
        transaction.commit();
        return WriteOutcome::written;
    });
}

WriteOutcome ServerRegisterStore::delete_records(const QList<DeleteTarget>& targets, const SafetyCopyStep& copy) {
    return as_write([&] {
        std::vector<qint64> wanted;
        wanted.reserve(size_t(targets.size()));
        for (const auto& target : targets) wanted.push_back(target.first);
        const PgParam wanted_param = int8_array(wanted);
        const auto c = connect_to(location_);
        c->exec(write_lock_sql);
        bool copied = !copy;
        for (;;) {
            // Every entry as it was seen, or nothing is deleted (and no copy taken).
            std::unordered_map<qint64, quint32> stored;
            {
                const PgResult r = c->query("SELECT id, xmin FROM rekordy WHERE id = ANY($1)", {wanted_param});
                for (int i = 0; i < r.rows(); ++i) stored.emplace(r.int64(i, 0), xid_of(r.bytes(i, 1)));
            }
            std::vector<qint64> present;
            for (const auto& [id, seen] : targets) {
                const auto it = stored.find(id);
                if (it == stored.end()) continue;  // deleted already
                if (seen && seen->value != it->second) return WriteOutcome::stale;
                present.push_back(id);
            }
            if (!copied) {
                bool relocked = false;
                if (!run_copy_step(copy, location_, *c, &relocked)) return WriteOutcome::declined;
                copied = true;
                // The lock was let go for the question: look again.
                if (relocked) continue;
            }
            c->query("DELETE FROM rekordy WHERE id = ANY($1)", {int8_array(present)});
            c->commit();
            return WriteOutcome::written;
        }
    });
}

std::unique_ptr<RegisterImport> ServerRegisterStore::begin_import(const SafetyCopyStep& copy) {
    auto c = connect_to(location_);
    c->exec(write_lock_sql);
    // The ids are read after the step, under the lock as it is then.
    if (copy && !run_copy_step(copy, location_, *c)) return nullptr;
    return std::make_unique<ServerImport>(std::move(c));
}

QString ServerRegisterStore::make_safety_copy(const QDateTime& now, const QStringList& in_use) {
    const auto c = connect_to(location_);
    return snapshot_server_register(*c, server_safety_copy_folder(), now, in_use);
}

}  // namespace mk
