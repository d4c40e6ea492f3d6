#include "core/exchange/import.h"

#include "core/exchange/import_cell_rules.h"
#include "core/records/record_columns.h"
#include "core/records/record_rules.h"
#include "core/records/register_store.h"

#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <limits>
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
        for (int k = 0; k < record_field_count; ++k)
            view_[size_t(k)] = QByteArrayView(bytes_.constData() + from_[size_t(k)], size_[size_t(k)]);
    }
    // Fields that are UTF-8 already (a CSV row) are only viewed.
    void fill(const std::vector<QByteArrayView>& texts) {
        for (int k = 0; k < record_field_count; ++k) {
            const size_t column = size_t(k) + 1;
            view_[size_t(k)] = column < texts.size() ? texts[column] : QByteArrayView();
        }
    }
    QByteArrayView field(int k) const { return view_[size_t(k)]; }
    const QByteArrayView* views() const { return view_.data(); }
    bool is_empty(int k) const { return view_[size_t(k)].isEmpty(); }
    void clear(int k) { view_[size_t(k)] = QByteArrayView(); }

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
    std::array<QByteArrayView, record_field_count> view_{};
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

ImportSummary import_rows(const QString& db_path, const SheetRows& rows) {
    RowsInMemory reader(rows);
    return import_rows(db_path, reader);
}

ImportSummary import_rows(const QString& db_path, RowReader& rows, const SafetyCopyStep& copy) {
    const std::unique_ptr<RegisterStore> store = open_store(db_path);
    const std::unique_ptr<RegisterImport> register_ = store->begin_import(copy);
    if (!register_) {
        ImportSummary stopped;
        stopped.stopped = true;
        return stopped;
    }
    // Rows this import adds raise it as they go.
    qint64 highest_id = register_->highest_id().value_or(std::numeric_limits<qint64>::min());
    const std::vector<DateColumn> dates = date_columns();
    constexpr int surname = field_index("nazwisko");
    constexpr int given_names = field_index("imiona");

    ImportSummary summary;
    RowFields fields;
    CellRow row;
    // A CSV row comes as UTF-8 views and stays UTF-8 on its way to the
    // database.
    const bool utf8_rows = rows.has_utf8_rows();
    std::vector<QByteArrayView> texts;
    qint64 row_number = 0;
    bool header = true;
    while (utf8_rows ? rows.next_utf8_row(texts, row_number) : rows.next_row(row, row_number)) {
        if (header) {
            header = false;  // never examined
            continue;
        }
        try {
            static const Cell empty_cell;
            std::optional<qint64> id;
            if (utf8_rows) {
                id = import_id_utf8(texts.empty() ? QByteArrayView() : texts[column_index("id")]);
                fields.fill(texts);
            } else {
                id = import_id(row.empty() ? empty_cell : row[column_index("id")]);
                fields.fill(row);
            }

            for (const DateColumn& dc : dates) {
                const QByteArrayView value = fields.field(dc.field);
                if (value.isEmpty() || is_stored_date(value)) continue;
                fields.clear(dc.field);
                summary.bad_date(row_number, id, dc.label);
            }

            const bool has_surname = !fields.is_empty(surname);
            const bool has_names = !fields.is_empty(given_names);
            // No record has an ID above the highest one: the lookup is only
            // needed below it.
            const bool may_exist = id && *id <= highest_id;
            if (may_exist && !has_surname && !has_names) {
                if (register_->remove(*id)) {
                    ++summary.deleted;
                    continue;
                }
            } else if (may_exist && register_->update(*id, fields.views())) {
                // The update finds the record or changes nothing: one lookup
                // instead of a test and then the write.
                ++summary.updated;
                continue;
            }
            if (has_surname && has_names) {
                highest_id = std::max<qint64>(highest_id, register_->insert(fields.views()));
                ++summary.added;
            } else {
                ++summary.skipped;
                summary.missing_names(row_number);
            }
        } catch (const DbError& e) {
            // A failure of the connection would repeat on every row and may
            // have ended the transaction: give up with nothing changed.
            if (register_->ends_import(e)) throw;
            ++summary.skipped;
            summary.row_failed(row_number, e.message());
        }
    }
    register_->commit();
    return summary;
}

}  // namespace mk
