/*
 * Checks how sheet rows become changes in a register, from the text of one number cell up to the
 * whole import command. Most tests create a register in a TestEnv, seed two records, pass rows to
 * import_rows and compare the Polish summary and the stored rows. The command tests drive App with
 * scripted prompts: the file answer is queued before import_data runs, and the recorded requests
 * and messages are read afterwards. Each test, and each row of the decision table, builds its own
 * environment, so no record carries over from one to the next.
 */
#include "app/app.h"
#include "exchange/csv.h"
#include "exchange/import.h"
#include "exchange/import_cell_rules.h"
#include "store/schema.h"
#include "support/scripted_prompts.h"
#include "support/signed_in_app.h"
#include "support/test_env.h"

#include <QFile>
#include <QTest>

using namespace mk;
using namespace mk::test;

// QTest columns and QFETCH look the type up in Qt's meta-type system, which needs this declaration
// for the nested list.
Q_DECLARE_METATYPE(QList<QStringList>)

namespace {

// Header row plus the given rows of text cells (ID first).
SheetRows rows_of(const QList<QStringList>& rows) {
    // The header holds a single cell although the data rows are longer, so these tests find the
    // fields by position. It also takes sheet row 1, which is why the first data row is reported
    // as "Wiersz 2".
    SheetRows out;
    out.push_back(CellRow{CellText{"ID"}});
    for (const auto& r : rows) {
        CellRow row;
        // An empty string becomes a Cell without text, while " " stays a text cell; the case with
        // blanks as names depends on that difference.
        for (const auto& t : r) row.push_back(t.isEmpty() ? Cell{} : Cell{CellText{t}});
        out.push_back(row);
    }
    return out;
}

// ID, nazwisko, imiona of every record.
QList<QStringList> names(const QString& db) { return query(db, "SELECT id, nazwisko, imiona FROM rekordy ORDER BY id"); }

// The fixed IDs 1 and 2 make later expectations predictable: the first inserted record gets ID 3,
// even after record 1 has been deleted.
void seed(const QString& db) {
    exec_sql(db, "INSERT INTO rekordy (id, nazwisko, imiona) VALUES (1, 'Nowak', 'Jan'), (2, 'Kowalska', 'Anna')");
}

// %1 takes the sheet row number, counted with the header, so the first data row gives arg(2).
const QString missing_names = QStringLiteral("Wiersz %1: brak wymaganych pól (Nazwisko, Imiona) — pominięto");

}  // namespace

