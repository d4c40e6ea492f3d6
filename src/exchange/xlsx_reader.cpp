/*
 * Reads one worksheet of an XLSX package into rows of cells. read_package() opens the package,
 * picks the sheet and loads the cell rules; read_sheet() then pulls tokens from the scanner, works
 * out each cell's position and passes the stored texts to the rules for conversion. Size limits
 * are checked while reading, so an oversized sheet stops the import early instead of filling
 * memory. The two public functions differ only in the device they supply.
 */
#include "exchange/xlsx_reader.h"

#include "exchange/xlsx_cells.h"
#include "exchange/xlsx_package.h"
#include "exchange/xlsx_scanner.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>

namespace mk {

namespace {

using xlsx::fail;

// Column (from 1) and row (from 1, 0 when absent) of a reference like "AB12".
// Read from the bytes: any byte outside ASCII ends the reference as invalid.
bool parse_reference(QByteArrayView ref, qint64& column, qint64& row) {
    // Letters are digits from 1 to 26 in base 26: "AB" is 1 * 26 + 2 = 28. Lower case counts the
    // same as upper case.
    column = 0;
    row = 0;
    qsizetype i = 0;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < ref.size() && letter(ref[i])) {
        const char u = ref[i] >= 'a' ? char(ref[i] - ('a' - 'A')) : ref[i];
        column = column * 26 + (u - 'A' + 1);
        // Checked after each letter, so a long run of letters cannot overflow. The value is left
        // above the limit, which lets the caller tell a sheet that is too large from a malformed
        // reference.
        if (column > read_limits::max_columns) return false;
        ++i;
    }
    if (column == 0) return false;
    while (i < ref.size() && digit(ref[i])) {
        row = row * 10 + (ref[i] - '0');
        if (row > read_limits::max_rows) return false;
        ++i;
    }
    // Anything after the digits makes the reference invalid. Letters alone, like "AB", pass with
    // row 0.
    return i == ref.size();
}

[[noreturn]] void too_large_sheet() {
    fail(QStringLiteral("Arkusz jest zbyt duży: program przyjmuje najwyżej %1 wierszy, %2 kolumn "
                        "i %3 komórek.")
             .arg(read_limits::max_rows)
             .arg(read_limits::max_columns)
             .arg(read_limits::max_cells));
}

// The worksheet's rows: a state machine over the scanner's tokens that
// tracks the row and cell being read, their positions (given or implied)
// and the bounds, and hands every finished cell to the cell rules.
SheetRows read_sheet(xlsx::Package& package, const QString& part, const xlsx::CellRules& rules, int keep_columns) {
    // The scanner keeps pointers into these bytes, so the array has to live, unchanged, until the
    // rows are built. Any conversion must come before the scanner is constructed.
    QByteArray data = package.read(part);
    if (data.isNull()) fail(QStringLiteral("Skoroszyt jest uszkodzony: brak części arkusza „%1”.").arg(part));
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        // UTF-16 parts are rare; the scanner reads UTF-8.
        QStringDecoder decoder(QStringDecoder::Utf16);
        data = QString(decoder(data)).toUtf8();
        // The declaration describes the UTF-16 bytes and no longer fits the converted text, so it
        // is cut off up to and including its "?>".
        const qsizetype decl = data.indexOf("?>");
        if (data.startsWith("<?xml") && decl > 0) data.remove(0, decl + 2);
    }

    SheetRows rows;
    // The highest row with any cell, including cells in dropped columns. The two counters below
    // hold the position reached so far, from which elements without an "r" attribute get theirs.
    qint64 last_row = 0;
    qint64 row_counter = 0;
    qint64 col_counter = 0;
    qint64 cells = 0;
    xlsx::SheetScanner xml(data, part);
    using Token = xlsx::SheetScanner::Token;
    bool in_data = false;

    // The cell being read.
    bool in_cell = false;
    qint64 row = 0, column = 0;
    xlsx::StoredCell stored;
    // Says where the next text token goes. With none, text is ignored, which covers the formula of
    // a cell and the white space between tags.
    enum class Capture { none, value, inline_text } capture = Capture::none;
    bool in_inline = false;
    int phonetic_depth = 0;

    auto finish_cell = [&] {
        // Done before the column test, so a row whose cells are all dropped still counts towards
        // the length of the result.
        last_row = std::max(last_row, row);
        if (column > keep_columns) return;
        // Dropped columns never get here, so their contents are not converted. Rows and cells may
        // come in any order: the vectors grow to fit and gaps stay empty, and a position given
        // twice keeps the later cell.
        Cell cell = xlsx::cell_of(stored, rules, part);
        if (size_t(row) > rows.size()) rows.resize(size_t(row));
        CellRow& target = rows[size_t(row - 1)];
        if (size_t(column) > target.size()) target.resize(size_t(column));
        target[size_t(column - 1)] = std::move(cell);
    };


