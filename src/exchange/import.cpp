/*
 * Applies the rows of an imported sheet to the table rekordy, all inside one transaction. For each
 * row, the id, whether that id is already stored and whether the two name fields are filled decide
 * between delete, update, insert and skip. RowFields turns the row's cells into UTF-8 once, and
 * the date check, the name test and the statement bindings all read from that buffer. Bad dates
 * and failed rows are gathered as messages in ImportSummary, while errors that concern the whole
 * connection leave the function before the commit.
 */
#include "exchange/import.h"

#include "exchange/import_cell_rules.h"
#include "records/record_columns.h"
#include "records/record_rules.h"
#include "store/database.h"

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

// Separates errors of the connection, the file or memory from errors of a single row. A code that
// is not listed, such as a constraint violation, costs only the row that caused it.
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

    // Column 0 of the sheet is not a field, so field k is read from column k + 1; a row that ends
    // earlier gives empty fields. Texts "Jan", "" and "Łódź" get offsets 0, 3, 3 and sizes 3, 0,
    // 7, since three of the last word's letters take two bytes.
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
    // The view points into the shared buffer and holds only until the next fill(), which
    // overwrites or reallocates it.
    QByteArrayView field(int k) const {
        return QByteArrayView(bytes_.constData() + from_[size_t(k)], size_[size_t(k)]);
    }
    bool is_empty(int k) const { return size_[size_t(k)] == 0; }
    // Only the length drops to zero; the bytes stay, so the offsets of the other fields remain
    // right.
    void clear(int k) { size_[size_t(k)] = 0; }

private:
    qsizetype append(qsizetype used, QStringView text) {
        if (text.isEmpty()) return used;
        // requiredSpace() is an upper bound, and the room must exist beforehand because
        // appendToBuffer() does not check it. The size of bytes_ is the largest extent so far, not
        // the part in use, and at least doubles when it grows.
        const qsizetype needed = used + encoder_.requiredSpace(text.size());
        if (needed > bytes_.size()) bytes_.resize(std::max(needed, 2 * bytes_.size()));
        char* out = encoder_.appendToBuffer(bytes_.data() + used, text);
        return out - bytes_.constData();
    }

    QByteArray bytes_;
    // Stateless, so half a surrogate pair at the end of one field is not carried over into the
    // next.
    QStringEncoder encoder_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    std::array<qsizetype, record_field_count> from_{};
    std::array<qsizetype, record_field_count> size_{};
};

}  // namespace

QString ImportSummary::text() const {
    QString t = QStringLiteral("Dodano: %1\nZaktualizowano: %2\nUsunięto: %3\nPominięto: %4")
                    .arg(added)
                    .arg(updated)
                    .arg(deleted)
                    .arg(skipped);
    if (!row_errors.isEmpty() || !date_errors.isEmpty())
        t += QStringLiteral("\n\nBłędy:\n") + (row_errors + date_errors).join(u'\n');
    return t;
}

ImportSummary import_rows(const QString& db_path, const SheetRows& rows) {
    Database db(db_path);
    // The existence checks run inside the transaction too and so see earlier rows: if an id is
    // deleted by one row and comes again with both names, the second row is inserted as a new
    // record.
    db.begin();
    Statement exists = db.prepare("SELECT id FROM rekordy WHERE id=?");
    Statement remove = db.prepare("DELETE FROM rekordy WHERE id=?");
    Statement update = db.prepare(update_record_sql().constData());
    Statement insert = db.prepare(insert_record_sql().constData());
    const std::vector<DateColumn> dates = date_columns();
    constexpr int surname = field_index("nazwisko");
    constexpr int given_names = field_index("imiona");

    ImportSummary summary;
    RowFields fields;
    // rows[0] is the header. Messages count from 1 as the sheet does, so rows[1] is reported as
    // row 2.
    for (size_t i = 1; i < rows.size(); ++i) {
        const qint64 row_number = qint64(i) + 1;
        const CellRow& row = rows[i];
        try {
            static const Cell empty_cell;
            const std::optional<qint64> id = import_id(row.empty() ? empty_cell : row[column_index("id")]);
            fields.fill(row);

            for (const DateColumn& dc : dates) {
                const QByteArrayView value = fields.field(dc.field);
                // An empty date is accepted. A bad one is emptied and reported, but the rest of
                // the row is still applied and the row does not count as skipped.
                if (value.isEmpty() || is_stored_date(value)) continue;
                fields.clear(dc.field);
                summary.date_errors.append(
                    QStringLiteral("Wiersz %1, ID=%2: niepoprawna data w kolumnie '%3' → pominięto")
                        .arg(row_number)
                        .arg(id ? QString::number(*id) : QStringLiteral("None"), dc.label));
            }

            const bool has_surname = !fields.is_empty(surname);
            const bool has_names = !fields.is_empty(given_names);
            bool record_exists = false;
            if (id) {
                exists.bind(1, *id);
                record_exists = exists.run();
            }
            // A stored id with both names empty means delete. With just one name it is an update,
            // which writes the empty name as well.
            if (record_exists && !has_surname && !has_names) {
                remove.bind(1, *id);
                remove.run();
                ++summary.deleted;
            } else if (record_exists) {
                for (int k = 0; k < record_field_count; ++k) update.bind_utf8(k + 1, fields.field(k));
                // Parameters 1 to 26 are the fields, so the id is number 27.
                update.bind(record_field_count + 1, *id);
                update.run();
                ++summary.updated;
            } else if (has_surname && has_names) {
                // The id from the sheet is not bound here: a row with an unknown id is added from
                // its fields alone.
                for (int k = 0; k < record_field_count; ++k) insert.bind_utf8(k + 1, fields.field(k));
                insert.run();
                ++summary.added;
            } else {
                ++summary.skipped;
                summary.row_errors.append(
                    QStringLiteral("Wiersz %1: brak wymaganych pól (Nazwisko, Imiona) — pominięto").arg(row_number));
            }
        } catch (const DbError& e) {
            // A failure of the connection would repeat on every row and may
            // have ended the transaction: give up with nothing changed.
            if (is_fatal(e) || !db.in_transaction()) throw;
            // The error belongs to this row alone, so the loop goes on; date messages already
            // added for the row stay in the summary.
            ++summary.skipped;
            summary.row_errors.append(QStringLiteral("Wiersz %1: błąd importu (%2)").arg(row_number).arg(e.message()));
        }
    }
    db.commit();
    return summary;
}

}  // namespace mk