// QTest runs the private slots; a slot ending in _data supplies the rows for the slot of the same
// name, which then runs once for each of them.
class TestExchangeImport : public QObject {
    Q_OBJECT
private slots:
    void decision_table_data() {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QList<QStringList>>("records");
        // These are the two seeded records as names() returns them, reused wherever a record is
        // expected to stay unchanged.
        const QStringList jan{"1", "Nowak", "Jan"}, anna{"2", "Kowalska", "Anna"};
        QTest::newRow("existing ID, both names empty: delete")
            << QList<QStringList>{{"1", "", ""}} << "Dodano: 0\nZaktualizowano: 0\nUsunięto: 1\nPominięto: 0"
            << QList<QStringList>{anna};
        // An update writes the empty cell too: the stored given name "Jan" is replaced by empty
        // text, not kept.
        QTest::newRow("existing ID, surname only: update")
            << QList<QStringList>{{"1", "Nowakowski", ""}} << "Dodano: 0\nZaktualizowano: 1\nUsunięto: 0\nPominięto: 0"
            << QList<QStringList>{{"1", "Nowakowski", ""}, anna};
        // Blanks around the ID are ignored and the fraction is cut: " 2.9 " finds record 2.
        // Rounding to 3 would find no record, and with the surname missing the row would be
        // skipped.
        QTest::newRow("existing ID as 2.9 with blanks, given names only: update")
            << QList<QStringList>{{" 2.9 ", "", "Maria"}} << "Dodano: 0\nZaktualizowano: 1\nUsunięto: 0\nPominięto: 0"
            << QList<QStringList>{jan, {"2", "", "Maria"}};
        // The ID from the sheet is not kept for a new record: 99 becomes 3, the next free number.
        QTest::newRow("unknown ID with both names: insert under a new ID")
            << QList<QStringList>{{"99", "Zieliński", "Adam"}} << "Dodano: 1\nZaktualizowano: 0\nUsunięto: 0\nPominięto: 0"
            << QList<QStringList>{jan, anna, {"3", "Zieliński", "Adam"}};
        QTest::newRow("unknown ID, a name missing: skip")
            << QList<QStringList>{{"99", "Zieliński", ""}}
            << "Dodano: 0\nZaktualizowano: 0\nUsunięto: 0\nPominięto: 1\n\nBłędy:\n" + missing_names.arg(2)
            << QList<QStringList>{jan, anna};
        // The blank row is neither dropped nor ends the import. It counts as skipped and keeps its
        // number, so the second message names row 3.
        QTest::newRow("no ID, a name missing, blank row: skip both")
            << QList<QStringList>{{"", "", "Ewa"}, {}}
            << "Dodano: 0\nZaktualizowano: 0\nUsunięto: 0\nPominięto: 2\n\nBłędy:\n" + missing_names.arg(2) + "\n" +
                   missing_names.arg(3)
            << QList<QStringList>{jan, anna};
        // Text that is no number counts as no ID, so this is an insert. A name of one blank counts
        // as filled in and is stored unchanged.
        QTest::newRow("abc as ID, blanks as names: insert")
            << QList<QStringList>{{"abc", " ", " "}} << "Dodano: 1\nZaktualizowano: 0\nUsunięto: 0\nPominięto: 0"
            << QList<QStringList>{jan, anna, {"3", " ", " "}};
        // IDs are looked up in the table as it stands when the row's turn comes. Row 2 deletes
        // record 1, so row 3 finds no such ID and is inserted as 3; row 4 still carries ID 1,
        // finds nothing to delete, and is skipped for its missing names.
        QTest::newRow("two rows with one ID act in order")
            << QList<QStringList>{{"1", "", ""}, {"1", "Nowak", "Jan Paweł"}, {"1", "", ""}}
            << "Dodano: 1\nZaktualizowano: 0\nUsunięto: 1\nPominięto: 1\n\nBłędy:\n" + missing_names.arg(4)
            << QList<QStringList>{anna, {"3", "Nowak", "Jan Paweł"}};
        // Without errors the summary ends after the four counts, with no "Błędy" section.
        QTest::newRow("header only") << QList<QStringList>{} << "Dodano: 0\nZaktualizowano: 0\nUsunięto: 0\nPominięto: 0"
                                     << QList<QStringList>{jan, anna};
    }
    void decision_table() {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, summary);
        QFETCH(QList<QStringList>, records);
        TestEnv env;
        const QString db = env.path("baza.db");
        make_register(db);
        seed(db);
        // The whole text is compared, so the order of the messages and the line breaks are fixed
        // as well as the counts.
        QCOMPARE(import_rows(db, rows_of(rows)).text(), summary);
        QCOMPARE(names(db), records);
    }

    void number_texts_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        // The stored notation decides about the point: 12 stored as "12" stays "12", while "12.0"
        // or "1.2E+1" gives "12.0".
        QTest::newRow("whole") << 12.0 << "12" << "12";
        QTest::newRow("whole with point") << 12.0 << "12.0" << "12.0";
        QTest::newRow("exponent notation") << 12.0 << "1.2E+1" << "12.0";
        QTest::newRow("negative whole") << -5.0 << "-5" << "-5";
        QTest::newRow("fraction") << 12.5 << "12.5" << "12.5";
        // Values below 0.0001 and from 1e16 upwards use exponent form, with a sign and at least
        // two exponent digits; the rows that follow test both sides of each limit.
        QTest::newRow("small") << 1e-05 << "1e-05" << "1e-05";
        QTest::newRow("smallest fixed") << 0.0001 << "0.0001" << "0.0001";
        QTest::newRow("large") << 1e16 << "1E16" << "1e+16";
        QTest::newRow("just below 1e16") << 9999999999999998.0 << "9999999999999998.0" << "9999999999999998.0";
        QTest::newRow("zero with point") << 0.0 << "0.0" << "0.0";
        // The sum is not the double nearest to 0.3, so 17 significant digits are needed to read
        // the same value back.
        QTest::newRow("shortest round trip") << 0.1 + 0.2 << "0.30000000000000004" << "0.30000000000000004";
        QTest::newRow("big exponent") << 1.5e300 << "1.5E300" << "1.5e+300";
    }
    void number_texts() {
        QFETCH(double, value);
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QCOMPARE(import_field_text(Cell{CellNumber{value, stored}}), text);
    }

    void refused_dates_are_emptied_and_listed() {
        TestEnv env;
        const QString db = env.path("baza.db");
        make_register(db);
        seed(db);
        // A full row has 27 cells: the ID at index 0, then the fields. Here 3, 12, 15 and 21 are
        // the date columns and 26 is id_malzonka.
        QStringList with_id(27), without_id(27), no_names(27);
        with_id[0] = "1";
        with_id[1] = "Nowak";
        with_id[2] = "Jan";
        with_id[3] = "2024-2-30";
        with_id[12] = "2024-3-5";
        with_id[15] = "1.5.2001";
        with_id[21] = "2020-01-05";
        without_id[1] = "Nowa";
        without_id[2] = "Ola";
        without_id[21] = "x";
        no_names[12] = "bad";
        SheetRows rows = rows_of({with_id, without_id, no_names});
        // Index 0 is the header, so rows[1] is with_id; this replaces the well-formed "2024-3-5"
        // set above. A numeric cell is refused as a date, even though spreadsheets store dates as
        // numbers.
        rows[1][12] = CellNumber{45000, "45000"};  // a number in a date column
        const ImportSummary s = import_rows(db, rows);
        // Row errors come first and date errors after them, which puts row 4 ahead of rows 2 and
        // 3. A refused date does not stop its row: rows 2 and 3 are still updated and inserted.
        // Row 4 is skipped for its names, yet its date is checked and listed too.
        QCOMPARE(s.text(),
                 QStringLiteral("Dodano: 1\nZaktualizowano: 1\nUsunięto: 0\nPominięto: 1\n\nBłędy:\n") +
                     missing_names.arg(4) +
                     "\nWiersz 2, ID=1: niepoprawna data w kolumnie 'Data urodzenia' → pominięto"
                     "\nWiersz 2, ID=1: niepoprawna data w kolumnie 'Data chrztu' → pominięto"
                     "\nWiersz 2, ID=1: niepoprawna data w kolumnie 'Data bierzmowania' → pominięto"
                     "\nWiersz 3, ID=None: niepoprawna data w kolumnie 'Data ślubu' → pominięto"
                     "\nWiersz 4, ID=None: niepoprawna data w kolumnie 'Data chrztu' → pominięto");
        QCOMPARE(query(db, "SELECT data_urodzenia, data_chrztu, data_bierzmowania, data_slubu, id_malzonka FROM rekordy WHERE id=1"),
                 (QList<QStringList>{{"", "", "", "2020-01-05", ""}}));
    }

    void kept_as_written_without_trimming() {
        TestEnv env;
        const QString db = env.path("baza.db");
        make_register(db);
        seed(db);
        QStringList row(27);
        row[0] = "2";
        row[1] = " Kowalska ";
        row[2] = "Anna";
        // A date without leading zeros is accepted, and stored as typed rather than padded to
        // 1990-01-02.
        row[3] = "1990-1-2";
        row[26] = "0012";
        import_rows(db, rows_of({row}));
        // typeof shows what plain values would hide: "0012" is stored as the integer 12, and the
        // empty address as text, not NULL.
        QCOMPARE(query(db, "SELECT nazwisko, data_urodzenia, id_malzonka, typeof(id_malzonka), typeof(adres) FROM rekordy WHERE id=2"),
                 (QList<QStringList>{{" Kowalska ", "1990-1-2", "12", "integer", "text"}}));
    }

    void failed_row_is_skipped_and_the_rest_goes_in() {
        TestEnv env;
        const QString db = env.path("baza.db");
        make_register(db);
        seed(db);
        // ABORT undoes only the failing INSERT and leaves an open transaction usable, so the rows
        // after it can still be stored. Its message reappears in brackets in the summary.
        exec_sql(db, "CREATE TRIGGER no_bad BEFORE INSERT ON rekordy WHEN NEW.nazwisko = 'Zły' "
                     "BEGIN SELECT RAISE(ABORT, 'odrzucony wpis'); END");
        const ImportSummary s = import_rows(db, rows_of({{"", "Zły", "Jan", "2024-02-30"}, {"", "Dobry", "Jan"}, {"1", "Nowak", "Jerzy"}}));
        // The failed row counts as skipped, and its date complaint is still listed after the
        // import error.
        QCOMPARE(s.text(), QStringLiteral("Dodano: 1\nZaktualizowano: 1\nUsunięto: 0\nPominięto: 1\n\nBłędy:\n"
                                          "Wiersz 2: błąd importu (odrzucony wpis)\n"
                                          "Wiersz 2, ID=None: niepoprawna data w kolumnie 'Data urodzenia' → pominięto"));
        QCOMPARE(names(db), (QList<QStringList>{{"1", "Nowak", "Jerzy"}, {"2", "Kowalska", "Anna"}, {"3", "Dobry", "Jan"}}));
    }

    void command_reads_imports_reloads_and_summarises() {
        SignedInApp fx;
        seed(fx.db);
        App& app = fx.start();
        // The file starts with a UTF-8 byte order mark, and its header names fewer columns than
        // the record below has.
        QByteArray csv = "\xEF\xBB\xBFID,Nazwisko\r\n";
        // The address holds a comma, a line break and quotes, so the record survives only if
        // writer and reader agree on CSV quoting.
        append_csv_record(csv, {"", "Wiśniewska", "Zofia", "", "", "", "ul. Długa 1,\n\"Gdańsk\""});
        // This leaves a blank record at the end. It is reported as row 3 although the quoted line
        // break puts it further down in the file: rows are counted by record, not by line.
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
        // The two seeded records and the new one are in the model without the test asking for a
        // reload, so the command refreshes it itself.
        QCOMPARE(app.model->rowCount(), 3);
        QCOMPARE(app.model->cell(2, 6), QStringLiteral("ul. Długa 1,\n\"Gdańsk\""));

        fx.prompts.clear();
        fx.prompts.files.enqueue(QString());  // cancelled
        app.import_data("xlsx");
        QCOMPARE(fx.prompts.file_requests[0].filter, QStringLiteral("Pliki Excel (*.xlsx)"));
        QVERIFY(fx.prompts.messages.isEmpty());
    }

    void read_failure_changes_nothing() {
        SignedInApp fx;
        seed(fx.db);
        App& app = fx.start();
        // A3 cannot start a UTF-8 sequence, so the text fails to decode. The letter d is written
        // as \x64 because a plain d after \xF3 would be read as one more hex digit.
        write_file(fx.env.path("cp1250.csv"), "ID,Nazwisko,Imiona\r\n,\xA3\xF3\x64\x9F,Jan\r\n");
        write_file(fx.env.path("zly.xlsx"), "to nie jest skoroszyt");
        // The three files fail for different reasons: wrong encoding, not a workbook, and never
        // written at all.
        for (const auto& [file, format] : {std::pair{"cp1250.csv", "csv"}, std::pair{"zly.xlsx", "xlsx"},
                                           std::pair{"brak.csv", "csv"}}) {
            fx.prompts.clear();
            fx.prompts.files.enqueue(fx.env.path(file));
            app.import_data(format);
            QCOMPARE(fx.prompts.messages.size(), 1);
            QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
            QCOMPARE(fx.prompts.last().title, QStringLiteral("Błąd importu"));
            QVERIFY(fx.prompts.last().text.startsWith(QStringLiteral("Nie udało się odczytać pliku:\n")));
            // The fixed opening has 30 characters, so this demands that some reason follows it.
            QVERIFY(fx.prompts.last().text.size() > 32);
        }
        QCOMPARE(names(fx.db), (QList<QStringList>{{"1", "Nowak", "Jan"}, {"2", "Kowalska", "Anna"}}));
    }

    void unusable_database_gets_one_message() {
        TestEnv env;
        // Both rows would be importable, so a failure handled row by row would show up as more
        // than one message.
        write_file(env.path("dane.csv"), "ID\r\n,Nowak,Jan\r\n,Nowak,Ewa\r\n");
        ScriptedPrompts prompts;
        // A file without table rekordy: not created, one message.
        const QString other = env.path("inna.db");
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
        // The same App is pointed at a path with no file. SQLite creates missing files by default,
        // so the last check guards against a plain open.
        app.db_path = env.path("brak.db");
        prompts.files.enqueue(env.path("dane.csv"));
        app.import_data("csv");
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(prompts.last().title, QStringLiteral("Błąd bazy danych"));
        QVERIFY(!QFile::exists(app.db_path));
    }
};

// The class with Q_OBJECT lives in this .cpp file, so the generated moc code has to be included
// below it.
QTEST_MAIN(TestExchangeImport)
#include "test_exchange_import.moc"
