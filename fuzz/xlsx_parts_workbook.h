#pragma once

#include "../tests/support/core/zip_parts.h"

#include <QByteArray>
#include <QByteArrayView>

#include <iterator>

// The workbook into which fuzz_xlsx_parts puts its input: the first byte
// chooses which part of an otherwise valid workbook receives the rest, so
// that mutations hit the XML parsers instead of the archive's checksums.
// The regression test builds the same workbook from a saved input.
namespace mk::fuzz {

inline const char* const part_names[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                         "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml"};

inline const char* const part_texts[] = {
    ("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
     "<workbookPr date1904=\"0\"/><sheets><sheet name=\"Metrykant\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"),

    ("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
     "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
     "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
     "</Relationships>"),

    ("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
     "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>45000</v></c></row>"
     "<row><c t=\"inlineStr\"><is><t>x</t></is></c><c t=\"b\"><v>1</v></c><c><v>12.0</v></c></row>"
     "</sheetData></worksheet>"),

    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><r><t>a</t></r><rPh><t>b</t></rPh></si></sst>",

    ("<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts><numFmt numFmtId=\"164\" "
     "formatCode=\"dd.mm.yyyy\"/></numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>"),
};

// The archive for one input; empty for an empty input.
inline QByteArray workbook_with_part(QByteArrayView input) {
    if (input.isEmpty()) return QByteArray();
    constexpr int part_count = int(std::size(part_names));
    const int chosen = quint8(input[0]) % part_count;
    QList<QPair<QString, QByteArray>> parts;
    for (int i = 0; i < part_count; ++i)
        parts.append({QString::fromLatin1(part_names[i]),
                      i == chosen ? QByteArray(input.data() + 1, input.size() - 1) : QByteArray(part_texts[i])});
    // Stored, not deflated: nothing to spend on compression.
    return test::zip_of(parts, test::ZipMethod::stored);
}

}  // namespace mk::fuzz
