#pragma once

#include "core/exchange/exchange_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace mk {

// The exchange dialect: comma separator, a field quoted only when it holds a
// comma, a quote, CR or LF, quotes doubled, CR LF after every record.
void append_csv_record(QByteArray& out, const QStringList& fields);
// The same for fields that are UTF-8 already.
void append_csv_record_utf8(QByteArray& out, const std::vector<QByteArrayView>& fields);

// Reads UTF-8 bytes in that dialect, accepting CR LF, LF or CR as record
// ends outside quotes, one record at a time: the file is read and decoded
// in chunks of `chunk_bytes`. Every record becomes one row of text cells
// (a blank line gives a row with one empty text); the header record is
// row 1. A byte order mark is left in the first field. next_row throws
// ReadError for bytes that are not UTF-8, a quote left open, or a record or
// a file beyond the read limits.
class CsvReader : public RowReader {
public:
    static constexpr qint64 default_chunk_bytes = 256 * 1024;

    explicit CsvReader(std::unique_ptr<QIODevice> device, qint64 chunk_bytes = default_chunk_bytes);
    bool next_row(CellRow& row, qint64& number) override;
    bool has_utf8_rows() const override { return true; }
    bool next_utf8_row(std::vector<QByteArrayView>& fields, qint64& number) override;

private:
    enum class Step { record, need_more, end };
    // Where a field's bytes are: in the file's bytes, or in copied_.
    struct Piece {
        bool copied;
        qsizetype from, size;
    };
    Step parse_record();
    bool next_record(qint64& number);
    QByteArrayView piece(const Piece& f) const;
    void read_more();

    std::unique_ptr<QIODevice> device_;
    qint64 chunk_bytes_;
    QByteArray bytes_;          // checked UTF-8; fields view it
    qsizetype pos_ = 0;         // where the next record starts
    QByteArray cut_sequence_;   // a UTF-8 sequence split by the chunk's end
    std::vector<Piece> pieces_; // the last record's fields
    QByteArray copied_;         // its fields that could not be views
    bool at_end_ = false;
    qint64 records_ = 0;
    qint64 cells_ = 0;
    qint64 line_ = 1;  // line where the next record starts
};

// Opens a file for CsvReader; throws ReadError when it cannot be opened.
std::unique_ptr<RowReader> open_csv_file(const QString& path);
// The same over bytes in memory.
std::unique_ptr<RowReader> open_csv_data(const QByteArray& data, qint64 chunk_bytes = CsvReader::default_chunk_bytes);

// Every row of a file or of bytes (tests, fuzzing). Throws ReadError.
SheetRows parse_csv(const QByteArray& data, qint64 chunk_bytes = CsvReader::default_chunk_bytes);
SheetRows read_csv_file(const QString& path);

}  // namespace mk