    for (;;) {
        const auto token = xml.next();
        if (token == Token::done) break;
        if (token == Token::text) {
            // Usually one text token: kept as it is (a view into the part,
            // mostly) instead of copied.
            auto take = [&](QByteArray& into) {
                // A comment or CDATA section splits a value into several tokens: "12", a comment
                // and "34" have to come out as "1234".
                if (into.isEmpty()) into = xml.text;
                else into += xml.text;
            };
            if (capture == Capture::value) take(stored.value);
            else if (capture == Capture::inline_text && phonetic_depth == 0) take(stored.inline_text);
            continue;
        }
        const bool start = token == Token::start;
        if (xml.name_is("sheetData")) {
            in_data = start;
            continue;
        }
        if (!in_data) continue;
        if (!in_cell) {
            if (start && xml.name_is("row")) {
                const QByteArray r = xml.attribute("r");
                if (r.isEmpty()) {
                    ++row_counter;
                } else {
                    bool ok = false;
                    // A given number also moves the counter: after row 5, a row without a number
                    // is row 6.
                    row_counter = r.trimmed().toLongLong(&ok);
                    if (!ok || row_counter < 1)
                        fail(QStringLiteral("Arkusz „%1” jest uszkodzony: błędny numer wiersza „%2”.")
                                 .arg(part, QString::fromUtf8(r)));
                }
                if (row_counter > read_limits::max_rows) too_large_sheet();
                col_counter = 0;
            } else if (start && xml.name_is("c")) {
                in_cell = true;
                row = row_counter;
                stored.ref = xml.attribute("r");
                if (stored.ref.isEmpty()) {
                    // Without a reference the cell stands right of the previous one: after C5
                    // comes column 4.
                    column = ++col_counter;
                    // A cell ahead of any row element is placed in row 1; row must be at least 1
                    // because finish_cell() subtracts 1 from it.
                    if (row == 0) row = row_counter = 1;
                } else {
                    qint64 ref_row = 0;
                    if (!parse_reference(stored.ref, column, ref_row)) {
                        if (column > read_limits::max_columns || ref_row > read_limits::max_rows) too_large_sheet();
                        fail(QStringLiteral("Arkusz „%1” jest uszkodzony: błędny adres komórki „%2”.")
                                 .arg(part, QString::fromUtf8(stored.ref)));
                    }
                    // The row in the reference wins over the enclosing row element, but for this
                    // cell only; row_counter is left alone.
                    if (ref_row > 0) row = ref_row;
                    else if (row == 0) row = row_counter = 1;
                    col_counter = column;
                }
                if (column > read_limits::max_columns || row > read_limits::max_rows) too_large_sheet();
                // Counts cells in dropped columns as well, since the limit is on the work of
                // reading and not on what is kept.
                if (++cells > read_limits::max_cells) too_large_sheet();
                stored.type = xml.attribute("t");
                stored.style = xml.attribute("s");
                // The same StoredCell serves all cells, so whatever the next one may lack has to
                // be reset here.
                stored.value.clear();
                stored.inline_text.clear();
                stored.has_value = stored.has_inline = in_inline = false;
                phonetic_depth = 0;
                capture = Capture::none;
            }
            continue;
        }
        // Inside a cell.
        if (xml.name_is("c") && !start) {
            // Self-closing cells arrive here as well, because the scanner follows their start
            // token with an end token.
            in_cell = false;
            capture = Capture::none;
            finish_cell();
        } else if (xml.name_is("v") && !in_inline) {
            capture = start ? Capture::value : Capture::none;
            if (start) {
                // If a cell holds more than one value element, the last one counts.
                stored.value.clear();
                stored.has_value = true;
            }
        } else if (xml.name_is("is")) {
            in_inline = start;
            if (start) stored.has_inline = true;
        } else if (in_inline && xml.name_is("rPh")) {
            // Phonetic readings are hints on how to pronounce the text and not part of it, so text
            // inside them is not captured.
            phonetic_depth += start ? 1 : -1;
            if (phonetic_depth < 0) phonetic_depth = 0;
        } else if (in_inline && xml.name_is("t")) {
            // The text is not cleared here: the runs of a formatted string are joined in order,
            // "Par" and "afia" giving "Parafia".
            capture = start ? Capture::inline_text : Capture::none;
        }
    }
    // The scanner only counts open tags and does not match their names, so a cell closed by an end
    // tag of another name shows up here.
    if (in_cell) fail(QStringLiteral("Część „%1” skoroszytu jest uszkodzona (niedokończona komórka).").arg(part));
    // Can only lengthen the vector: it adds the empty rows for cells that were dropped at the
    // bottom of the sheet.
    rows.resize(size_t(last_row));
    return rows;
}

SheetRows read_package(QIODevice* device, int keep_columns) {
    xlsx::Package package(device);
    const xlsx::Workbook wb = xlsx::read_workbook(package);
    const xlsx::SheetEntry* chosen = nullptr;
    if (wb.sheets.empty()) fail(QStringLiteral("Skoroszyt nie zawiera żadnego arkusza."));
    // A single sheet is taken whatever its title; among several, the first whose title matches
    // exactly.
    if (wb.sheets.size() == 1) {
        chosen = &wb.sheets.front();
    } else {
        for (const auto& s : wb.sheets)
            if (s.name == QLatin1String("Metrykant")) {
                chosen = &s;
                break;
            }
        if (!chosen)
            fail(QStringLiteral("Skoroszyt ma kilka arkuszy, a żaden z nich nie nosi nazwy „Metrykant”."));
    }
    if (chosen->part.isEmpty())
        fail(QStringLiteral("Skoroszyt jest uszkodzony: nie można odnaleźć arkusza „%1”.").arg(chosen->name));
    // Read after the sheet is settled, so a workbook without a usable sheet fails before its
    // strings and styles are loaded.
    const xlsx::CellRules rules = xlsx::read_cell_rules(package, wb.shared_strings, wb.styles, wb.date1904);
    return read_sheet(package, chosen->part, rules, keep_columns);
}

}  // namespace

SheetRows read_xlsx_data(const QByteArray& data, int keep_columns) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return read_package(&buffer, keep_columns);
}

SheetRows read_xlsx_file(const QString& path, int keep_columns) {
    QFile file(path);
    open_exchange_file(file);
    return read_package(&file, keep_columns);
}

}  // namespace mk
