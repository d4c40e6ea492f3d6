/*
 * Feeds the import with cell rows, CSV bytes and hand-built workbooks, then checks the summary,
 * the message boxes and the records left behind. Tests of the row rules call import_rows on a
 * fresh register, while tests of the command go through App::import_data, with the file name and
 * any yes/no answer queued beforehand. A row's ID and two names decide whether it adds, changes or
 * deletes a record or is skipped; errors and refused dates gather in an ImportSummary, whose text
 * fills the box and whose details hold the longer list. An import that fails as a whole must leave
 * the register as it was. Some tests run only for a file register and some only for one on a
 * server.
 */
#include "gui/app.h"
#include "support/gui/app_widgets.h"
#include "core/exchange/csv.h"
#include "core/exchange/import.h"
#include "core/exchange/import_cell_rules.h"
#include "core/store/schema.h"
#include "support/gui/scripted_prompts.h"
#include "support/gui/signed_in_app.h"
#include "support/core/test_env.h"
#include "support/core/zip_parts.h"
#include "gui/prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace mk;
using namespace mk::test;

// Lets a list of rows be a column of test data, which Qt Test keeps by metatype. It has to stand
// at global scope and before the first addColumn that uses the type.
Q_DECLARE_METATYPE(QList<QStringList>)

namespace {

// Header row plus the given rows of text cells (ID first).
SheetRows rows_of(const QList<QStringList>& rows) {
    // The header is a single cell, so data rows may be wider than it. An empty text becomes an
    // empty Cell, as for a cell missing in a sheet, and not an empty string. Index 1 of the result
    // is the row that messages call "Wiersz 2".
    SheetRows out;
    out.push_back(CellRow{CellText{"ID"}});
    for (const auto& r : rows) {
        CellRow row;
        for (const auto& t : r) row.push_back(t.isEmpty() ? Cell{} : Cell{CellText{t}});
        out.push_back(row);
    }
    return out;
}

// ID, nazwisko, imiona of every record.
QList<QStringList> names(const QString& db) { return query(db, "SELECT id, nazwisko, imiona FROM rekordy ORDER BY id"); }

// The IDs are fixed and the remaining columns stay NULL. Many expectations rely on it: the next
// added record gets ID 3, and a "<NULL>" in a result marks a record the import did not touch.
void seed(const QString& db) {
    exec_sql(db, "INSERT INTO rekordy (id, nazwisko, imiona) VALUES (1, 'Nowak', 'Jan'), (2, 'Kowalska', 'Anna')");
}

// The number counts rows of the file with the header as row 1, so the first data row is 2.
const QString missing_names = QStringLiteral("Wiersz %1: brak wymaganych pól (Nazwisko, Imiona) — pominięto");

// A one-sheet workbook with the given worksheet and styles.
QByteArray workbook(const QByteArray& sheet, const QByteArray& styles = QByteArray()) {
    // The sheet is found in steps: workbook.xml names rId1, the relationships map rId1 to
    // worksheets/sheet1.xml, relative to xl, and the third part has that path. The three must
    // agree. The rows are pasted in as given, so a caller can pass broken XML on purpose.
    QList<QPair<QString, QByteArray>> parts{
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"Arkusz1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + sheet +
             "</sheetData></worksheet>"}};
    // Added by its path alone; the relationships above have no entry for it.
    if (!styles.isEmpty()) parts.append({"xl/styles.xml", styles});
    return zip_of(parts);
}

// A worksheet row of inline strings from column A on; an empty text leaves
// its cell out.
QByteArray sheet_row(int r, const QStringList& texts) {
    // sheet_row(2, {"", "Wiśniewski", "Jan"}) gives cells B2 and C2 and no A2. Column letters are
    // counted up from 'A', so 26 texts is the limit, and the texts are not escaped, so they must
    // not hold < or &.
    QByteArray row = "<row r=\"" + QByteArray::number(r) + "\">";
    for (int c = 0; c < texts.size(); ++c)
        if (!texts[c].isEmpty())
            row += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(r) + "\" t=\"inlineStr\"><is><t>" +
                   texts[c].toUtf8() + "</t></is></c>";
    return row + "</row>";
}

// Rows from up to from + count - 1, so good_rows(2, 3) gives rows 2, 3 and 4. They have both names
// and no ID, which makes each one a new record. Starting at 2 leaves row 1 to the header.
QByteArray good_rows(int from, int count) {
    QByteArray rows;
    for (int r = from; r < from + count; ++r) rows += sheet_row(r, {"", "Wiśniewski", "Jan"});
    return rows;
}

// ID, nazwisko, imiona, data_urodzenia and adres of every record.
QList<QStringList> records(const QString& db) {
    return query(db, "SELECT id, nazwisko, imiona, data_urodzenia, adres FROM rekordy ORDER BY id");
}

}  // namespace

