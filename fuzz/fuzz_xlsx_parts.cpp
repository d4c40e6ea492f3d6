#include "exchange/xlsx_reader.h"
#include "xlsx_parts_workbook.h"

#include <cstddef>
#include <cstdint>

// The XML parts themselves, each in a workbook that is valid otherwise.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray workbook =
        mk::fuzz::workbook_with_part(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (workbook.isEmpty()) return 0;
    try {
        mk::read_xlsx_data(workbook);
    } catch (const mk::ReadError&) {
    }
    return 0;
}
