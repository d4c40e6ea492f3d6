#pragma once

#include "core/exchange/exchange_file.h"

#include <QByteArray>
#include <QString>

#include <vector>

// How a worksheet's stored cell becomes a Cell: shared strings, number
// formats of the cell styles, serial dates and the text escapes.
namespace mk {

enum class NumberFormatKind : quint8 { number, date, time };  // one byte: one per cell style
// Kind of a number format: the format code when the file defines one,
// otherwise the builtin id.
NumberFormatKind classify_number_format(int id, const QString& code);

// Date text ("yyyy-MM-dd") of a spreadsheet serial, or empty when it names
// no day; the fraction (time of day) is dropped.
QString date_of_serial(double serial, bool date1904);
// The date of an ISO 8601 date or date-time text (a `d` cell), or empty
// when the text does not start with a valid one.
QString iso_date_prefix(const QString& text);

namespace xlsx {

class Package;

// Undoes the _xHHHH_ escapes of control characters and of the underscore.
QString unescape_ooxml(const QString& text);

// What the workbook's shared parts give every cell.
struct CellRules {
    std::vector<QString> strings;            // shared strings in index order
    std::vector<NumberFormatKind> styles;    // number format kind of each cell style
    bool date1904 = false;
};
CellRules read_cell_rules(Package& package, const QString& shared_strings_part, const QString& styles_part,
                          bool date1904);

// A cell as the worksheet stores it: its attributes and the texts of its
// value and of its inline string.
struct StoredCell {
    QByteArray ref, type, style;
    QByteArray value, inline_text;
    bool has_value = false, has_inline = false;
};
// Throws ReadError (naming `part`) for a shared string that does not exist.
Cell cell_of(const StoredCell& stored, const CellRules& rules, const QString& part);

}  // namespace xlsx

}  // namespace mk
