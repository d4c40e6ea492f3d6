#include "exchange/export.h"

#include "exchange/csv.h"
#include "exchange/xlsx_writer.h"
#include "records/record_model.h"

#include <QSaveFile>

namespace mk {

ExportTable gather_export_table(const RecordTableModel& model, const QList<int>& rows) {
    ExportTable table;
    table.header = header_label_list();
    table.rows.reserve(size_t(rows.size()));
    for (int row : rows) table.rows.push_back(model.row_texts(row));
    return table;
}

QString write_failure_text(const QString& path, const QString& details) {
    return QStringLiteral("Nie udało się zapisać pliku:\n%1\n\nSprawdź, czy folder istnieje, czy masz "
                          "prawo zapisu i czy plik nie jest otwarty w innym programie. Plik nie "
                          "został utworzony ani zmieniony.\n\nSzczegóły: %2")
        .arg(path, details);
}

void write_csv_file(const QString& path, const ExportTable& table) {
    QByteArray out;
    out.reserve(qsizetype(table.rows.size()) * 256 + 1024);
    append_csv_record(out, table.header);
    for (const auto& row : table.rows) append_csv_record(out, row);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw ExportError(write_failure_text(path, file.errorString()));
    if (file.write(out) != out.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        throw ExportError(write_failure_text(path, why));
    }
    if (!file.commit()) throw ExportError(write_failure_text(path, file.errorString()));
}

void write_export_file(const QString& path, ExportFormat format, const ExportTable& table) {
    if (format == ExportFormat::xlsx)
        write_xlsx_file(path, table);
    else
        write_csv_file(path, table);
}

}  // namespace mk
