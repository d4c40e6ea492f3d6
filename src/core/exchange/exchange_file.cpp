/*
 * Opens an exchange file under the size cap and drains a RowReader into one in-memory table for
 * callers that want all rows.
 */
#include "core/exchange/exchange_file.h"

namespace mk {

void open_exchange_file(QFile& file) {
    if (!file.open(QIODevice::ReadOnly))
        throw ReadError(QStringLiteral("Nie można otworzyć pliku „%1” (plik nie istnieje albo brak "
                                       "uprawnień do odczytu).")
                            .arg(file.fileName()));
    if (file.size() > read_limits::max_file_bytes)
        throw ReadError(QStringLiteral("Plik jest zbyt duży (więcej niż %1 MB).")
                            .arg(read_limits::max_file_bytes / (1024 * 1024)));
}

SheetRows read_all_rows(RowReader& reader) {
    SheetRows rows;
    CellRow row;
    qint64 number = 0;
    while (reader.next_row(row, number)) {
        // Rows come in order from 1; keep the index equal to the number - 1.
        rows.resize(size_t(number - 1));
        // The resize pads any skipped numbers with empty rows, so a row numbered 5 lands at index
        // 4.
        rows.push_back(std::move(row));
        row = CellRow();
    }
    return rows;
}

}  // namespace mk
