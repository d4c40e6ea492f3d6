#include "core/exchange/csv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The rows as texts, or the error, to compare two reads.
QStringList outcome(const QByteArray& data, qint64 chunk) {
    QStringList out;
    try {
        for (const auto& row : mk::parse_csv(data, chunk)) {
            QStringList cells;
            for (const auto& cell : row) {
                const auto* text = std::get_if<mk::CellText>(&cell);
                cells << (text ? text->text : QString());
            }
            out << cells.join(QChar(0));
        }
    } catch (const mk::ReadError& e) {
        out << QStringLiteral("error: ") + e.message();
    }
    return out;
}

}  // namespace

// Read whole and in chunks of 3 bytes, which cut records, quotes and UTF-8
// sequences everywhere: both must give the same rows or the same error.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (outcome(bytes, mk::CsvReader::default_chunk_bytes) != outcome(bytes, 3)) std::abort();
    return 0;
}
