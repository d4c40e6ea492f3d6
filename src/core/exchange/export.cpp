/*
 * Turns grid rows or plain string lists into an ExportTable and writes it as CSV or XLSX. The
 * table holds a header, a row count and a callback that fills one ExportRow on request, so the CSV
 * writer pulls rows one by one and reuses the same buffers. Cells are views, either into the
 * model's stored bytes or into the row's own converted texts, and have to be used before that row
 * is filled again. Failures in the CSV path surface as ExportError.
 */
#include "core/exchange/export.h"

#include "core/exchange/csv.h"
#include "core/exchange/xlsx_writer.h"
#include "core/records/record_model.h"

#include <QFileInfo>
#include <QSaveFile>

#include <memory>

namespace mk {

void export_row_of(const QStringList& texts, ExportRow& row) {
    row.converted.resize(size_t(texts.size()));
    row.cells.resize(size_t(texts.size()));
    for (qsizetype c = 0; c < texts.size(); ++c) {
        row.converted[size_t(c)] = texts[c].toUtf8();
        row.cells[size_t(c)] = row.converted[size_t(c)];
    }
}

namespace {

// The stored bytes are the grid's text unless they are not valid UTF-8 or
// begin with a byte order mark, which QString::fromUtf8 (and so the grid)
// replaces or drops.
bool stored_as_shown(QByteArrayView utf8) {
    return !starts_with_bom(utf8) && utf8.isValidUtf8();
}

}  // namespace

ExportTable gather_export_table(const RecordTableModel& model, const QList<int>& rows) {
    ExportTable table;
    table.header = header_label_list();
    table.row_count = size_t(rows.size());
    // The row list is copied but the model is held by reference, so it must outlive the table and
    // keep these row indexes valid until the export ends.
    table.row = [&model, rows](size_t i, ExportRow& out) {
        const int r = rows[qsizetype(i)];
        out.cells.resize(record_column_count);
        out.converted.resize(record_column_count);
        for (int c = 0; c < record_column_count; ++c) {
            const QByteArrayView stored = model.cell_utf8(r, c);
            if (stored_as_shown(stored)) {
                out.cells[size_t(c)] = stored;
            } else {
                // The view needs an owner for the re-encoded text, hence the detour through
                // converted.
                out.converted[size_t(c)] = model.cell(r, c).toUtf8();
                out.cells[size_t(c)] = out.converted[size_t(c)];
            }
        }
    };
    return table;
}

ExportTable export_table_of(QStringList header, std::vector<QStringList> rows) {
    ExportTable table;
    table.header = std::move(header);
    table.row_count = rows.size();
    // The callback shares ownership, so the rows live as long as any copy of it.
    auto shared = std::make_shared<std::vector<QStringList>>(std::move(rows));
    table.row = [shared](size_t i, ExportRow& out) { export_row_of((*shared)[i], out); };
    return table;
}

QString write_failure_text(const QString& path, const QString& details) {
    return QStringLiteral("Nie udało się zapisać pliku:\n%1\n\nSprawdź, czy folder istnieje, czy masz "
                          "prawo zapisu i czy plik nie jest otwarty w innym programie. Plik nie "
                          "został utworzony ani zmieniony.\n\nSzczegóły: %2")
        .arg(path, details);
}

void write_csv_file(const QString& path, const ExportTable& table) {
    QSaveFile file(path);
    // Checked before commit, which would itself create the path.
    const bool replaces = QFileInfo::exists(path);
    if (!file.open(QIODevice::WriteOnly)) throw ExportError(write_failure_text(path, file.errorString()));
    // A new export is its owner's only; one that replaces a file keeps that
    // file's mode, as QSaveFile does by itself.
    if (!replaces) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Written in pieces of about a megabyte: steady memory, no regrowth.
    constexpr qsizetype piece = 1 << 20;
    QByteArray out;
    out.reserve(piece + 64 * 1024);
    auto flush = [&] {
        // A short write counts as failure too; the reason is read before cancelWriting can affect
        // it.
        if (file.write(out) != out.size()) {
            const QString why = file.errorString();
            file.cancelWriting();
            throw ExportError(write_failure_text(path, why));
        }
        // Unlike clear(), this keeps the reserved capacity for the next piece.
        out.resize(0);
    };
    append_csv_record(out, table.header);
    ExportRow row;
    for (size_t i = 0; i < table.row_count; ++i) {
        table.row(i, row);
        append_csv_record_utf8(out, row.cells);
        // Tested after a whole record, so a piece may overshoot by one record; the extra 64 KiB
        // reserved usually absorbs that.
        if (out.size() >= piece) flush();
    }
    flush();
    // Only commit puts the data under the target path; leaving earlier by an exception keeps an
    // existing file as it was.
    if (!file.commit()) throw ExportError(write_failure_text(path, file.errorString()));
}

void write_export_file(const QString& path, ExportFormat format, const ExportTable& table) {
    if (format == ExportFormat::xlsx)
        write_xlsx_file(path, table);
    else
        write_csv_file(path, table);
}

}  // namespace mk
