#include "core/exchange/import.h"

#include "core/exchange/import_cell_rules.h"
#include "core/records/record_columns.h"
#include "core/records/record_rules.h"
#include "core/store/database.h"

#include <QStringEncoder>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <vector>

namespace mk {

namespace {

struct DateColumn {
    int field;  // index among the 26 fields
    QString label;
};

// The date columns, in the order they are tested, with their header labels
// for the messages.
std::vector<DateColumn> date_columns() {
    std::vector<DateColumn> columns;
    for (int k = 0; k < record_field_count; ++k)
        if (record_field(k).kind == ColumnKind::date) columns.push_back({k, QString::fromUtf8(record_field(k).header)});
    return columns;
}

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

// The 26 field texts of one row as UTF-8, back to back in one buffer that
// is reused for every row: the database takes UTF-8, and binding UTF-16
// would make SQLite convert and allocate once per field.
class RowFields {
public:
    RowFields() { bytes_.reserve(4096); }

    void fill(const CellRow& row) {
        static const Cell empty_cell;
        qsizetype used = 0;
        for (int k = 0; k < record_field_count; ++k) {
            const size_t column = size_t(k) + 1;
            const Cell& cell = column < row.size() ? row[column] : empty_cell;
            from_[size_t(k)] = used;
            if (const auto* t = std::get_if<CellText>(&cell)) {
                used = append(used, t->text);
            } else if (!std::holds_alternative<std::monostate>(cell)) {
                used = append(used, import_field_text(cell));
            }
            size_[size_t(k)] = used - from_[size_t(k)];
        }
    }
    QByteArrayView field(int k) const {
        return QByteArrayView(bytes_.constData() + from_[size_t(k)], size_[size_t(k)]);
    }
    bool is_empty(int k) const { return size_[size_t(k)] == 0; }
    void clear(int k) { size_[size_t(k)] = 0; }

private:
    qsizetype append(qsizetype used, QStringView text) {
        if (text.isEmpty()) return used;
        const qsizetype needed = used + encoder_.requiredSpace(text.size());
        if (needed > bytes_.size()) bytes_.resize(std::max(needed, 2 * bytes_.size()));
        char* out = encoder_.appendToBuffer(bytes_.data() + used, text);
        return out - bytes_.constData();
    }

    QByteArray bytes_;
    QStringEncoder encoder_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    std::array<qsizetype, record_field_count> from_{};
    std::array<qsizetype, record_field_count> size_{};
};

}  // namespace

void ImportSummary::missing_names(qint64 row) {
    if (row_error_count++ < kept_lines)
        row_errors.append(QStringLiteral("Wiersz %1: brak wymaganych pól (Nazwisko, Imiona) — pominięto").arg(row));
}

void ImportSummary::row_failed(qint64 row, const QString& error) {
    if (row_error_count++ < kept_lines)
        row_errors.append(QStringLiteral("Wiersz %1: błąd importu (%2)").arg(row).arg(error));
}

void ImportSummary::bad_date(qint64 row, std::optional<qint64> id, const QString& label) {
    if (date_error_count++ < kept_lines)
        date_errors.append(QStringLiteral("Wiersz %1, ID=%2: niepoprawna data w kolumnie '%3' → pominięto")
                               .arg(row)
                               .arg(id ? QString::number(*id) : QStringLiteral("None"), label));
}

// The first `count` lines of all errors, row errors first.
QStringList ImportSummary::first_lines(qint64 count) const {
    QStringList lines = row_errors.mid(0, qsizetype(std::min<qint64>(count, row_errors.size())));
    if (lines.size() < count && lines.size() == row_error_count)
        lines += date_errors.mid(0, qsizetype(count - lines.size()));
    return lines;
}

QString ImportSummary::text() const {
    QString t = QStringLiteral("Dodano: %1\nZaktualizowano: %2\nUsunięto: %3\nPominięto: %4")
                    .arg(added)
                    .arg(updated)
                    .arg(deleted)
                    .arg(skipped);
    const qint64 total = row_error_count + date_error_count;
    if (total == 0) return t;
    t += QStringLiteral("\n\nBłędy:\n") + first_lines(box_lines).join(u'\n');
    // A box of a million lines would not fit any screen, nor lay out in time.
    if (total > box_lines)
        t += QStringLiteral("\n… i %1 kolejnych — pełna lista w szczegółach").arg(total - box_lines);
    return t;
}

QString ImportSummary::details() const {
    const qint64 total = row_error_count + date_error_count;
    if (total <= box_lines) return QString();
    QString d = first_lines(kept_lines).join(u'\n');
    if (total > kept_lines) d += QStringLiteral("\n… i %1 kolejnych").arg(total - kept_lines);
    return d;
}

namespace {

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

private:
    Database& db_;
    QByteArray sql_;
    std::optional<Statement> statement_;
    std::optional<DbError> failure_;
};

}  // namespace

ImportSummary import_rows(const QString& db_path, const SheetRows& rows) {
    RowsInMemory reader(rows);
    return import_rows(db_path, reader);
}

ImportSummary import_rows(const QString& db_path, RowReader& rows, const SafetyCopyStep& copy) {
    Database db(db_path);
    db.begin();
    if (copy && !copy(db)) {
        ImportSummary stopped;
        stopped.stopped = true;
        return stopped;
    }
    Statement exists = db.prepare("SELECT id FROM rekordy WHERE id=?");
    Statement remove = db.prepare("DELETE FROM rekordy WHERE id=?");
    LazyStatement update(db, update_record_sql());
    LazyStatement insert(db, insert_record_sql());
    const std::vector<DateColumn> dates = date_columns();
    constexpr int surname = field_index("nazwisko");
    constexpr int given_names = field_index("imiona");

    ImportSummary summary;
    RowFields fields;
    CellRow row;
    qint64 row_number = 0;
    bool header = true;
    while (rows.next_row(row, row_number)) {
        if (header) {
            header = false;  // never examined
            continue;
        }
        try {
            static const Cell empty_cell;
            const std::optional<qint64> id = import_id(row.empty() ? empty_cell : row[column_index("id")]);
            fields.fill(row);

            for (const DateColumn& dc : dates) {
                const QByteArrayView value = fields.field(dc.field);
                if (value.isEmpty() || is_stored_date(value)) continue;
                fields.clear(dc.field);
                summary.bad_date(row_number, id, dc.label);
            }

            const bool has_surname = !fields.is_empty(surname);
            const bool has_names = !fields.is_empty(given_names);
            bool record_exists = false;
            if (id) {
                exists.bind(1, *id);
                record_exists = exists.run();
            }
            if (record_exists && !has_surname && !has_names) {
                remove.bind(1, *id);
                remove.run();
                ++summary.deleted;
            } else if (record_exists) {
                Statement& s = update.get();
                for (int k = 0; k < record_field_count; ++k) s.bind_utf8(k + 1, fields.field(k));
                s.bind(record_field_count + 1, *id);
                s.run();
                ++summary.updated;
            } else if (has_surname && has_names) {
                Statement& s = insert.get();
                for (int k = 0; k < record_field_count; ++k) s.bind_utf8(k + 1, fields.field(k));
                s.run();
                ++summary.added;
            } else {
                ++summary.skipped;
                summary.missing_names(row_number);
            }
        } catch (const DbError& e) {
            // A failure of the connection would repeat on every row and may
            // have ended the transaction: give up with nothing changed.
            if (is_fatal(e) || !db.in_transaction()) throw;
            ++summary.skipped;
            summary.row_failed(row_number, e.message());
        }
    }
    db.commit();
    return summary;
}

}  // namespace mk
