/*
 * Carries a whole register between a SQLite file and the server, in both directions. The upload
 * reads the file inside one read transaction and streams its rows as binary COPY, then adds the
 * settings and moves the id sequence, all within one server transaction that a thrown error rolls
 * back. The snapshot reads rows and settings as of one moment, writes them to a new SQLite file
 * under a temporary name, and then publishes, dates and rotates it like other copies. Both
 * directions carry the id counter along, so that ids once given out are not used again. The spouse
 * id is one column in the file and three on the server, one per storage type.
 */
#include "core/store/server_copy.h"

#include "core/base/diagnostic_line.h"
#include "core/store/database.h"
#include "core/store/safety_copy.h"
#include "core/store/schema.h"
#include "core/store/server_schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace mk {

namespace {

constexpr int text_column_count = 25;          // nazwisko … duchowny_asystujacy
// Each COPY row states this number of fields, 29, and the server refuses a row whose number
// differs from the columns the COPY names. It has to change together with server_copy_in_sql.
constexpr int server_copy_columns = 1 + 25 + 3;  // id, texts, the spouse id's three


// ---------------------------------------------------------------- COPY BINARY

class CopyBuffer {
public:
    // Starts the stream with its 19-byte header. The signature ends in a zero byte, so its length
    // of 11 is given explicitly. Afterwards each row is row(n) followed by exactly n cells, and
    // end() closes the stream once.
    CopyBuffer() {
        bytes_.reserve(flush_at + 64 * 1024);
        bytes_.append("PGCOPY\n\377\r\n\0", 11);
        put32(0);  // flags
        put32(0);  // header extension length
    }
    void row(int fields) { put16(qint16(fields)); }
    // A length of -1 with no bytes after it means NULL; an empty text has length 0 instead.
    void null() { put32(-1); }
    void int8(qint64 v) {
        put32(8);
        put64(quint64(v));
    }
    void float8(double v) {
        put32(8);
        put64(std::bit_cast<quint64>(v));
    }
    void text(const char* p, int n) {
        put32(n);
        bytes_.append(p, n);
    }
    // A field count of -1 where the next row would begin marks the end of the data.
    void end() { put16(-1); }
    bool full() const { return bytes_.size() >= flush_at; }
    // Hands the bytes over and goes on with an empty buffer. The header is not written again,
    // because the pieces form one stream.
    QByteArray take() {
        QByteArray out;
        out.swap(bytes_);
        bytes_.reserve(flush_at + 64 * 1024);
        return out;
    }

private:
    // 1 MiB. full() is asked after a complete row, so the buffer may pass this size; the extra 64
    // KiB reserved leave room for that last row without a new allocation.
    static constexpr qsizetype flush_at = 1 << 20;
    void put16(qint16 v) {
        const quint16 b = qToBigEndian(quint16(v));
        bytes_.append(reinterpret_cast<const char*>(&b), 2);
    }
    void put32(qint32 v) {
        const quint32 b = qToBigEndian(quint32(v));
        bytes_.append(reinterpret_cast<const char*>(&b), 4);
    }
    void put64(quint64 v) {
        const quint64 b = qToBigEndian(v);
        bytes_.append(reinterpret_cast<const char*>(&b), 8);
    }
    QByteArray bytes_;
};

// Thrown in the middle of a COPY: the exception leaves upload_file_register, whose transaction is
// then rolled back. As it never returns, the switch cases that call it need no break.
[[noreturn]] void refuse_value(qint64 id, const char* column, const QString& why) {
    throw RegisterCopyError(QStringLiteral("Wpis o ID %1, kolumna %2: %3. Rejestr na serwerze nie został zmieniony.")
                                .arg(id)
                                .arg(QLatin1String(column), why));
}

QString nul_text() { return QStringLiteral("tekst zawiera znak U+0000, którego serwer nie przechowuje"); }

// A text column's value into the COPY row: text or no value, nothing else.
void put_text_cell(CopyBuffer& out, const Statement& q, int column, qint64 id, const char* name) {
    // SQLite stores a type with each value, not just with the column, so a text column can hold a
    // number or a BLOB. Such a value is refused and not converted, as the server's copy would
    // otherwise differ from the file.
    switch (q.column_type(column)) {
    case SQLITE_NULL: out.null(); return;
    case SQLITE_TEXT: {
        int n = 0;
        const char* p = q.utf8(column, &n);
        // The length from SQLite counts zero bytes inside the text, so the search covers all n
        // bytes and does not stop at the first one as a C string would.
        if (std::memchr(p, 0, size_t(n))) refuse_value(id, name, nul_text());
        out.text(p, n);
        return;
    }
    case SQLITE_BLOB: refuse_value(id, name, QStringLiteral("dane binarne (BLOB) zamiast tekstu"));
    default: refuse_value(id, name, QStringLiteral("liczba zamiast tekstu (%1)").arg(q.text(column)));
    }
}

// Fills three cells in the order integer, real, text, at most one of them with a value: 17 gives
// (17, NULL, NULL) and the text "17a" gives (NULL, NULL, "17a"). The storage type thus survives
// the trip, and write_snapshot can restore it.
void put_spouse_cells(CopyBuffer& out, const Statement& q, int column, qint64 id) {
    switch (q.column_type(column)) {
    case SQLITE_NULL: out.null(); out.null(); out.null(); return;
    case SQLITE_INTEGER: out.int8(q.int64(column)); out.null(); out.null(); return;
    case SQLITE_FLOAT: out.null(); out.float8(q.real(column)); out.null(); return;
    case SQLITE_TEXT: {
        int n = 0;
        const char* p = q.utf8(column, &n);
        if (std::memchr(p, 0, size_t(n))) refuse_value(id, "id_malzonka", nul_text());
        out.null(); out.null(); out.text(p, n);
        return;
    }
    default: refuse_value(id, "id_malzonka", QStringLiteral("dane binarne (BLOB)"));
    }
}

// Selects the columns in the order of register_columns, so the caller can go by position. A column
// the file lacks, such as id_malzonka in an older register, becomes a literal NULL in its place,
// and the file need not be upgraded first.
QString file_select_sql(Database& db) {
    QSet<QString> present;
    auto info = db.prepare("PRAGMA table_info(rekordy)");
    while (info.step()) present.insert(info.text(1));
    QStringList list;
    for (const char* name : register_columns)
        list << (present.contains(QLatin1String(name)) ? QString::fromLatin1(name) : QStringLiteral("NULL"));
    return QStringLiteral("SELECT %1 FROM rekordy ORDER BY id").arg(list.join(QStringLiteral(", ")));
}

// ---------------------------------------------------------------- copy files

QString file_name_part(const QString& text) {
    // Keeps ASCII letters, digits, dots and underscores and replaces the rest: "db-1.local"
    // becomes "db_1.local". Slashes cannot get into the name, and the hyphen stays free to
    // separate host and database.
    QString out;
    for (const QChar ch : text)
        out += (ch.isLetterOrNumber() || ch == QLatin1Char('.') || ch == QLatin1Char('_')) && ch.unicode() < 128
                   ? ch
                   : QLatin1Char('_');
    return out.isEmpty() ? QStringLiteral("_") : out;
}

void write_snapshot(const QString& path, const PgResult& rows, const PgResult& settings, qint64 sequence) {
    Database db(path);
    // One sync at the commit and no journal: the file is new and nobody
    // reads it before it is complete.
    db.exec("PRAGMA journal_mode=OFF");
    db.exec("PRAGMA synchronous=FULL");
    db.exec("BEGIN");
    // The file's own schema: the copy opens and behaves like any register.
    db.exec(create_rekordy_sql);
    db.exec(create_settings_sql);
    {
        auto insert = db.prepare(
            "INSERT INTO rekordy VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (int r = 0; r < rows.rows(); ++r) {
            insert.bind(1, rows.int64(r, 0));
            // Server column c goes to parameter c + 1, as SQLite counts parameters from 1. Columns
            // 1 to 25 are the texts; 26 is where the spouse id's three columns start, and they
            // become the single parameter 27.
            for (int c = 1; c <= text_column_count + 1; ++c) {
                if (c <= text_column_count && !rows.is_null(r, c)) {
                    insert.bind_utf8(c + 1, rows.bytes(r, c));
                } else if (c <= text_column_count) {
                    insert.bind(c + 1, DbValue());
                } else {
                    // The spouse's text is the third of its server columns, hence c + 2 below.
                    const DbValue spouse = spouse_value(rows, r, c);
                    // A text as its bytes, as the other columns.
                    if (std::holds_alternative<QString>(spouse)) insert.bind_utf8(c + 1, rows.bytes(r, c + 2));
                    else insert.bind(c + 1, spouse);
                }
            }
            insert.run();
        }
    }
    {
        auto insert = db.prepare("INSERT INTO settings (key, value) VALUES (?, ?)");
        for (int r = 0; r < settings.rows(); ++r) {
            insert.bind_utf8(1, settings.bytes(r, 0));
            if (settings.is_null(r, 1)) insert.bind(2, DbValue());
            else insert.bind_utf8(2, settings.bytes(r, 1));
            insert.run();
        }
    }
    // Inserting rows with their ids has already made SQLite record a counter of its own. That row
    // is removed first, because sqlite_sequence has no unique key and would otherwise hold two
    // rows for the table.
    db.exec("DELETE FROM sqlite_sequence WHERE name = 'rekordy'");
    // Zero means that no id was ever given out, and the file then has no counter row, like a new
    // register.
    if (sequence > 0) {
        auto seq = db.prepare("INSERT INTO sqlite_sequence (name, seq) VALUES ('rekordy', ?)");
        seq.bind(1, sequence);
        seq.run();
    }
    db.commit();
}

}  // namespace

