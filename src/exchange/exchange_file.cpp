/*
 * Opens a file for reading and checks its size before anything is read, throwing ReadError with a
 * message for the user when either step fails.
 */
#include "exchange/exchange_file.h"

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

}  // namespace mk
