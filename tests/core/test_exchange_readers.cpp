#include "core/exchange/csv.h"
#include "core/exchange/import.h"
#include "core/exchange/import_cell_rules.h"
#include "core/exchange/xlsx_cells.h"
#include "core/exchange/xlsx_reader.h"
#include "support/core/test_env.h"
#include "support/core/zip_parts.h"
// The workbook the parts fuzzer builds, to replay its inputs.
#include "../../fuzz/xlsx_parts_workbook.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <map>

using namespace mk;
using test::read_file;
using test::zip_of;

Q_DECLARE_METATYPE(QList<QStringList>)

namespace {

const QString data_dir = QStringLiteral(METRYKANT_TEST_DATA "/exchange/");

// Rows as field texts, each cut after its last stored cell.
QList<QStringList> texts(const SheetRows& rows) {
    QList<QStringList> out;
    for (const auto& row : rows) {
        QStringList r;
        for (const auto& c : row) r << import_field_text(c);
        out << r;
    }
    return out;
}

// The kind of every cell.
std::vector<std::vector<size_t>> kinds(const SheetRows& rows) {
    std::vector<std::vector<size_t>> out;
    for (const auto& row : rows) {
        out.emplace_back();
        for (const auto& c : row) out.back().push_back(c.index());
    }
    return out;
}

QStringList row_texts(const SheetRows& rows, size_t row, int columns = 27) {
    QStringList r;
    for (int c = 0; c < columns; ++c)
        r << (row < rows.size() && size_t(c) < rows[row].size() ? import_field_text(rows[row][size_t(c)]) : QString());
    return r;
}

const QByteArray one_sheet_workbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const QByteArray one_sheet_rels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";

QByteArray workbook_with_sheet(const QByteArray& sheet) {
    return zip_of({{"xl/workbook.xml", one_sheet_workbook},
                   {"xl/_rels/workbook.xml.rels", one_sheet_rels},
                   {"xl/worksheets/sheet1.xml", sheet}});
}

QString read_error_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const ReadError& e) {
        return e.message();
    }
    return QString();
}

}  // namespace