UploadSummary upload_file_register(ServerConnection& c, const QString& db_path, bool replace) {
    Database file = open_existing(db_path);
    // One read transaction: the file as it was at one moment.
    file.exec("BEGIN");
    // BEGIN by itself reads nothing; the moment at which the file is seen is fixed by the first
    // query after it.
    if (!file.has_table("rekordy"))
        throw RegisterCopyError(QStringLiteral("Plik %1 nie zawiera tabeli 'rekordy'.").arg(QDir::toNativeSeparators(db_path)));

    // From here to commit() an exception rolls the server back, including the deletion of the old
    // rows.
    ServerTransaction transaction(c);
    require_server_register(c);
    // Stops other writers and a second upload until the commit but lets readers go on, so the
    // count below stays true while the rows are loaded.
    c.exec("LOCK TABLE rekordy, settings IN SHARE ROW EXCLUSIVE MODE");
    // Settings count too: a register with no entries but one setting is not empty and needs
    // --replace.
    const qint64 present = c.query("SELECT (SELECT count(*) FROM rekordy) + (SELECT count(*) FROM settings)").int64(0, 0);
    if (present > 0 && !replace)
        throw RegisterCopyError(QStringLiteral(
            "Rejestr na serwerze nie jest pusty. Aby zastąpić jego wpisy i ustawienia zawartością pliku, "
            "użyj opcji --replace. Rejestr na serwerze nie został zmieniony."));
    // Readers keep seeing the old rows until the commit, so they never meet an emptied register.
    if (replace) c.exec("DELETE FROM rekordy; DELETE FROM settings");

    UploadSummary summary;
    qint64 max_id = 0;
    {
        const QByteArray sql = file_select_sql(file).toUtf8();
        auto q = file.prepare(sql.constData());
        // Until copy_in_end the connection accepts nothing but data, which is why settings and
        // sequence come after this block.
        c.copy_in_start(server_copy_in_sql);
        CopyBuffer out;
        while (q.step()) {
            const qint64 id = q.int64(0);
            out.row(server_copy_columns);
            out.int8(id);
            for (int col = 1; col <= text_column_count; ++col) put_text_cell(out, q, col, id, register_columns[size_t(col)]);
            put_spouse_cells(out, q, text_column_count + 1, id);
            max_id = std::max(max_id, id);
            ++summary.entries;
            // Asked after whole rows, so memory use stays near 1 MiB however large the register
            // is.
            if (out.full()) c.copy_in_put(out.take());
        }
        // The end mark goes into the last piece, which may hold nothing but header and mark when
        // the file has no entries. Constraint failures surface in copy_in_end.
        out.end();
        c.copy_in_put(out.take());
        c.copy_in_end();
    }

    // A register without a settings table is accepted and uploads no settings.
    if (file.has_table("settings")) {
        auto q = file.prepare("SELECT key, value FROM settings");
        while (q.step()) {
            // A NULL value is allowed and stays NULL; a key has to be text.
            if (q.column_type(0) != SQLITE_TEXT || (q.column_type(1) != SQLITE_TEXT && q.column_type(1) != SQLITE_NULL))
                throw RegisterCopyError(QStringLiteral("Ustawienie „%1”: klucz lub wartość nie jest tekstem. "
                                                       "Rejestr na serwerze nie został zmieniony.")
                                            .arg(q.text(0)));
            c.query("INSERT INTO settings (key, value) VALUES ($1, $2)",
                    {PgParam::text(q.text(0)),
                     q.is_null(1) ? PgParam::null_of(pg_type::text) : PgParam::text(q.text(1))});
            ++summary.settings;
        }
    }

    // The file's AUTOINCREMENT counter may be past the highest id left (its
    // highest entries were deleted): those ids stay used.
    qint64 last = max_id;
    // SQLite creates this table with the first AUTOINCREMENT table, so a file may lack it. If the
    // highest id is 40 and the counter 45, last becomes 45 and the next entry gets 46.
    if (file.has_table("sqlite_sequence")) {
        auto q = file.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'rekordy'");
        if (q.step() && q.column_type(0) == SQLITE_INTEGER) last = std::max(last, q.int64(0));
    }
    const QString sequence = id_sequence_name(c);
    // With true the sequence continues after `last`. An empty register cannot use 0, which is
    // below a sequence's usual minimum, so it is set to 1 with false, meaning 1 is still to be
    // given out. PostgreSQL does not undo setval on a rollback, so it is left until just before
    // the commit.
    if (last > 0)
        c.query("SELECT setval($1::regclass, $2, true)", {PgParam::text(sequence), PgParam::int8(last)});
    else
        c.query("SELECT setval($1::regclass, 1, false)", {PgParam::text(sequence)});
    transaction.commit();
    // Holds in both cases above: for a register without ids it gives 1.
    summary.next_id = last + 1;
    return summary;
}

