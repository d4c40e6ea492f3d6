#pragma once

#include "core/base/message_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <vector>

namespace mk {

class RecordTableModel;

// One row's texts as UTF-8, as the writers take them. The views point into
// the grid or into `converted` and stay valid until the row is filled again.
struct ExportRow {
    std::vector<QByteArrayView> cells;
    std::vector<QByteArray> converted;
};

// The header texts and the chosen rows, all as text. Rows are produced one
// at a time while the file is written, so a large register is never held
// twice in memory; the grid's texts are passed on as the UTF-8 it stores.
struct ExportTable {
    QStringList header;
    size_t row_count = 0;
    std::function<void(size_t, ExportRow&)> row;
};

// Fills `row` with the UTF-8 of `texts`.
void export_row_of(const QStringList& texts, ExportRow& row);

// The given grid rows (positions in the whole grid), in that order. The model
// must outlive the table.
ExportTable gather_export_table(const RecordTableModel& model, const QList<int>& rows);
// A table of ready texts (tests, tools).
ExportTable export_table_of(QStringList header, std::vector<QStringList> rows);

// A file that could not be written; `message` is the Polish description.
class ExportError : public MessageError {
public:
    using MessageError::MessageError;
};

// The user's message for a file that could not be written.
QString write_failure_text(const QString& path, const QString& details);

enum class ExportFormat { xlsx, csv };

// Writes the table to exactly `path`, replacing an existing file. The data
// goes to a temporary file beside it first, so a failure leaves no
// half-written file under that name. Throws ExportError.
void write_csv_file(const QString& path, const ExportTable& table);
void write_export_file(const QString& path, ExportFormat format, const ExportTable& table);

}  // namespace mk
