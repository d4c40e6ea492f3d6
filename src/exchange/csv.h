#pragma once

#include "exchange/exchange_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

namespace mk {

// The exchange dialect: comma separator, a field quoted only when it holds a
// comma, a quote, CR or LF, quotes doubled, CR LF after every record.
void append_csv_record(QByteArray& out, const QStringList& fields);
// The same for fields that are UTF-8 already.
void append_csv_record_utf8(QByteArray& out, const std::vector<QByteArrayView>& fields);

// Parses UTF-8 bytes in that dialect, accepting CR LF, LF or CR as record
// ends outside quotes. Every record becomes one row of text cells (a blank
// line gives a row with one empty text); the header record is kept. A byte
// order mark is left in the first field. Throws ReadError.
SheetRows parse_csv(const QByteArray& data);

// Reads and parses a whole file. Throws ReadError.
SheetRows read_csv_file(const QString& path);

}  // namespace mk