// Gives the path without creating the folder; snapshot_server_register does that. On Linux the
// base is usually ~/.local/share.
QString server_safety_copy_folder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Metrykant/kopie"));
}

QString snapshot_server_register(ServerConnection& c, const QString& folder_path, const QDateTime& now,
                                 const QStringList& in_use) {
    // Rows, settings and sequence as of one moment; readers never wait for
    // writers, and this read holds back nobody.
    ServerTransaction transaction(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    require_server_register(c);
    const QString select = QStringLiteral("SELECT %1 FROM rekordy ORDER BY id").arg(QLatin1String(server_select_columns));
    PgResult rows = c.query(select.toUtf8().constData());
    PgResult settings = c.query("SELECT key, value FROM settings ORDER BY key");
    // A sequence is not part of the snapshot: it may be past the rows read,
    // which only keeps ids given out meanwhile from being given out again.
    const SequencePosition position = id_sequence_position(c, id_sequence_name(c));
    // Everything needed is in memory by now, so the server's transaction does not stay open while
    // the file is written.
    transaction.commit();
    // While is_called is false, last_value has not been given out yet, so the counter counts as 0.
    qint64 sequence = position.is_called ? position.last_value : 0;
    // The rows are sorted by id, so the last one has the highest. With a sequence at 12 and an
    // entry 15 the copy's counter becomes 15.
    if (rows.rows() > 0) sequence = std::max(sequence, rows.int64(rows.rows() - 1, 0));

    if (!QDir().mkpath(folder_path))
        throw SafetyCopyError(QStringLiteral("nie można utworzyć folderu %1").arg(QDir::toNativeSeparators(folder_path)));
    const QDir folder(folder_path);
    const ServerLocation& where = c.location();
    const QString base = file_name_part(where.host) + QLatin1Char('-') +
                         file_name_part(where.database_name());
    // Written under an unfinished copy's name, so that a crash leaves no half
    // copy under a copy's name, as with a file register's copies.
    const QString temp_path = unfinished_copy_path(folder.path(), base);
    QString path;
    try {
        write_snapshot(temp_path, rows, settings, sequence);
        // Dated by its making, as a file register's copies are, so that the
        // rotation's days and months count it right.
        const QByteArray native_path = QFile::encodeName(temp_path);
        // Splits milliseconds into seconds and nanoseconds: 5234 ms is 5 s and 234000000 ns. The
        // two entries are the access and the modification time.
        const qint64 ms = now.toMSecsSinceEpoch();
        const struct timespec times[2] = {{ms / 1000, (ms % 1000) * 1000000}, {ms / 1000, (ms % 1000) * 1000000}};
        ::utimensat(AT_FDCWD, native_path.constData(), times, 0);
        path = publish_copy(temp_path, folder.path(), base, now);
    } catch (const DbError& e) {
        // Both handlers remove the unfinished file. A database error is passed on as a
        // SafetyCopyError with the same text, anything else unchanged.
        QFile::remove(temp_path);
        throw SafetyCopyError(e.message());
    } catch (...) {
        QFile::remove(temp_path);
        throw;
    }
    print_line(QStringLiteral("Kopia zapasowa: %1").arg(QDir::toNativeSeparators(path)));
    // Reached once the new copy has its final name, so a snapshot that fails does not cost an
    // older copy.
    rotate_copies_in(folder.path(), base, path, in_use, now);
    return path;
}

}  // namespace mk
