#include "exchange/csv.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        mk::parse_csv(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const mk::ReadError&) {
    }
    return 0;
}
