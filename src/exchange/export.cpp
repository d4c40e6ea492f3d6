/*
 * Turns table rows into a CSV or XLSX file. An ExportTable carries a header, a row count and a
 * callable that yields row i on demand, so the CSV writer need not hold the whole encoded table.
 * That writer encodes records into a buffer, flushes it piece by piece into a QSaveFile and
 * commits at the end; its failures become ExportError.
 */
#include "exchange/export.h"

#include "exchange/csv.h"
#include "exchange/xlsx_writer.h"
#include "records/record_model.h"

#include <QSaveFile>

#include <memory>

namespace mk {

ExportTable gather_export_table(const RecordTableModel& model, const QList<int>& rows) {
    ExportTable table;
    table.header = header_label_list();
    table.row_count = size_t(rows.size());
    // The model is captured by reference and must outlive the table; the row list is copied.
    table.row = [&model, rows](size_t i) { return model.row_texts(rows[qsizetype(i)]); };
    return table;
}

ExportTable export_table_of(QStringList header, std::vector<QStringList> rows) {
    ExportTable table;
    table.header = std::move(header);
    table.row_count = rows.size();
    auto shared = std::make_shared<std::vector<QStringList>>(std::move(rows));
    table.row = [shared](size_t i) { return (*shared)[i]; };
    return table;
}

QString write_failure_text(const QString& path, const QString& details) {
    // Both arguments go in at once, so a %2 inside the path is left alone.
    return QStringLiteral("Nie udało się zapisać pliku:\n%1\n\nSprawdź, czy folder istnieje, czy masz "
                          "prawo zapisu i czy plik nie jest otwarty w innym programie. Plik nie "
                          "został utworzony ani zmieniony.\n\nSzczegóły: %2")
        .arg(path, details);
}

void write_csv_file(const QString& path, const ExportTable& table) {
    // The target is replaced only by commit(), which bears out the message that the file is
    // unchanged.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw ExportError(write_failure_text(path, file.errorString()));
    // Written in pieces of about a megabyte: steady memory, no regrowth.
    constexpr qsizetype piece = 1 << 20;
    QByteArray out;
    out.reserve(piece + 64 * 1024);
    auto flush = [&] {
        if (file.write(out) != out.size()) {
            // Taken first, because cancelWriting() sets an error text of its own.
            const QString why = file.errorString();
            file.cancelWriting();
            throw ExportError(write_failure_text(path, why));
        }
        out.resize(0);
    };
    append_csv_record(out, table.header);
    for (size_t i = 0; i < table.row_count; ++i) {
        append_csv_record(out, table.row(i));
        if (out.size() >= piece) flush();
    }
    // Writes the remainder; with no rows that is just the header.
    flush();
    if (!file.commit()) throw ExportError(write_failure_text(path, file.errorString()));
}

void write_export_file(const QString& path, ExportFormat format, const ExportTable& table) {
    if (format == ExportFormat::xlsx)
        write_xlsx_file(path, table);
    else
        write_csv_file(path, table);
}

}  // namespace mk