class TestExchangeReaders : public QObject {
    Q_OBJECT
private slots:
    void csv_dialect_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QStringList>>("records");
        QTest::newRow("crlf, lf, cr") << QByteArray("a,b\r\nc,d\ne\rf") << QList<QStringList>{{"a", "b"}, {"c", "d"}, {"e"}, {"f"}};
        QTest::newRow("last record ended") << QByteArray("a\r\n") << QList<QStringList>{{"a"}};
        QTest::newRow("blank lines are records") << QByteArray("h\r\n\r\n\nx\r\n") << QList<QStringList>{{"h"}, {""}, {""}, {"x"}};
        QTest::newRow("quoted comma, quote, line breaks")
            << QByteArray("h\r\n\"a,b\",\"say \"\"hi\"\"\",\"l1\r\nl2\nl3\"\r\n")
            << QList<QStringList>{{"h"}, {"a,b", "say \"hi\"", "l1\r\nl2\nl3"}};
        QTest::newRow("empty fields and trailing comma") << QByteArray(",,\r\n") << QList<QStringList>{{"", "", ""}};
        QTest::newRow("polish letters, blanks kept") << QByteArray("Żółć , Ś\r\n")
                                                     << QList<QStringList>{{"Żółć ", " Ś"}};
        QTest::newRow("bom stays in first field") << QByteArray("\xEF\xBB\xBFID,x\r\n")
                                                  << QList<QStringList>{{QChar(0xFEFF) + QStringLiteral("ID"), "x"}};
        QTest::newRow("text after closing quote kept") << QByteArray("\"ab\"c,d\r\n") << QList<QStringList>{{"abc", "d"}};
        QTest::newRow("quoted fields at record and file ends")
            << QByteArray("\"\",\"x\"\"\"\r\n\"a\"\"b\",\"c\"") << QList<QStringList>{{"", "x\""}, {"a\"b", "c"}};
        QTest::newRow("quoted field before a trailing comma") << QByteArray("\"a\",") << QList<QStringList>{{"a", ""}};
        QTest::newRow("empty file") << QByteArray() << QList<QStringList>{};
    }
    void csv_dialect() {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QStringList>, records);
        QCOMPARE(texts(parse_csv(bytes)), records);
        // Read in chunks that cut every record, field, quote pair, CR LF and
        // UTF-8 sequence somewhere.
        for (const qint64 chunk : {1, 2, 3, 5}) QCOMPARE(texts(parse_csv(bytes, chunk)), records);
    }

    void csv_refuses_other_encodings_and_open_quotes() {
        // "Łódź" in Windows-1250.
        QVERIFY(read_error_of([] { parse_csv("ID\r\n1,\xA3\xF3\x64\x9F\r\n"); }).contains("UTF-8"));
        // A file cut off inside the last letter ("Łódź").
        QVERIFY(read_error_of([] { parse_csv("ID\r\n1,\xC5\x81\xC3\xB3\x64\xC5"); }).contains("UTF-8"));
        QVERIFY(read_error_of([] { parse_csv("ID\r\n\"open,x\r\n"); }).contains("cudzysłowem"));
        QVERIFY(read_error_of([] { read_csv_file("/nonexistent/plik.csv"); }).contains("Nie można otworzyć"));
        for (const qint64 chunk : {1, 2, 3}) {
            QVERIFY(read_error_of([&] { parse_csv("ID\r\n1,\xC5\x81\xC3\xB3\x64\xC5", chunk); }).contains("UTF-8"));
            QVERIFY(read_error_of([&] { parse_csv("ID\r\n\"open,x\r\n", chunk); }).contains("wierszu 2"));
        }
        // A record is bounded while it is read; rows before it were handed out.
        const QByteArray long_field = "a\r\n\"" + QByteArray(int(2 * read_limits::max_record_chars), 'x') + "\"\r\n";
        const auto reader = open_csv_data(long_field);
        CellRow row;
        qint64 number = 0;
        QVERIFY(reader->next_row(row, number));
        QCOMPARE(number, 1);
        QVERIFY(read_error_of([&] { reader->next_row(row, number); }).contains("zbyt długi"));
    }

    // Worksheet rows come out in order from 1, rows without cells empty; a
    // cell of an earlier row than the one being read is a damaged sheet.
    void xlsx_rows_in_order() {
        const QByteArray gaps = "<worksheet><sheetData><row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>b</t></is></c>"
                                "</row><row><c><v>1</v></c></row><row r=\"7\"/><c r=\"A6\"><v>6</v></c>"
                                "</sheetData></worksheet>";
        QCOMPARE(texts(read_xlsx_data(workbook_with_sheet(gaps))),
                 (QList<QStringList>{{}, {}, {"", "b"}, {"1"}, {}, {"6"}}));
        const QByteArray back = "<worksheet><sheetData><row r=\"3\"><c r=\"A3\"><v>1</v></c></row>"
                                "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row></sheetData></worksheet>";
        QVERIFY(read_error_of([&] { read_xlsx_data(workbook_with_sheet(back)); }).contains("wiersz 2 zapisano po wierszu 3"));
        // Cells of one row may come in any column order.
        const QByteArray columns = "<worksheet><sheetData><row r=\"1\"><c r=\"C1\"><v>3</v></c><c r=\"A1\"><v>1</v></c>"
                                   "</row></sheetData></worksheet>";
        QCOMPARE(texts(read_xlsx_data(workbook_with_sheet(columns))), (QList<QStringList>{{"1", "", "3"}}));
        // A UTF-16 part, longer than one chunk of the converter, reads as its UTF-8 twin.
        const QString utf16_sheet = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet><sheetData>" +
                                    QString("<row><c t=\"inlineStr\"><is><t>Żółć</t></is></c></row>").repeated(3000) +
                                    "</sheetData></worksheet>";
        QStringEncoder to_utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        const SheetRows rows = read_xlsx_data(workbook_with_sheet(to_utf16(utf16_sheet)));
        QCOMPARE(rows.size(), size_t(3000));
        QCOMPARE(texts(rows).back(), QStringList{"Żółć"});
    }

    void openpyxl_workbook_values() {
        const SheetRows rows = read_xlsx_file(data_dir + "openpyxl_types.xlsx");
        QCOMPARE(rows.size(), size_t(8));  // styled empty cells in row 8 count
        const QStringList r2 = row_texts(rows, 1);
        QCOMPARE(r2.mid(0, 10), (QStringList{"1", "Żółkiewska", "Zofia Łucja", "1990-05-17", "Łódź", "True",
                                             "False", "12", "12", "12.5"}));
        QCOMPARE(r2[12], QStringLiteral("2000-02-29"));  // date and time: time dropped
        QCOMPARE(r2[13], QString());                      // formula without saved result
        QCOMPARE(r2[14], QString());
        QCOMPARE(r2[26], QStringLiteral("7"));
        const QStringList r3 = row_texts(rows, 2);
        QCOMPARE(r3[3], QStringLiteral("45000"));  // no date format
        QCOMPARE(r3.mid(9, 3), (QStringList{"1e-05", "1e+16", "-3.5"}));
        QCOMPARE(row_texts(rows, 3), QStringList(27));
        QCOMPARE(row_texts(rows, 4).mid(0, 3), (QStringList{"  ", "Wiśniewski", "Piotr"}));
        QCOMPARE(row_texts(rows, 7), QStringList(27));
        QCOMPARE(std::get<CellText>(rows[2][0]).text, QStringLiteral("2"));
    }

    void libreoffice_workbook_picks_metrykant_and_saved_results() {
        const SheetRows rows = read_xlsx_file(data_dir + "libreoffice_sheets.xlsx");
        QCOMPARE(rows.size(), size_t(8));
        const QStringList r2 = row_texts(rows, 1);
        QCOMPARE(r2.mid(0, 6), (QStringList{"1", "Żółkiewska", "Zofia Łucja", "1990-05-17", "Łódź", "True"}));
        QCOMPARE(r2[12], QStringLiteral("2000-02-29"));
        QCOMPARE(r2[13], QStringLiteral("Żółkiewska-Zofia Łucja"));  // cached formula text
        QCOMPARE(r2[14], QStringLiteral("#DIV/0!"));
        QVERIFY(std::holds_alternative<CellError>(rows[1][14]));
        QVERIFY(std::holds_alternative<CellBool>(rows[1][5]));
    }

    void hand_made_workbook_layouts() {
        const SheetRows rows = read_xlsx_file(data_dir + "hand_made.xlsx");
        QCOMPARE(rows.size(), size_t(4));  // a row element without cells does not count
        const QStringList r2 = row_texts(rows, 1);
        QCOMPARE(r2.mid(0, 15),
                 (QStringList{"12.0", "Grzegorzewski ", " Jan ", "2020-01-01", "43831", "43831", "2020-01-01",
                              "0.5", "2021-03-04", "True", "#N/A", "12", "ab", "", "12.0"}));
        QCOMPARE(import_id(rows[1][0]), std::optional<qint64>(12));
        QCOMPARE(row_texts(rows, 2)[1], QStringLiteral("Trzeci"));
        QCOMPARE(row_texts(rows, 3)[2], QStringLiteral("Czwarty"));
        QVERIFY(rows[2].size() <= 27);  // column AD read but not kept
    }

    void date_system_1904_workbook() {
        const SheetRows rows = read_xlsx_file(data_dir + "openpyxl_1904.xlsx");
        QCOMPARE(row_texts(rows, 1)[3], QStringLiteral("1950-01-02"));
    }

    void serial_dates_data() {
        QTest::addColumn<double>("serial");
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QString>("date");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("1900: day 1") << 1.0 << false << "1900-01-01";
        QTest::newRow("1900: last real day of February") << 59.0 << false << "1900-02-28";
        QTest::newRow("1900: the invented 29 February") << 60.0 << false << "1900-02-29";
        QTest::newRow("1900: one day ahead from March on") << 61.0 << false << "1900-03-01";
        QTest::newRow("1900: time of day dropped") << 45000.9999 << false << "2023-03-15";
        QTest::newRow("1900: noon") << 45000.5 << false << "2023-03-15";
        QTest::newRow("1900: within half a millisecond of midnight") << 45000.999999995 << false << "2023-03-16";
        QTest::newRow("1900: last day") << 2958465.0 << false << "9999-12-31";
        QTest::newRow("1900: after the last day") << 2958466.0 << false << "";
        QTest::newRow("1900: day 0, LibreOffice's") << 0.0 << false << "1899-12-30";
        QTest::newRow("1900: negative, LibreOffice's") << -1.0 << false << "1899-12-29";
        QTest::newRow("1900: 1850") << -18260.0 << false << "1850-01-01";
        QTest::newRow("1900: negative, time of day dropped") << -0.25 << false << "1899-12-29";
        QTest::newRow("1900: first day of year 1") << -693593.0 << false << "0001-01-01";
        QTest::newRow("1900: before year 1") << -693594.0 << false << "";
        QTest::newRow("1904: day 0") << 0.0 << true << "1904-01-01";
        QTest::newRow("1904: no invented day") << 60.0 << true << "1904-03-01";
        QTest::newRow("1904: time of day dropped") << 16803.75 << true << "1950-01-02";
        QTest::newRow("1904: last day") << 2957003.0 << true << "9999-12-31";
        QTest::newRow("1904: after the last day") << 2957004.0 << true << "";
        QTest::newRow("1904: before day 0") << -0.5 << true << "1903-12-31";
        QTest::newRow("1904: before year 1") << -695056.0 << true << "";
        QTest::newRow("not a number") << std::nan("") << false << "";
        QTest::newRow("infinite") << inf << true << "";
    }
    void serial_dates() {
        QFETCH(double, serial);
        QFETCH(bool, date1904);
        QFETCH(QString, date);
        QCOMPARE(date_of_serial(serial, date1904), date);
    }

    // The text of a `d` cell: ISO 8601, only its date kept.
    void iso_date_texts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("date");
        QTest::newRow("date") << "2021-03-04" << "2021-03-04";
        QTest::newRow("date and time") << "2021-03-04T10:20:30.5Z" << "2021-03-04";
        QTest::newRow("blank before the time") << "2021-03-04 10:20" << "2021-03-04";
        QTest::newRow("blanks around") << "  2020-02-29 " << "2020-02-29";
        QTest::newRow("no such day") << "2021-02-29" << "";
        QTest::newRow("month 13") << "2021-13-01" << "";
        QTest::newRow("digits missing") << "2021-3-04" << "";
        QTest::newRow("no dashes") << "20210304" << "";
        QTest::newRow("other text after the date") << "2021-03-04x" << "";
        QTest::newRow("time only") << "10:20:30" << "";
        QTest::newRow("empty") << "" << "";
    }
    void iso_date_texts() {
        QFETCH(QString, text);
        QFETCH(QString, date);
        QCOMPARE(iso_date_prefix(text), date);
    }

    void number_format_kinds_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("kind");
        const int n = int(NumberFormatKind::number), d = int(NumberFormatKind::date), t = int(NumberFormatKind::time);
        QTest::newRow("builtin 14") << 14 << "" << d;
        QTest::newRow("builtin 22") << 22 << "" << d;
        QTest::newRow("builtin 20") << 20 << "" << t;
        QTest::newRow("builtin 2") << 2 << "" << n;
        QTest::newRow("General") << 164 << "General" << n;
        QTest::newRow("0.00") << 164 << "0.00" << n;
        QTest::newRow("#,##0") << 164 << "#,##0" << n;
        QTest::newRow("dd.mm.yyyy") << 164 << "dd.mm.yyyy" << d;
        QTest::newRow("locale + escapes") << 164 << "[$-415]d\\ mmmm\\ yyyy" << d;
        QTest::newRow("quoted dd") << 164 << "\"dd\"0.00" << n;
        QTest::newRow("[Red] colour") << 164 << "[Red]0.00" << n;
        QTest::newRow("h:mm") << 164 << "h:mm" << t;
        QTest::newRow("elapsed") << 164 << "[h]:mm:ss" << t;
        QTest::newRow("second section ignored") << 164 << "0;yyyy" << n;
        QTest::newRow("code wins over builtin") << 14 << "0.00" << n;
    }
    void number_format_kinds() {
        QFETCH(int, id);
        QFETCH(QString, code);
        QFETCH(int, kind);
        QCOMPARE(int(classify_number_format(id, code)), kind);
    }

    void xlsx_read_failures() {
        QVERIFY(read_error_of([] { read_xlsx_file(data_dir + "several_without_metrykant.xlsx"); }).contains("Metrykant"));
        QVERIFY(read_error_of([] { read_xlsx_data("not a zip at all"); }).contains("XLSX"));
        QVERIFY(read_error_of([] { read_xlsx_data(zip_of({{"x.txt", "x"}})); }).contains("xl/workbook.xml"));
        // A DTD is refused, so no entity can expand.
        const QByteArray dtd = "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaa\">]><worksheet><sheetData/></worksheet>";
        QVERIFY(read_error_of([&] { read_xlsx_data(workbook_with_sheet(dtd)); }).contains("DTD"));
        QVERIFY(read_error_of([&] { read_xlsx_data(workbook_with_sheet("<worksheet><sheetData><row>")); }).contains("XML"));
        const QByteArray bad_string = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row></sheetData></worksheet>";
        QVERIFY(read_error_of([&] { read_xlsx_data(workbook_with_sheet(bad_string)); }).contains("nieistniejącego"));
        // A stored sheet whose bytes changed after packing fails its CRC.
        const QByteArray sheet = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>abc</t></is>"
                                 "</c></row></sheetData></worksheet>";
        QByteArray changed = zip_of({{"xl/workbook.xml", one_sheet_workbook},
                                     {"xl/_rels/workbook.xml.rels", one_sheet_rels},
                                     {"xl/worksheets/sheet1.xml", sheet}},
                                    test::ZipMethod::stored);
        changed.replace("<t>abc</t>", "<t>abd</t>");
        QVERIFY(read_error_of([&] { read_xlsx_data(changed); }).contains("nie można rozpakować części „xl/worksheets/sheet1.xml”"));
    }

    void xlsx_part_names_ignore_case() {
        const SheetRows rows = read_xlsx_data(zip_of(
            {{"XL/Workbook.xml", one_sheet_workbook},
             {"xl/_rels/WORKBOOK.xml.rels", one_sheet_rels},
             {"xl/Worksheets/Sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>7</v></c></row></sheetData></worksheet>"}}));
        QCOMPARE(texts(rows), (QList<QStringList>{{"7"}}));
    }

    void xlsx_bounds_against_hostile_files() {
        // A sheet that unpacks to far more than its packed size (a zip bomb).
        const QByteArray bomb = "<worksheet><sheetData>" +
                                QByteArray(int(read_limits::max_small_part_bytes), ' ') + "</sheetData></worksheet>";
        QVERIFY(read_error_of([&] { read_xlsx_data(workbook_with_sheet(bomb)); })
                    .contains("„xl/worksheets/sheet1.xml” po rozpakowaniu byłaby ponad 100 razy większa"));
        // The parts read whole have a bound of their own.
        const QByteArray huge_styles(int(read_limits::max_small_part_bytes + 1), ' ');
        QVERIFY(read_error_of([&] {
                    read_xlsx_data(zip_of({{"xl/workbook.xml", one_sheet_workbook},
                                           {"xl/_rels/workbook.xml.rels", one_sheet_rels},
                                           {"xl/worksheets/sheet1.xml", "<worksheet/>"},
                                           {"xl/styles.xml", huge_styles}}));
                }).contains("„xl/styles.xml” po rozpakowaniu przekracza 32 MB"));
        // A cell beyond the last row a spreadsheet holds.
        const QByteArray far = "<worksheet><sheetData><row r=\"2000000\"><c r=\"A2000000\"/></row></sheetData></worksheet>";
        QVERIFY(read_error_of([&] { read_xlsx_data(workbook_with_sheet(far)); }).contains("zbyt duży"));
        // The very last row is allowed and costs no cells for the empty rows.
        const QByteArray last = "<worksheet><sheetData><row r=\"1048576\"><c r=\"XFD1048576\"/></row></sheetData></worksheet>";
        const SheetRows rows = read_xlsx_data(workbook_with_sheet(last));
        QCOMPARE(rows.size(), size_t(1048576));
        QVERIFY(rows.back().empty());
    }

    // Our own export of 500 000 entries holds 13.5 million cells: a file of
    // 27 columns passes the count that once bounded all files (8 million).
    // The XLSX reader counts against the same bound; a sheet of this many
    // cells takes a quarter of a minute in the debug build, so the benchmark
    // of the import at 500 000 entries shows it.
    void cells_of_a_large_export_within_bounds() {
        const qint64 rows = 8 * 1000 * 1000 / 27 + 1000;
        QByteArray csv;
        for (qint64 r = 0; r < rows; ++r) csv += QByteArray(26, ',') + "\r\n";
        const auto reader = open_csv_data(csv);
        std::vector<QByteArrayView> fields;
        qint64 number = 0, count = 0;
        while (reader->next_utf8_row(fields, number)) ++count;
        QCOMPARE(count, rows);
        static_assert(read_limits::max_cells >= 27 * (read_limits::max_rows - 1));
    }

    // The sheet is streamed and has no size bound: one of over 256 MiB (our
    // own export of 200 000 entries is 270 MB) is read when it packs no
    // better than real sheets do (here not at all).
    void xlsx_sheet_larger_than_parts_read_whole() {
        const QTemporaryDir dir;
        const QString path = dir.filePath("large.xlsx");
        const qint64 large = 256ll * 1024 * 1024;
        const QByteArray padding(4 * 1024 * 1024, ' ');
        const int rows = int(large / padding.size()) + 2;
        // Written part by part to the file, stored: the test holds no copy.
        zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
        QVERIFY(zip);
        const zip_fileinfo info{};
        bool ok = true;
        auto open = [&](const char* name) {
            ok = ok && zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1) == ZIP_OK;
        };
        auto put = [&](const QByteArray& bytes) {
            ok = ok && zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size())) == ZIP_OK;
        };
        auto close = [&] { ok = ok && zipCloseFileInZip(zip) == ZIP_OK; };
        open("xl/workbook.xml");
        put(one_sheet_workbook);
        close();
        open("xl/_rels/workbook.xml.rels");
        put(one_sheet_rels);
        close();
        open("xl/worksheets/sheet1.xml");
        put("<worksheet><sheetData>");
        for (int r = 1; r <= rows; ++r) {
            put("<row r=\"" + QByteArray::number(r) + "\"><c><v>" + QByteArray::number(r) + "</v></c></row>");
            put(padding);
        }
        put("</sheetData></worksheet>");
        close();
        QCOMPARE(zipClose(zip, nullptr), ZIP_OK);
        QVERIFY(ok);
        QVERIFY(QFileInfo(path).size() > large);

        const auto reader = open_xlsx_file(path);
        CellRow row;
        qint64 number = 0, count = 0;
        while (reader->next_row(row, number)) {
            ++count;
            QCOMPARE(import_field_text(row.at(0)), QString::number(number));
        }
        QCOMPARE(count, qint64(rows));
    }

    // Shared strings are held in one buffer under caps of their own: a small
    // archive of very many or very long texts is refused before it fills
    // memory; texts within the caps read as before.
    void xlsx_shared_strings_within_bounds_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a million and one tiny texts") << int(xlsx::SharedStrings::max_count) + 1 << 1 << true;
        QTest::newRow("a million tiny texts") << int(xlsx::SharedStrings::max_count) << 1 << false;
        QTest::newRow("five texts of 8 M characters") << 5 << 8 * 1000 * 1000 - 16 << true;
        QTest::newRow("three texts of 8 M characters") << 3 << 8 * 1000 * 1000 - 16 << false;
    }
    void xlsx_shared_strings_within_bounds() {
        QFETCH(int, count);
        QFETCH(int, length);
        QFETCH(bool, refused);
        const QByteArray item = "<si><t>" + QByteArray(length - 1, 'a') + "b</t></si>";
        QByteArray strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        strings.reserve(strings.size() + qsizetype(count) * item.size() + 16);
        for (int i = 0; i < count; ++i) strings += item;
        strings += "</sst>";
        const QByteArray rels =
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
            "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
        const QByteArray sheet = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>" +
                                 QByteArray::number(count - 1) + "</v></c></row></sheetData></worksheet>";
        // Stored: packed, texts this repetitive would be refused for their
        // ratio of unpacked to packed size before the caps are reached.
        const QByteArray file = zip_of({{"xl/workbook.xml", one_sheet_workbook},
                                        {"xl/_rels/workbook.xml.rels", rels},
                                        {"xl/worksheets/sheet1.xml", sheet},
                                        {"xl/sharedStrings.xml", strings}},
                                       test::ZipMethod::stored);
        strings.clear();
        if (refused) {
            const QString error = read_error_of([&] { read_xlsx_data(file); });
            QVERIFY2(error.startsWith("Skoroszyt zawiera zbyt wiele tekstów"), qPrintable(error));
        } else {
            const SheetRows rows = read_xlsx_data(file);
            QCOMPARE(import_field_text(rows[0][0]), QString(length - 1, u'a') + u'b');
        }
    }

    // Inputs that once crashed, hung or ate memory in the fuzzers, by the
    // reader they came from: csv-* the CSV reader, parts-* the XLSX reader
    // through the parts fuzzer's workbook, the others whole XLSX archives.
    // Each reader has at least its seed, so an emptied folder fails here.
    void fuzz_regressions() {
        const QDir dir(data_dir + "fuzz-regressions");
        QVERIFY2(dir.exists(), qPrintable(dir.path()));
        const auto files = dir.entryInfoList(QDir::Files);
        std::map<QString, int> inputs;
        for (const QFileInfo& info : files) {
            QFile f(info.filePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray data = f.readAll();
            const QString name = info.fileName();
            const QString reader = name.startsWith("csv-") ? "csv" : name.startsWith("parts-") ? "parts" : "xlsx";
            ++inputs[reader];
            try {
                if (reader == "csv") parse_csv(data);
                else if (reader == "parts") read_xlsx_data(fuzz::workbook_with_part(data));
                else read_xlsx_data(data);
            } catch (const ReadError&) {
            }
        }
        for (const char* reader : {"csv", "parts", "xlsx"})
            QVERIFY2(inputs[reader] > 0, reader);
    }

    // The import reads a workbook's rows as UTF-8 texts: every cell, every
    // kind, must come out as the field text (and the ID) of its cell.
    // The rows read as UTF-8 texts are the cells' field texts byte for
    // byte, and neither depends on where the worksheet's chunks end: read in
    // tiny chunks, every text is cut by a chunk's end somewhere, in a tag,
    // in a value, between the pieces of a cell and between the cells of a row.
    void xlsx_utf8_rows_match_cells() {
        const QByteArray tricky =
            "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>ID</t></is></c></row>"
            "<row r=\"2\"><c r=\"A2\" t=\"b\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>a_x000D_b</t></is></c>"
            "<c r=\"C2\" t=\"inlineStr\"><is><t>\xEF\xBB\xBFx</t></is></c><c r=\"D2\" t=\"str\"><v>&lt;f&gt;</v></c>"
            "<c r=\"E2\"><v>007</v></c><c r=\"F2\"><v>-0</v></c><c r=\"G2\"><v>1.5E+3</v></c>"
            "<c r=\"H2\" t=\"inlineStr\"><is><r><t>Ż</t></r><rPh><t>x</t></rPh><r><t>ó</t></r></is></c></row>"
            "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t> 12 </t></is></c><c r=\"C4\" t=\"e\"><v>#N/A</v></c></row>"
            "<row r=\"5\"><c r=\"A5\"><v>12.7</v></c><c r=\"B5\" t=\"str\"/></row>"
            "<row r=\"6\"><c r=\"A6\" t=\"inlineStr\"><is><t>1234567890123456789</t></is></c></row>"
            // Texts the scanner decodes or joins: references in values and
            // in attributes, line ends, CDATA, a value split by a comment,
            // and a reference past the first 64 bytes of a long text.
            "<row r=\"7\"><c r=\"A7\" t=\"&#115;tr\"><v>4<!-- x -->2</v></c>"
            "<c r=\"&#66;7\" t=\"inlineStr\"><is><t>Kowalski &amp; syn</t></is></c>"
            "<c r=\"C7\" t=\"inlineStr\"><is><t>a\r\nb\rc</t></is></c>"
            "<c r=\"D7\" t=\"inlineStr\"><is><t><![CDATA[<x>&amp;]]></t></is></c>"
            "<c r=\"E7\" t=\"str\"><v>" + QByteArray(70, 'y') + "&quot;z</v></c>"
            "<c r=\"F7\" t=\"inlineStr\"><is><r><t>Łę</t></r><r><t xml:space=\"preserve\"> cki </t></r></is></c>"
            "<c r=\"G7\" s=\"0\"/><c r=\"H7\" t=\"inlineStr\"><is><t>" + QByteArray(300, 'w') + "</t></is></c></row>"
            "</sheetData></worksheet>";
        std::vector<std::pair<QString, QByteArray>> workbooks{
            {"tricky", workbook_with_sheet(tricky)},
            {"xlsx-seed.xlsx", read_file(data_dir + "fuzz-regressions/xlsx-seed.xlsx")}};
        for (const QString& name : QDir(data_dir).entryList({"*.xlsx"}, QDir::Files))
            if (name != "several_without_metrykant.xlsx") workbooks.push_back({name, read_file(data_dir + name)});
        QCOMPARE(row_texts(read_xlsx_data(workbooks[0].second), 6, 8),
                 (QStringList{"42", "Kowalski & syn", "a\nb\nc", "<x>&amp;", QByteArray(70, 'y') + "\"z",
                              "Łę cki ", "", QString(300, u'w')}));
        for (const auto& [name, data] : workbooks) {
            const SheetRows whole = read_xlsx_data(data);
            for (const qint64 chunk : {qint64(1), qint64(3), qint64(7), qint64(64), xlsx_chunk_bytes}) {
                const QByteArray where = (name + " in chunks of " + QString::number(chunk)).toUtf8();
                const SheetRows chunked = read_all_rows(*open_xlsx_data(data, 27, chunk));
                QVERIFY2(kinds(chunked) == kinds(whole) && texts(chunked) == texts(whole), where.constData());
                const auto utf8 = open_xlsx_data(data, 27, chunk);
                QVERIFY(utf8->has_utf8_rows());
                std::vector<QByteArrayView> fields;
                qint64 number = 0;
                size_t r = 0;
                for (; utf8->next_utf8_row(fields, number); ++r) {
                    QVERIFY2(r < whole.size(), where.constData());
                    QCOMPARE(number, qint64(r) + 1);
                    const CellRow& row = whole[r];
                    static const Cell empty;
                    QCOMPARE(import_id_utf8(fields.empty() ? QByteArrayView() : fields[0]),
                             import_id(row.empty() ? empty : row[0]));
                    // The bytes themselves, byte order mark and all.
                    for (size_t k = 1; k < 27; ++k)
                        QCOMPARE(k < fields.size() ? fields[k].toByteArray() : QByteArray(),
                                 k < row.size() ? import_field_text(row[k]).toUtf8() : QByteArray());
                }
                QCOMPARE(r, whole.size());
            }
        }
    }

    // The seeds are valid inputs and reach the parsers they are for.
    void fuzz_seeds_read() {
        const QString dir = data_dir + "fuzz-regressions/";
        QCOMPARE(texts(parse_csv(read_file(dir + "csv-seed.csv"))).size(), 4);
        const SheetRows parts = read_xlsx_data(fuzz::workbook_with_part(read_file(dir + "parts-seed-sheet")));
        QCOMPARE(row_texts(parts, 1).mid(0, 5), (QStringList{"1", "a", "2023-03-15", "2021-03-04", "True"}));
        const SheetRows whole = read_xlsx_data(read_file(dir + "xlsx-seed.xlsx"));
        QCOMPARE(row_texts(whole, 1).mid(0, 7),
                 (QStringList{"1", "Żółkiewska", "2023-03-15", "2021-03-04", "True", "#N/A", "a\rb"}));
    }
};

QTEST_GUILESS_MAIN(TestExchangeReaders)
#include "test_exchange_readers.moc"