// The tests share no fields: the register, the app and the prompts are made anew in each test that
// uses them. Slots ending in _data supply the rows for the slot of the same name.
class TestExchangeImport : public QObject {
    Q_OBJECT
private slots:
    void decision_table_data() {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QList<QStringList>>("records");
        // The two seeded records, reused in the expected results wherever the import must leave
        // them alone.
        const QStringList jan{"1", "Nowak", "Jan"}, anna{"2", "Kowalska", "Anna"};
        // Deletion is asked for by a known ID with both names empty; there is no separate mark for
        // it in the file.
        QTest::newRow("existing ID, both names empty: delete")
            << QList<QStringList>{{"1", "", ""}} << "Dodano: 0\nZaktualizowano: 0\nUsunięto: 1\nPominięto: 0"
            << QList<QStringList>{anna};
        // One name is enough to update a known ID, and the empty one overwrites what was stored:
        // "Jan" is gone afterwards.
        QTest::newRow("existing ID, surname only: update")
            << QList<QStringList>{{"1", "Nowakowski", ""}} << "Dodano: 0\nZaktualizowano: 1\nUsunięto: 0\nPominięto: 0"
            << QList<QStringList>{{"1", "Nowakowski", ""}, anna};
        // The ID is read past blanks and cut to a whole number, so " 2.9 " means record 2, not 3.
        QTest::newRow("existing ID as 2.9 with blanks, given names only: update")
            << QList<QStringList>{{" 2.9 ", "", "Maria"}} << "Dodano: 0\nZaktualizowano: 1\nUsunięto: 0\nPominięto: 0"
            << QList<QStringList>{jan, {"2", "", "Maria"}};
        // An ID the register does not know is not kept: 99 comes in as 3, the next free number.
        QTest::newRow("unknown ID with both names: insert under a new ID")
            << QList<QStringList>{{"99", "Zieliński", "Adam"}} << "Dodano: 1\nZaktualizowano: 0\nUsunięto: 0\nPominięto: 0"
            << QList<QStringList>{jan, anna, {"3", "Zieliński", "Adam"}};
        // A new record needs both names, and an unknown ID counts as new, so one missing name is
        // enough to skip the row.
        QTest::newRow("unknown ID, a name missing: skip")
            << QList<QStringList>{{"99", "Zieliński", ""}}
            << "Dodano: 0\nZaktualizowano: 0\nUsunięto: 0\nPominięto: 1\n\nBłędy:\n" + missing_names.arg(2)
            << QList<QStringList>{jan, anna};
        // A wholly blank row is not passed over in silence; it counts as skipped and gets its own
        // line.
        QTest::newRow("no ID, a name missing, blank row: skip both")
            << QList<QStringList>{{"", "", "Ewa"}, {}}
            << "Dodano: 0\nZaktualizowano: 0\nUsunięto: 0\nPominięto: 2\n\nBłędy:\n" + missing_names.arg(2) + "\n" +
                   missing_names.arg(3)
            << QList<QStringList>{jan, anna};
        // An ID that is no number is treated as no ID. The names are tested without trimming, so a
        // single blank counts as a name and is stored.
        QTest::newRow("abc as ID, blanks as names: insert")
            << QList<QStringList>{{"abc", " ", " "}} << "Dodano: 1\nZaktualizowano: 0\nUsunięto: 0\nPominięto: 0"
            << QList<QStringList>{jan, anna, {"3", " ", " "}};
        // Row 2 deletes record 1. Row 3 then finds no record 1 and adds its person as 3. Row 4
        // names ID 1 once more, which is still unknown, and with empty names it is skipped instead
        // of deleting anything.
        QTest::newRow("two rows with one ID act in order")
            << QList<QStringList>{{"1", "", ""}, {"1", "Nowak", "Jan Paweł"}, {"1", "", ""}}
            << "Dodano: 1\nZaktualizowano: 0\nUsunięto: 1\nPominięto: 1\n\nBłędy:\n" + missing_names.arg(4)
            << QList<QStringList>{anna, {"3", "Nowak", "Jan Paweł"}};
        // Row 2 is added as 3, so the ID 3 in the next row is already known and updates it. ID 4
        // does not exist, and with a name missing that row is skipped. Known IDs must therefore
        // follow the import as it goes.
        QTest::newRow("a record added by this import is updated by a later row")
            << QList<QStringList>{{"99", "Zieliński", "Adam"}, {"3", "Zieliński", "Adam Jan"}, {"4", "Nowy", ""}}
            << "Dodano: 1\nZaktualizowano: 1\nUsunięto: 0\nPominięto: 1\n\nBłędy:\n" + missing_names.arg(4)
            << QList<QStringList>{jan, anna, {"3", "Zieliński", "Adam Jan"}};
        QTest::newRow("header only") << QList<QStringList>{} << "Dodano: 0\nZaktualizowano: 0\nUsunięto: 0\nPominięto: 0"
                                     << QList<QStringList>{jan, anna};
    }
    void decision_table() {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, summary);
        QFETCH(QList<QStringList>, records);
        // Cells as the XLSX reader gives them, and the same rows as a CSV
        // file, whose texts take a way of their own to the database.
        for (const bool csv : {false, true}) {
            // A fresh register for each of the two ways, as the first import has already changed
            // its own.
            TestEnv env;
            const QString db = env.register_location("baza.db");
            make_register(db);
            seed(db);
            if (csv) {
                // The header is a lone "ID", as in rows_of, so both ways start from the same shape
                // and must give the same summary and records.
                QByteArray data = "ID\r\n";
                for (const QStringList& r : rows) append_csv_record(data, r);
                const auto reader = open_csv_data(data);
                QCOMPARE(import_rows(db, *reader).text(), summary);
            } else {
                QCOMPARE(import_rows(db, rows_of(rows)).text(), summary);
            }
            QCOMPARE(names(db), records);
        }
    }

    // The text follows the value, but the stored form decides whether it is a whole number: a
    // decimal point or an exponent makes it a fraction, written with ".0" when nothing follows the
    // point. The forms match what Python's repr gives for a float.
    void number_texts_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 12.0 << "12" << "12";
        QTest::newRow("whole with point") << 12.0 << "12.0" << "12.0";
        // The value is whole, but the exponent in the stored text makes it a fraction: 1.2E+1
        // becomes 12.0, not 12.
        QTest::newRow("exponent notation") << 12.0 << "1.2E+1" << "12.0";
        QTest::newRow("negative whole") << -5.0 << "-5" << "-5";
        QTest::newRow("fraction") << 12.5 << "12.5" << "12.5";
        // This row and the next mark the lower switch: 0.0001 is still written out, 0.00001 takes
        // an exponent.
        QTest::newRow("small") << 1e-05 << "1e-05" << "1e-05";
        QTest::newRow("smallest fixed") << 0.0001 << "0.0001" << "0.0001";
        // The upper switch: 1e16 takes an exponent, while the value just below it in the next row
        // is written with all its digits.
        QTest::newRow("large") << 1e16 << "1E16" << "1e+16";
        QTest::newRow("just below 1e16") << 9999999999999998.0 << "9999999999999998.0" << "9999999999999998.0";
        QTest::newRow("zero with point") << 0.0 << "0.0" << "0.0";
        // The sum is not exactly 0.3, and it takes 17 digits to read the same double back; "0.3"
        // would be another number.
        QTest::newRow("shortest round trip") << 0.1 + 0.2 << "0.30000000000000004" << "0.30000000000000004";
        QTest::newRow("big exponent") << 1.5e300 << "1.5E300" << "1.5e+300";
    }
    void number_texts() {
        QFETCH(double, value);
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QCOMPARE(import_field_text(Cell{CellNumber{value, stored}}), text);
    }

    // A bad date costs only its own field: the rest of the row goes in, the field is emptied and
    // the summary gets a line. A row skipped for its names still has its bad dates listed.
    void refused_dates_are_emptied_and_listed() {
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        seed(db);
        // Full rows of 27 texts, so that indexes are column positions: 3 is the birth date, 12 the
        // baptism, 15 the confirmation and 21 the wedding.
        QStringList with_id(27), without_id(27), no_names(27);
        with_id[0] = "1";
        with_id[1] = "Nowak";
        with_id[2] = "Jan";
        // Well formed, but February has no 30th day, so the calendar is checked and not just the
        // pattern.
        with_id[3] = "2024-2-30";
        // Acceptable as a text; it is replaced by a bare number once the rows are built.
        with_id[12] = "2024-3-5";
        with_id[15] = "1.5.2001";
        with_id[21] = "2020-01-05";
        without_id[1] = "Nowa";
        without_id[2] = "Ola";
        without_id[21] = "x";
        no_names[12] = "bad";
        SheetRows rows = rows_of({with_id, without_id, no_names});
        // rows[0] is the header, so rows[1] is with_id. A CellNumber is refused here even though a
        // spreadsheet could show 45000 as a date.
        rows[1][12] = CellNumber{45000, "45000"};  // a number in a date column
        const ImportSummary s = import_rows(db, rows);
        // Row errors come first, so the line for row 4 stands above the date lines of rows 2 and
        // 3. Date lines follow the order of rows and columns, and a row without an ID shows
        // ID=None.
        QCOMPARE(s.text(),
                 QStringLiteral("Dodano: 1\nZaktualizowano: 1\nUsunięto: 0\nPominięto: 1\n\nBłędy:\n") +
                     missing_names.arg(4) +
                     "\nWiersz 2, ID=1: niepoprawna data w kolumnie 'Data urodzenia' → pominięto"
                     "\nWiersz 2, ID=1: niepoprawna data w kolumnie 'Data chrztu' → pominięto"
                     "\nWiersz 2, ID=1: niepoprawna data w kolumnie 'Data bierzmowania' → pominięto"
                     "\nWiersz 3, ID=None: niepoprawna data w kolumnie 'Data ślubu' → pominięto"
                     "\nWiersz 4, ID=None: niepoprawna data w kolumnie 'Data chrztu' → pominięto");
        // Refused dates are stored as empty texts; a NULL would read "<NULL>" here. The accepted
        // wedding date is stored as it came.
        QCOMPARE(query(db, "SELECT data_urodzenia, data_chrztu, data_bierzmowania, data_slubu, id_malzonka FROM rekordy WHERE id=1"),
                 (QList<QStringList>{{"", "", "", "2020-01-05", ""}}));
    }

    // Blanks around a name and an unpadded date are stored as written. Only the spouse ID is
    // converted, from "0012" to the integer 12, and a column the row leaves empty is stored as an
    // empty text.
    void kept_as_written_without_trimming() {
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        seed(db);
        QStringList row(27);
        row[0] = "2";
        row[1] = " Kowalska ";
        row[2] = "Anna";
        row[3] = "1990-1-2";
        row[26] = "0012";
        import_rows(db, rows_of({row}));
        QCOMPARE(query(db, "SELECT nazwisko, data_urodzenia, id_malzonka, typeof(id_malzonka), typeof(adres) FROM rekordy WHERE id=2"),
                 (QList<QStringList>{{" Kowalska ", "1990-1-2", "12", "integer", "text"}}));
    }

    void failed_row_is_skipped_and_the_rest_goes_in() {
        MK_FILE_REGISTER_ONLY("a server error ends the whole import (a_server_error_ends_the_import)");
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        seed(db);
        // RAISE(ABORT) undoes just the statement that fired the trigger and leaves the transaction
        // open, so the rows after it can still go in.
        exec_sql(db, "CREATE TRIGGER no_bad BEFORE INSERT ON rekordy WHEN NEW.nazwisko = 'Zły' "
                     "BEGIN SELECT RAISE(ABORT, 'odrzucony wpis'); END");
        // The rejected row also has a date that does not exist, which shows that both of its
        // errors are reported.
        const ImportSummary s = import_rows(db, rows_of({{"", "Zły", "Jan", "2024-02-30"}, {"", "Dobry", "Jan"}, {"1", "Nowak", "Jerzy"}}));
        QCOMPARE(s.text(), QStringLiteral("Dodano: 1\nZaktualizowano: 1\nUsunięto: 0\nPominięto: 1\n\nBłędy:\n"
                                          "Wiersz 2: błąd importu (odrzucony wpis)\n"
                                          "Wiersz 2, ID=None: niepoprawna data w kolumnie 'Data urodzenia' → pominięto"));
        // Dobry gets ID 3, so the rejected row before it used up no number.
        QCOMPARE(names(db), (QList<QStringList>{{"1", "Nowak", "Jerzy"}, {"2", "Kowalska", "Anna"}, {"3", "Dobry", "Jan"}}));
    }

    // On the server the one row error is a text the server cannot hold
    // (U+0000): that row is reported and the rest goes in; nothing is cut.
    void a_text_with_u0000_is_that_rows_error() {
        if (!server_register_run()) QSKIP("server register only: a file stores U+0000");
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        seed(db);
        // The U+0000 sits inside the text, so storing only what stands before it would leave
        // "Kowal".
        const QString bad = QStringLiteral("Kowal") + QChar(0) + QStringLiteral("ski");
        // The text is tried both ways: as the surname of a new record in row 2 and as the given
        // names of existing record 2 in row 5.
        const ImportSummary s = import_rows(db, rows_of({{"", bad, "Jan"}, {"", "Dobry", "Jan"}, {"1", "Nowak", "Jerzy"},
                                                         {"2", "Kowalska", bad}}));
        // The reason in the brackets comes from outside the test, so only the text up to the
        // bracket is compared.
        QVERIFY2(s.text().startsWith(QStringLiteral("Dodano: 1\nZaktualizowano: 1\nUsunięto: 0\nPominięto: 2\n\nBłędy:\n"
                                                    "Wiersz 2: błąd importu (")),
                 qPrintable(s.text()));
        QVERIFY2(s.text().contains(QStringLiteral("\nWiersz 5: błąd importu (")), qPrintable(s.text()));
        QCOMPARE(names(db), (QList<QStringList>{{"1", "Nowak", "Jerzy"}, {"2", "Kowalska", "Anna"}, {"3", "Dobry", "Jan"}}));
        // Looks for a cut-off surname: a record "Kowal", "Jan" would be counted, while Kowalska
        // has other given names.
        QCOMPARE(query(db, "SELECT count(*) FROM rekordy WHERE nazwisko LIKE 'Kowal%' AND imiona = 'Jan'"),
                 (QList<QStringList>{{"0"}}));
    }

    // Any other server error ends the import: nothing of it is applied.
    void a_server_error_ends_the_import() {
        if (!server_register_run()) QSKIP("server register only: the file skips the one row");
        SignedInApp fx;
        seed(fx.db);
        // Raises an exception for one surname and lets other rows through. The $$ quoting keeps
        // the single quotes in the body from ending the SQL string.
        exec_sql(fx.db, "CREATE FUNCTION no_bad() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                        "IF NEW.nazwisko = 'Zły' THEN RAISE EXCEPTION 'odrzucony wpis'; END IF; RETURN NEW; END $$; "
                        "CREATE TRIGGER no_bad BEFORE INSERT ON rekordy FOR EACH ROW EXECUTE FUNCTION no_bad()");
        App& app = fx.start();
        // The failing row is the third: an addition and an update come before it and one more
        // addition after it, so a partial import would show in the records.
        write_file(fx.env.path("dane.csv"), "ID,Nazwisko,Imiona\r\n,Dobry,Jan\r\n1,Nowak,Jerzy\r\n,Zły,Jan\r\n,Drugi,Jan\r\n");
        fx.prompts.files.enqueue(fx.env.path("dane.csv"));
        app.import_data("csv");
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        // As the file's import that fails as a whole (a held lock, a full disk).
        QCOMPARE(fx.prompts.last().title, QStringLiteral("Błąd bazy danych"));
        QVERIFY2(fx.prompts.last().text.contains("odrzucony wpis"), qPrintable(fx.prompts.last().text));
        QVERIFY2(fx.prompts.last().text.contains("\nRejestr na serwerze nie został zmieniony.\n"),
                 qPrintable(fx.prompts.last().text));
        // Dobry is missing and Nowak is still Jan, so the rows already applied were taken back
        // with the failed one.
        QCOMPARE(names(fx.db), (QList<QStringList>{{"1", "Nowak", "Jan"}, {"2", "Kowalska", "Anna"}}));
        QCOMPARE(ui::model(app)->rowCount(), 2);
    }

    // Follows one import from the dialog to the reloaded grid, then one that is cancelled in the
    // dialog.
    void command_reads_imports_reloads_and_summarises() {
        SignedInApp fx;
        seed(fx.db);
        App& app = fx.start();
        // Starts with a byte order mark, as some spreadsheet programs write it, and names just two
        // columns; the data row below has seven fields, and the seventh must still arrive.
        QByteArray csv = "\xEF\xBB\xBFID,Nazwisko\r\n";
        append_csv_record(csv, {"", "Wiśniewska", "Zofia", "", "", "", "ul. Długa 1,\n\"Gdańsk\""});
        // A blank line after the record. It is reported as row 3 although it is the fourth line of
        // the file, because the address above spans two lines: rows are counted as records.
        csv += "\r\n";
        write_file(fx.env.path("dane.csv"), csv);
        fx.prompts.files.enqueue(fx.env.path("dane.csv"));
        app.import_data("csv");
        QCOMPARE(fx.prompts.file_requests.size(), 1);
        QCOMPARE(fx.prompts.file_requests[0].kind, QStringLiteral("open"));
        QCOMPARE(fx.prompts.file_requests[0].title, QStringLiteral("Wybierz plik do importu"));
        QCOMPARE(fx.prompts.file_requests[0].directory, QString());
        QCOMPARE(fx.prompts.file_requests[0].filter, QStringLiteral("Pliki CSV (*.csv)"));
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("information"));
        QCOMPARE(fx.prompts.last().title, QStringLiteral("Podsumowanie importu"));
        QCOMPARE(fx.prompts.last().text, QStringLiteral("Dodano: 1\nZaktualizowano: 0\nUsunięto: 0\nPominięto: 1\n\nBłędy:\n") +
                                          missing_names.arg(3));
        // The grid shows the new record without a restart, so the command reloaded the model.
        QCOMPARE(ui::model(app)->rowCount(), 3);
        QCOMPARE(ui::model(app)->cell(2, 6), QStringLiteral("ul. Długa 1,\n\"Gdańsk\""));

        fx.prompts.clear();
        // An empty name stands for a dialog closed without a choice; nothing is imported and no
        // box appears.
        fx.prompts.files.enqueue(QString());  // cancelled
        app.import_data("xlsx");
        QCOMPARE(fx.prompts.file_requests[0].filter, QStringLiteral("Pliki Excel (*.xlsx)"));
        QVERIFY(fx.prompts.messages.isEmpty());
    }

    void read_failure_changes_nothing() {
        SignedInApp fx;
        seed(fx.db);
        App& app = fx.start();
        // Not valid UTF-8. The d is written as \x64 because a plain d after \xF3 would be taken as
        // a further digit of that escape.
        write_file(fx.env.path("cp1250.csv"), "ID,Nazwisko,Imiona\r\n,\xA3\xF3\x64\x9F,Jan\r\n");
        write_file(fx.env.path("zly.xlsx"), "to nie jest skoroszyt");
        // Three ways to fail: wrong encoding, a file that is no zip archive, and a file that does
        // not exist.
        for (const auto& [file, format] : {std::pair{"cp1250.csv", "csv"}, std::pair{"zly.xlsx", "xlsx"},
                                           std::pair{"brak.csv", "csv"}}) {
            fx.prompts.clear();
            fx.prompts.files.enqueue(fx.env.path(file));
            app.import_data(format);
            QCOMPARE(fx.prompts.messages.size(), 1);
            QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
            QCOMPARE(fx.prompts.last().title, QStringLiteral("Błąd importu"));
            QVERIFY(fx.prompts.last().text.startsWith(QStringLiteral("Nie udało się odczytać pliku:\n")));
            // The fixed opening is 30 characters with its line break, so this asks for a reason of
            // at least three more.
            QVERIFY(fx.prompts.last().text.size() > 32);
        }
        QCOMPARE(names(fx.db), (QList<QStringList>{{"1", "Nowak", "Jan"}, {"2", "Kowalska", "Anna"}}));
    }

    // The box holds every line up to 20; beyond, the first 20 and a pointer
    // to the details, which hold at most 10 000.
    void summary_lines_are_bounded_data() {
        QTest::addColumn<int>("row_lines");
        QTest::addColumn<int>("date_lines");
        QTest::addColumn<QString>("text_tail");
        QTest::addColumn<QString>("details_tail");
        // 14 + 6 = 20 lines just fit. The six date lines belong to rows 2 to 7, so the last one
        // names row 7, and the details stay empty.
        QTest::newRow("20 lines: all in the box") << 14 << 6 << "Wiersz 7, ID=None: niepoprawna data w kolumnie 'Data chrztu' → pominięto" << "";
        // 15 + 6 = 21 is one too many: the box shows the 15 row errors and the first five dates,
        // up to row 6, and leaves one to the details.
        QTest::newRow("21 lines: the first 20 and the details")
            << 15 << 6 << "Wiersz 6, ID=None: niepoprawna data w kolumnie 'Data chrztu' → pominięto\n… i 1 kolejnych — pełna lista w szczegółach"
            << "Wiersz 7, ID=None: niepoprawna data w kolumnie 'Data chrztu' → pominięto";
        // 10008 lines in all. The box ends with row 21 and has 10008 - 20 = 9988 more; the details
        // end with row 10001 and have 8 more.
        QTest::newRow("details stop after 10 000")
            << 10005 << 3 << missing_names.arg(21) + "\n… i 9988 kolejnych — pełna lista w szczegółach"
            << missing_names.arg(10001) + "\n… i 8 kolejnych";
    }
    void summary_lines_are_bounded() {
        QFETCH(int, row_lines);
        QFETCH(int, date_lines);
        QFETCH(QString, text_tail);
        QFETCH(QString, details_tail);
        ImportSummary s;
        // Set by hand, as recording a missing name adds a line but does not raise this counter.
        s.skipped = row_lines;
        // Recorded interleaved, shown row errors first.
        for (int i = 0; i < std::max(row_lines, date_lines); ++i) {
            if (i < date_lines) s.bad_date(i + 2, std::nullopt, "Data chrztu");
            if (i < row_lines) s.missing_names(i + 2);
        }
        const QString head = QStringLiteral("Dodano: 0\nZaktualizowano: 0\nUsunięto: 0\nPominięto: %1\n\nBłędy:\n").arg(row_lines);
        QVERIFY2(s.text().startsWith(head + missing_names.arg(2) + "\n"), qPrintable(s.text()));
        QVERIFY2(s.text().endsWith("\n" + text_tail), qPrintable(s.text()));
        // The opening has six line feeds, and n lines joined by line feeds have n - 1. With 20
        // lines that is 6 + 20 - 1 = 25; beyond 20 the pointer is a 21st line and makes it 26.
        QCOMPARE(s.text().count(u'\n'), 6 + std::min(row_lines + date_lines, 21) - 1);
        QCOMPARE(s.details().isEmpty(), details_tail.isEmpty());
        if (!details_tail.isEmpty()) {
            QVERIFY(s.details().startsWith(missing_names.arg(2) + "\n"));
            QVERIFY2(s.details().endsWith("\n" + details_tail), qPrintable(s.details().right(200)));
        }
        // The lists stop growing at kept_lines however many errors are recorded, so a huge bad
        // file cannot fill the memory with lines; the numbers of further lines must then come from
        // a count.
        QVERIFY(s.row_errors.size() <= ImportSummary::kept_lines && s.date_errors.size() <= ImportSummary::kept_lines);
    }

    // Odd and hostile files through the command: each ends in its box, and
    // where nothing was imported the register is as it was.
    void hostile_files_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");  // the whole text, or for a read failure a part of it
        QTest::addColumn<QString>("details_tail");
        QTest::addColumn<QList<QStringList>>("after");
        // The seeded records with their NULLs. A record the import has written shows empty texts
        // in those columns, so the two can be told apart.
        const QList<QStringList> seeded{{"1", "Nowak", "Jan", "<NULL>", "<NULL>"}, {"2", "Kowalska", "Anna", "<NULL>", "<NULL>"}};
        const QString added_one = "Dodano: 1\nZaktualizowano: 0\nUsunięto: 0\nPominięto: 0";

        // Far enough into the file that the rows before it were applied.
        QByteArray late_bad_bytes = "ID\r\n";
        for (int i = 0; i < 20000; ++i) late_bad_bytes += ",Wiśniewski,Jan\r\n";
        late_bad_bytes += ",\xA3\xF3\x64\x9F,Jan\r\n";
        // The bad bytes come after 20,000 good rows, and still none of those may remain.
        QTest::newRow("csv: not UTF-8 far into the file") << late_bad_bytes << "csv" << "critical" << "UTF-8" << "" << seeded;
        // The good rows run from 2 to 20001, and the next one closes c before v, which no XML
        // parser accepts.
        QTest::newRow("xlsx: crossed end tags after many rows")
            << workbook(good_rows(2, 20000) + "<row r=\"20002\"><c r=\"A20002\"><v>1</c></v></row>") << "xlsx"
            << "critical" << "uszkodzona" << "" << seeded;
        // The first call gives rows 2 to 4, then row 3 comes again. Row numbers must rise, and the
        // message names both.
        QTest::newRow("xlsx: rows out of order")
            << workbook(good_rows(2, 3) + good_rows(3, 1)) << "xlsx" << "critical" << "wiersz 3 zapisano po wierszu 4" << ""
            << seeded;
        // \xC5 opens a two-byte sequence, but the next byte is the < of the end tag.
        QTest::newRow("xlsx: invalid UTF-8 in a text")
            << workbook(good_rows(2, 1) + "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>\xC5</t></is></c></row>")
            << "xlsx" << "critical" << "UTF-8" << "" << seeded;

        // The comments stand before the first row and must simply be passed over, however many
        // there are.
        QTest::newRow("xlsx: a long run of comments")
            << workbook(QByteArray("<!---->").repeated(50000) + sheet_row(2, {"", "Zieliński", "Adam"})) << "xlsx"
            << "information" << added_one << ""
            << QList<QStringList>{seeded[0], seeded[1], {"3", "Zieliński", "Adam", "", ""}};
        // A differential format (conditional formatting) that reuses the
        // date format's ID does not change the cell's own format.
        const QByteArray styles =
            "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd.mm.yyyy\"/></numFmts>"
            "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/></cellXfs>"
            "<dxfs count=\"1\"><dxf><numFmt numFmtId=\"164\" formatCode=\"0.00\"/></dxf></dxfs></styleSheet>";
        // Cell D2 has s="1", the second entry of cellXfs, which points to format 164, dd.mm.yyyy;
        // serial 45000 is then 2023-03-15. If the 0.00 of the differential format replaced it, the
        // cell would be a plain number and be refused as a date.
        QTest::newRow("xlsx: date format and a differential format of the same ID")
            << workbook("<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>Zieliński</t></is></c><c r=\"C2\" "
                        "t=\"inlineStr\"><is><t>Adam</t></is></c><c r=\"D2\" s=\"1\"><v>45000</v></c></row>",
                        styles)
            << "xlsx" << "information" << added_one << ""
            << QList<QStringList>{seeded[0], seeded[1], {"3", "Zieliński", "Adam", "2023-03-15", ""}};
        // XML parsers turn CRLF and a lone CR into LF, so the address keeps its three lines but
        // loses its CRs. It is the seventh text and lands in column G.
        QTest::newRow("xlsx: line ends in an inline string as in a shared one")
            << workbook(sheet_row(2, {"", "Zieliński", "Adam", "", "", "", "ul. Długa 1\r\nGdańsk\rPomorze"})) << "xlsx"
            << "information" << added_one << ""
            << QList<QStringList>{seeded[0], seeded[1], {"3", "Zieliński", "Adam", "", "ul. Długa 1\nGdańsk\nPomorze"}};

        // Every row is skipped: the box shows 20 of them, the details the rest.
        QByteArray blank = "ID\r\n" + QByteArray("\r\n").repeated(50000);
        QString lines;
        // Rows 2 to 21, the twenty lines the box shows.
        for (int r = 2; r <= 21; ++r) lines += "\n" + missing_names.arg(r);
        // 50000 - 20 = 49980 lines are left for the details, which themselves stop after 10,000,
        // at row 10001, with 40000 to go.
        QTest::newRow("csv: 50 000 blank lines")
            << blank << "csv" << "information"
            << "Dodano: 0\nZaktualizowano: 0\nUsunięto: 0\nPominięto: 50000\n\nBłędy:" + lines +
                   "\n… i 49980 kolejnych — pełna lista w szczegółach"
            << missing_names.arg(10001) + "\n… i 40000 kolejnych" << seeded;
    }
    void hostile_files() {
        QFETCH(QByteArray, file);
        QFETCH(QString, format);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, details_tail);
        QFETCH(QList<QStringList>, after);
        SignedInApp fx;
        seed(fx.db);
        App& app = fx.start();
        const QString path = fx.env.path("plik." + format);
        write_file(path, file);
        fx.prompts.files.enqueue(path);
        app.import_data(format);
        QCOMPARE(fx.prompts.messages.size(), 1);
        const auto shown = fx.prompts.last();
        QCOMPARE(shown.kind, kind);
        // A file that cannot be read names its cause somewhere in the text, so only a part is
        // compared; a summary is compared whole.
        if (kind == "critical") {
            QCOMPARE(shown.title, QStringLiteral("Błąd importu"));
            QVERIFY2(shown.text.startsWith(QStringLiteral("Nie udało się odczytać pliku:\n")), qPrintable(shown.text));
            QVERIFY2(shown.text.contains(text), qPrintable(shown.text));
        } else {
            QCOMPARE(shown.title, QStringLiteral("Podsumowanie importu"));
            QCOMPARE(shown.text, text);
        }
        QVERIFY2(details_tail.isEmpty() ? shown.details.isEmpty() : shown.details.endsWith("\n" + details_tail),
                 qPrintable(shown.details.right(200)));
        QCOMPARE(records(fx.db), after);
        // The grid must agree with the register, after a failure as well as after an import.
        QCOMPARE(ui::model(app)->rowCount(), after.size());
    }

    // A register that was never upgraded lacks id_malzonka: the import asks
    // first; "Nie" changes nothing, "Tak" upgrades after a safety copy and
    // imports every row. Its export has 27 columns either way.
    void register_without_spouse_column_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("Nie") << false;
        QTest::newRow("Tak") << true;
    }
    void register_without_spouse_column() {
        MK_FILE_REGISTER_ONLY("an older file register without id_malzonka");
        QFETCH(bool, answer);
        TestEnv env;
        ScriptedPrompts prompts;
        const QString db = env.path("stara.db");
        make_register_without_spouse_column(db);
        exec_sql(db, "INSERT INTO rekordy (id, nazwisko, imiona) VALUES (1, 'Nowak', 'Jan'), (2, 'Kowalska', 'Anna')");
        // One row of each kind: an addition, an update, a deletion, and in file row 5 a row
        // without given names that is skipped.
        write_file(env.path("dane.csv"), "ID\r\n,Zieliński,Adam\r\n1,Nowak,Jerzy\r\n2,,\r\n,Sam,\r\n");
        App app(admin(), db);
        app.init_ui();
        prompts.files.enqueue(env.path("dane.csv"));
        // The reply to the question about upgrading; it has to be queued before the import that
        // asks.
        prompts.answers.enqueue(answer);
        app.import_data("csv");
        QCOMPARE(prompts.messages.first().kind, QStringLiteral("question"));
        QCOMPARE(prompts.messages.first().title, QStringLiteral("Starsza baza danych"));
        // Lists nothing when the folder does not exist, which is what the "Nie" case expects.
        const QStringList copies = QDir(env.path("kopie")).entryList(QDir::Files);
        if (answer) {
            // The question is recorded as a message too, so "Tak" gives two, the question and the
            // summary, and "Nie" just the question.
            QCOMPARE(prompts.messages.size(), 2);
            QCOMPARE(prompts.last().text,
                     QStringLiteral("Dodano: 1\nZaktualizowano: 1\nUsunięto: 1\nPominięto: 1\n\nBłędy:\n") +
                         missing_names.arg(5));
            QCOMPARE(names(db), (QList<QStringList>{{"1", "Nowak", "Jerzy"}, {"3", "Zieliński", "Adam"}}));
            QCOMPARE(copies.size(), 1);  // one copy, before the upgrade
        } else {
            QCOMPARE(prompts.messages.size(), 1);
            QCOMPARE(names(db), (QList<QStringList>{{"1", "Nowak", "Jan"}, {"2", "Kowalska", "Anna"}}));
            QVERIFY(copies.isEmpty());
        }

        prompts.clear();
        prompts.files.enqueue(env.path("eksport.csv"));
        app.export_data("csv");
        QVERIFY(prompts.messages.isEmpty());
        const QList<QByteArray> lines = read_file(env.path("eksport.csv")).split('\n');
        // The 27th label is written even while the table lacks the column. Splitting at LF leaves
        // the CR at the end of each line.
        QVERIFY(lines[0].endsWith(",ID małżonka\r"));
        // Three filled fields and 24 more separators make 27 fields, the last one empty for want
        // of a spouse ID.
        QCOMPARE(lines[1], QByteArray("1,Nowak,") + (answer ? "Jerzy" : "Jan") + QByteArray(",").repeated(24) + "\r");
    }

    // LibreOffice stores dates before 1900 as negative serial numbers: they
    // import as the dates LibreOffice itself shows for the same workbook.
    void old_baptisms_import_as_libreoffice_reads_them() {
        SignedInApp fx;
        App& app = fx.start();
        // The macro is a string literal that the compiler joins to the folder name.
        const QString data = QStringLiteral(METRYKANT_TEST_DATA "/exchange/");
        fx.prompts.files.enqueue(data + "libreoffice_old_dates.xlsx");
        app.import_data("xlsx");
        QVERIFY2(fx.prompts.last().text.startsWith("Dodano: 8\n"), qPrintable(fx.prompts.last().text));
        QVERIFY2(!fx.prompts.last().text.contains("niepoprawna data"), qPrintable(fx.prompts.last().text));
        QList<QStringList> expected;
        // The CSV beside the workbook holds the expected values. Splitting at plain commas is
        // enough as long as no field in it is quoted.
        QList<QByteArray> lines = read_file(data + "libreoffice_old_dates.csv").split('\n');
        lines.removeFirst();
        for (const QByteArray& line : lines) {
            if (line.trimmed().isEmpty()) continue;
            const QStringList cells = QString::fromUtf8(line.trimmed()).split(',');
            // Columns 1, 3 and 12 are the surname, birth date and baptism date, in the order the
            // query below returns them.
            expected << QStringList{cells[1], cells[3], cells[12]};
        }
        // Makes sure the comparison below is about eight real rows and not two empty lists.
        QCOMPARE(expected.size(), 8);
        QCOMPARE(query(fx.db, "SELECT nazwisko, data_urodzenia, data_chrztu FROM rekordy ORDER BY id"), expected);
    }

    // The real box with details fits a 1000-pixel-high screen, folded and
    // unfolded, and keeps its "OK" in reach.
    void summary_box_fits_the_screen() {
        ImportSummary s;
        // Rows 2 to 50001, which is 50,000 lines, far more than either the box or its details will
        // show.
        for (int r = 2; r < 50002; ++r) s.missing_names(r);
        s.skipped = 50000;
        int folded = 0, unfolded = 0;
        bool ok_button = false;
        // The call below blocks until the box is closed, so the measuring is scheduled first and
        // runs inside the event loop of the box. Without a box it returns early, and the zero
        // heights fail the checks.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            folded = box->sizeHint().height();
            ok_button = box->button(QMessageBox::Ok) != nullptr;
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::ActionRole) b->click();  // "Show Details..."
            // Lets the layout settle after the click; the height is measured again only then.
            QApplication::processEvents();
            unfolded = box->sizeHint().height();
            const auto* details = box->findChild<QTextEdit*>();
            // The box is closed from here once its details show exactly the text of the summary,
            // which lets the blocked call return.
            if (details && details->toPlainText() == s.details()) box->accept();
        });
        DesktopPrompts().information_with_details(nullptr, "Podsumowanie importu", s.text(), s.details());
        QVERIFY(ok_button);
        QVERIFY2(folded > 0 && folded <= 1000, qPrintable(QString::number(folded)));
        // A greater height also shows that the click really opened the details.
        QVERIFY2(unfolded > folded && unfolded <= 1000, qPrintable(QString::number(unfolded)));
    }

    void unusable_database_gets_one_message() {
        if (server_register_run()) {
            // A database on the server without a register: one message, and
            // the import makes none.
            TestEnv env;
            // The location is used without make_register, so the database has no register in it.
            const QString empty = env.register_location("pusta");
            write_file(env.path("dane.csv"), "ID\r\n,Nowak,Jan\r\n");
            ScriptedPrompts prompts;
            App app(admin(), empty);
            prompts.files.enqueue(env.path("dane.csv"));
            app.import_data("csv");
            QCOMPARE(prompts.messages.size(), 1);
            QCOMPARE(prompts.last().title, QStringLiteral("Błąd bazy danych"));
            QVERIFY2(prompts.last().text.contains(QStringLiteral("nie zawiera rejestru")), qPrintable(prompts.last().text));
            // to_regclass gives NULL for a table that does not exist, so "t" means the import did
            // not create one.
            QCOMPARE(query(empty, "SELECT to_regclass('rekordy') IS NULL"), (QList<QStringList>{{"t"}}));
            return;
        }
        TestEnv env;
        write_file(env.path("dane.csv"), "ID\r\n,Nowak,Jan\r\n,Nowak,Ewa\r\n");
        ScriptedPrompts prompts;
        // A file without table rekordy: not created, one message.
        const QString other = env.path("inna.db");
        // A proper SQLite file with some other table, so it opens well and fails only on the
        // missing table.
        exec_sql(other, "CREATE TABLE cos (x)");
        App app(admin(), other);
        prompts.files.enqueue(env.path("dane.csv"));
        app.import_data("csv");
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(prompts.last().title, QStringLiteral("Błąd bazy danych"));
        QVERIFY(prompts.last().text.contains(QStringLiteral("nie zawiera tabeli 'rekordy'")));
        QVERIFY(!has_records_table(other));
        // A missing file is not created.
        prompts.clear();
        // The same app is pointed at a path with no file. SQLite by default creates a file it is
        // asked to open, so the import has to notice this case itself.
        app.db_path = env.path("brak.db");
        prompts.files.enqueue(env.path("dane.csv"));
        app.import_data("csv");
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(prompts.last().title, QStringLiteral("Błąd bazy danych"));
        QVERIFY(!QFile::exists(app.db_path));
    }
};

// Supplies main() with a QApplication, which the test of the real message box cannot do without.
QTEST_MAIN(TestExchangeImport)
#include "test_exchange_import.moc"
