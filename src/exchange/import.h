#pragma once

#include "exchange/exchange_file.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace mk {

struct ImportSummary {
    int added = 0;
    int updated = 0;
    int deleted = 0;
    int skipped = 0;
    QStringList row_errors;
    QStringList date_errors;

    // The text of the summary box.
    QString text() const;
};

// The row's ID: numbers truncated toward zero, booleans as 1/0, texts only
// when they are decimal numbers; nothing otherwise.
std::optional<qint64> import_id(const Cell& cell);
// The field text of a cell.
QString import_field_text(const Cell& cell);
// Shortest round-trip text of a double with a point or in exponent form.
QString float_repr(double value);
// A real calendar date as yyyy-M(M)-d(d), nothing around it, year not 0000.
bool is_import_date(const QString& text);

// Applies the rows after the header (rows[0]) to the register at db_path in
// one transaction committed after the last row. A row whose database step
// fails is skipped and reported; a failure of the connection itself (busy,
// read-only, full disk, damaged file) ends the import with DbError and
// nothing changed.
ImportSummary import_rows(const QString& db_path, const SheetRows& rows);

}  // namespace mk
