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

// The workbook's shared strings, in index order: their UTF-8 texts back to
// back in one buffer and where each ends. A QString each took 7.9 M tiny
// strings to a gigabyte; this holds them at their own size, and the reading
// refuses more than these caps, so that no workbook takes more than some
// 40 MB for them.
class SharedStrings {
public:
    static constexpr qint64 max_text_bytes = 32ll * 1024 * 1024;
    static constexpr qint64 max_count = 1000 * 1000;

    qint64 size() const { return qint64(ends_.size()); }
    QByteArrayView at(qint64 index) const {
        const quint32 begin = index == 0 ? 0 : ends_[size_t(index - 1)];
        return QByteArrayView(text_.constData() + begin, ends_[size_t(index)] - begin);
    }
    // The string being read grows by `utf8`; finish() closes it. Throws
    // ReadError over the caps.
    void append(QByteArrayView utf8);
    void finish();

private:
    QByteArray text_;
    std::vector<quint32> ends_;
};

// What the workbook's shared parts give every cell.
struct CellRules {
    SharedStrings strings;
    std::vector<NumberFormatKind> styles;    // number format kind of each cell style
    bool date1904 = false;
};
CellRules read_cell_rules(Package& package, const QString& shared_strings_part, const QString& styles_part,
                          bool date1904);

// A cell as the worksheet stores it: its attributes and the texts of its
// value and of its inline string, as views that the reader keeps alive.
struct StoredCell {
    QByteArrayView ref, type, style;
    QByteArrayView value, inline_text;
    bool has_value = false, has_inline = false;
};
// Throws ReadError (naming `part`) for a shared string that does not exist.
Cell cell_of(const StoredCell& stored, const CellRules& rules, const QString& part);

}  // namespace xlsx

}  // namespace mk
