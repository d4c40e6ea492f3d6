#include "core/exchange/xlsx_reader.h"
#include "core/exchange/xlsx_scanner.h"
#include "xlsx_parts_workbook.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The worksheet scanner's tokens, or its error, over the whole part or read
// in chunks of `chunk` bytes.
QList<QByteArray> tokens(const QByteArray& part, qint64 chunk) {
    using mk::xlsx::SheetScanner;
    qsizetype at = 0;
    auto source = [&](char* to, qint64 max) -> qint64 {
        const qint64 n = std::min<qint64>(max, part.size() - at);
        std::memcpy(to, part.constData() + at, size_t(n));
        at += qsizetype(n);
        return n;
    };
    const QString name = QStringLiteral("xl/worksheets/sheet1.xml");
    QList<QByteArray> out;
    try {
        auto scanner = chunk ? SheetScanner(source, name, chunk) : SheetScanner(part, name);
        for (auto token = scanner.next(); token != SheetScanner::Token::done; token = scanner.next()) {
            // A token's own parts only: the others are left from earlier.
            QByteArray t = QByteArray::number(int(token)) + '\0';
            if (token == SheetScanner::Token::text) t += scanner.text;
            else t += scanner.name;
            if (token == SheetScanner::Token::start)
                for (const auto& [k, v] : scanner.attributes) t += '\0' + k.toByteArray() + '=' + v.toByteArray();
            out << t;
        }
    } catch (const mk::ReadError&) {
        // Where a streamed read notices a fault may differ (UTF-8 is checked
        // by the chunk); that it fails may not.
        return {"error"};
    }
    return out;
}

}  // namespace

// The XML parts themselves, each in a workbook that is valid otherwise.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray workbook = mk::fuzz::workbook_with_part(input);
    if (workbook.isEmpty()) return 0;
    try {
        mk::read_xlsx_data(workbook);
    } catch (const mk::ReadError&) {
    }
    // The scanner must see the same tokens however its input is cut.
    const QByteArray part = input.sliced(1).toByteArray();
    if (tokens(part, 0) != tokens(part, 3)) std::abort();
    return 0;
}
