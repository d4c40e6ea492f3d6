#pragma once

#include "exchange/exchange_file.h"

#include <QByteArray>
#include <QString>

namespace mk {

// Reads the stored values of one worksheet of an XLSX workbook: the only
// worksheet, or the one titled "Metrykant" when there are several. Formulas
// are not evaluated; their saved result is used. Rows run from row 1 to the
// sheet's last row (cells present with only a style count), each holding at
// most `keep_columns` cells; later columns are read but dropped. Numbers in a
// date format become dates. Throws ReadError.
SheetRows read_xlsx_file(const QString& path, int keep_columns = 27);
SheetRows read_xlsx_data(const QByteArray& data, int keep_columns = 27);

}  // namespace mk
