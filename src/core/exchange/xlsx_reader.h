#pragma once

#include "core/exchange/exchange_file.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace mk {

// Reads the stored values of one worksheet of an XLSX workbook: the only
// worksheet, or the one titled "Metrykant" when there are several. Formulas
// are not evaluated; their saved result is used. Rows run from row 1 to the
// sheet's last row (cells present with only a style count), each holding at
// most `keep_columns` cells; later columns are read but dropped. Numbers in a
// date format become dates.
//
// Opening reads the workbook, its shared strings and styles and finds the
// worksheet, which is then read row by row as the reader is asked, in
// chunks of `chunk_bytes` of its unpacked XML; both throw ReadError.
constexpr qint64 xlsx_chunk_bytes = 256 * 1024;
std::unique_ptr<RowReader> open_xlsx_file(const QString& path, int keep_columns = 27);
std::unique_ptr<RowReader> open_xlsx_data(const QByteArray& data, int keep_columns = 27,
                                          qint64 chunk_bytes = xlsx_chunk_bytes);

// Every row at once (tests, fuzzing).
SheetRows read_xlsx_file(const QString& path, int keep_columns = 27);
SheetRows read_xlsx_data(const QByteArray& data, int keep_columns = 27);

}  // namespace mk
