#pragma once

#include "core/base/message_error.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <memory>
#include <variant>
#include <vector>

// What the CSV and XLSX readers give back: the cells and rows of an exchange
// file, how reading one fails, and the bounds on what is read.
namespace mk {

// True when UTF-8 text begins with a byte order mark, which
// QString::fromUtf8 drops.
inline bool starts_with_bom(QByteArrayView utf8) { return utf8.startsWith("\xEF\xBB\xBF"); }

// One cell of an exchange file as the reader found it. CSV yields only empty
// and text cells; the other kinds come from XLSX files.
struct CellText {
    CellText() = default;
    CellText(QString text) : text(std::move(text)) {}
    // A text that views `source` without copying (QString::fromRawData).
    CellText(QString view, std::shared_ptr<const QString> source) : text(std::move(view)), source_(std::move(source)) {}

    QString text;

private:
    // Keeps the viewed text alive for as long as any copy of the cell: the
    // CSV reader decodes a file once and slices every field from it, which
    // saves an allocation per field.
    std::shared_ptr<const QString> source_;
};
struct CellNumber {
    double value = 0;
    QString stored;  // the number's text in the file: tells "12" from "12.0"
};
struct CellBool {
    bool value = false;
};
struct CellError {
    QString code;  // e.g. "#DIV/0!"
};
struct CellDate {
    QString iso;  // "yyyy-MM-dd", the time of day dropped
};
using Cell = std::variant<std::monostate, CellText, CellNumber, CellBool, CellError, CellDate>;

// A row holds its cells up to the last one present; missing cells are empty.
using CellRow = std::vector<Cell>;

// Every row of the file, the header row first (index 0 is the file's row 1).
using SheetRows = std::vector<CellRow>;

// Hands out a file's rows one at a time, so that a file never has to be
// held in memory as a whole table.
class RowReader {
public:
    virtual ~RowReader() = default;
    // The next row into `row` (its cells replaced; passing the same row back
    // each time reuses its memory) and its number: the file's first row is 1
    // (the header), and every further row counts one more. False after the
    // last row. Throws ReadError: a file can turn out damaged halfway.
    virtual bool next_row(CellRow& row, qint64& number) = 0;
    // A reader can hand out a row as the UTF-8 field texts the import stores
    // instead (CSV: its texts; XLSX: every cell by its rules), as views valid
    // until the next call; same numbering and errors.
    // A reader reads its rows one way only.
    virtual bool has_utf8_rows() const { return false; }
    virtual bool next_utf8_row(std::vector<QByteArrayView>& /*fields*/, qint64& /*number*/) { return false; }
};

// Every row that is left, for tests and tools that want the whole table.
SheetRows read_all_rows(RowReader& reader);

// Rows already in memory (tests, tools); `rows` must outlive the reader.
class RowsInMemory : public RowReader {
public:
    explicit RowsInMemory(const SheetRows& rows) : rows_(rows) {}
    bool next_row(CellRow& row, qint64& number) override {
        if (next_ >= rows_.size()) return false;
        row = rows_[next_++];
        number = qint64(next_);
        return true;
    }

private:
    const SheetRows& rows_;
    size_t next_ = 0;
};

// A file that could not be read; `message` is the Polish description.
class ReadError : public MessageError {
public:
    using MessageError::MessageError;
};

// Bounds that keep a hostile or damaged file from exhausting memory.
namespace read_limits {
constexpr qint64 max_file_bytes = 512ll * 1024 * 1024;   // CSV file, XLSX archive
// The workbook, its relationships and its styles are read whole; real ones
// take a few megabytes at most.
constexpr qint64 max_small_part_bytes = 32ll * 1024 * 1024;
// The worksheet and the shared strings are streamed and have no size bound
// of their own: each may unpack to at most this many times its packed size
// (real sheets reach about 10, a zip bomb up to 1000), or to
// max_small_part_bytes however well it packs.
constexpr qint64 max_inflation_ratio = 100;
constexpr qint64 max_rows = 1048576;                     // what a spreadsheet program holds
constexpr qint64 max_columns = 16384;
// Stored cells in all rows: enough for the program's own export (27
// columns) at the row limit. Rows are streamed, so the count costs no
// memory; it bounds the time a file takes.
constexpr qint64 max_cells = 32ll * 1024 * 1024;
// What one step of a streamed read may hold at once: a CSV record (in
// characters), a tag or a text of a worksheet, a cell's text (in bytes).
constexpr qint64 max_record_chars = 4 * 1024 * 1024;
constexpr qint64 max_piece_bytes = 8 * 1024 * 1024;
}  // namespace read_limits

// Opens an exchange file for reading and refuses one above the size cap;
// throws ReadError with the user's message.
void open_exchange_file(QFile& file);

}  // namespace mk
