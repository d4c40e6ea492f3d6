#include "core/exchange/xlsx_reader.h"

#include <cstddef>
#include <cstdint>

// Whole archives: finds faults in the ZIP handling and part lookup.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        mk::read_xlsx_data(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const mk::ReadError&) {
    }
    return 0;
}
