/*
 * Runs the export command through a signed-in app with scripted dialogs and checks what reaches
 * the disk and what the user is told. In the tests that go through the app, records are seeded
 * before it starts, the target name is queued before export_data asks for it, and the result is
 * read back from the test's own folder. CSV output is read as bytes, while workbooks are opened by
 * openpyxl in a Python process and come back as JSON. A few tests skip the app and call the record
 * and file writers directly, to check encoding, replacement of old files and file modes.
 */
#include "gui/app.h"
#include "core/store/server_copy.h"
#include "support/gui/app_widgets.h"
#include "core/exchange/csv.h"
#include "core/exchange/export.h"
#include "core/records/record_model.h"
#include "support/gui/signed_in_app.h"

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTest>

#include <sys/stat.h>

using namespace mk;
using namespace mk::test;

namespace {

// When /usr/bin/python3 exists PATH is not consulted, so openpyxl has to be installed for that
// interpreter; otherwise QProcess looks python3 up on PATH.
QString python() { return QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"); }

// What openpyxl sees in a workbook: sheet titles and, per row, each cell as
// [data type, value] with null for empty cells. openpyxl 3.0 leaves the
// OOXML _xHHHH_ escapes of control characters in place (a CR is stored as
// _x000D_, since XML would turn a raw CR into LF); they are undone here as
// LibreOffice and Excel do.
QJsonObject openpyxl_view(const QString& path) {
    // With -c, sys.argv[0] is "-c" and the workbook path is argv[1]. The substitution makes one
    // pass and undoes only control characters and the underscore: "_x005F_x0041_" becomes
    // "_x0041_", while a plain "_x0041_" stays, 0x41 being neither. json.dumps writes plain ASCII
    // by default, so the output does not depend on the locale of the child process.
    const char* script = R"(
import json, sys
from openpyxl import load_workbook
wb = load_workbook(sys.argv[1])
ws = wb.worksheets[0]
import re
def text(v):
    def one(m):
        code = int(m.group(1), 16)
        return chr(code) if code < 0x20 or code == 0x5F else m.group(0)
    return re.sub(r"_x([0-9A-Fa-f]{4})_", one, v) if isinstance(v, str) else v
rows = [[[c.data_type, text(c.value)] for c in row] for row in ws.iter_rows()]
print(json.dumps({"sheets": wb.sheetnames, "rows": rows}))
)";
    QProcess p;
    p.start(python(), {"-c", QString::fromUtf8(script), path});
    // waitForFinished also returns false when Python could not be started or needs more than 60
    // seconds. The Python traceback goes to the test log, and the empty object carries neither
    // sheets nor rows.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Three records, one with every awkward value the exchange must keep.
void seed(const QString& db) {
    // Record 1 has a comma, quotes, a CRLF inside a text and Polish letters; record 2 is NULL
    // beyond its names; record 3 has an unpadded date, a text that looks like an OOXML escape, a
    // bare LF and a fractional spouse ID. The line breaks are real characters in the SQL, since
    // C++ resolves the escapes first.
    exec_sql(db, "INSERT INTO rekordy (id, nazwisko, imiona, data_urodzenia, adres, wyznanie_matki, id_malzonka) VALUES "
                 "(1, 'Żółkiewski', 'Jan, Łukasz', '1990-05-17', 'ul. \"Długa\" 5\r\nGdańsk', 'rzymskokatolickie', 3),"
                 "(2, 'Kowalska', 'Anna', NULL, NULL, NULL, NULL),"
                 "(3, 'Nowak', 'Ewa', '2001-1-5', '_x0041_', 'x\ny', 1.5)");
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data fills the table for
// the slot named before the suffix. The class has no fields, so what a test needs it builds
// itself.
class TestExchangeExport : public QObject {
    Q_OBJECT
private slots:
    // Pins the dialect to the byte: records end in CRLF, a field is quoted when it holds a comma,
    // a quote or a line break, quotes inside are doubled, and line breaks inside a field keep
    // their form. NULL becomes an empty field.
    void csv_of_all_visible_rows_in_exact_dialect() {
        SignedInApp fx;
        seed(fx.db);
        App& app = fx.start();
        // The scripted dialog takes its answer from this queue, so the name must be there before
        // export_data runs.
        fx.prompts.files.enqueue(fx.env.path("wynik.csv"));
        app.export_data("csv");
        QCOMPARE(fx.prompts.file_requests.size(), 1);
        QCOMPARE(fx.prompts.file_requests[0].kind, QStringLiteral("save"));
        QCOMPARE(fx.prompts.file_requests[0].title, QStringLiteral("Zapisz plik"));
        QCOMPARE(fx.prompts.file_requests[0].directory, QString());
        QCOMPARE(fx.prompts.file_requests[0].filter, QStringLiteral("CSV Files (*.csv)"));
        // A successful export says nothing; any message here would be an error box.
        QVERIFY(fx.prompts.messages.isEmpty());
        // The labels are joined without quoting, which holds as long as no column label contains a
        // comma, a quote or a line break. Each record has 27 fields and so 26 separators, even
        // when the tail is empty.
        const QByteArray expected =
            header_label_list().join(',').toUtf8() + "\r\n" +
            QByteArray("1,Żółkiewski,\"Jan, Łukasz\",1990-05-17,,,\"ul. \"\"Długa\"\" 5\r\nGdańsk\",,,,,rzymskokatolickie,,,,,,,,,,,,,,,3\r\n"
                       "2,Kowalska,Anna,,,,,,,,,,,,,,,,,,,,,,,,\r\n"
                       "3,Nowak,Ewa,2001-1-5,,,_x0041_,,,,,\"x\ny\",,,,,,,,,,,,,,,1.5\r\n");
        QCOMPARE(read_file(fx.env.path("wynik.csv")), expected);
    }

    // Walks one app through the choice of rows: selected rows that are visible go out, and with
    // none of those the export takes whatever the filter lets through. The steps build on each
    // other, as the edit and the filter text carry over to the next export.
    void chosen_rows_follow_selection_then_filter() {
        SignedInApp fx;
        seed(fx.db);
        App& app = fx.start();
        // Collects the first field of each line that starts with a digit. That passes over the
        // header and the second half of records with a line break inside, which begin with
        // "Gdańsk" and "y" in the seeded data.
        auto ids_in = [&](const QString& name) {
            QStringList ids;
            const QList<QByteArray> lines = read_file(fx.env.path(name)).split('\n');
            for (const QByteArray& l : lines)
                if (!l.isEmpty() && l.at(0) >= '0' && l.at(0) <= '9') ids << QString::fromUtf8(l.left(l.indexOf(',')));
            return ids;
        };
        // The selection belongs to the filter model, so the indexes below are positions among
        // visible rows, not rows of the record model.
        auto* sel = ui::table(app)->selectionModel();
        // Three cells of row 3 selected first, one of row 1: grid order.
        for (int c : {1, 2, 5}) sel->select(ui::filter_model(app)->index(2, c), QItemSelectionModel::Select);
        sel->select(ui::filter_model(app)->index(0, 4), QItemSelectionModel::Select);
        fx.prompts.files.enqueue(fx.env.path("wybrane.csv"));
        app.export_data("csv");
        // Three selected cells in one row still give one record, and the order is that of the
        // grid, although row 3 was selected first.
        QCOMPARE(ids_in("wybrane.csv"), (QStringList{"1", "3"}));

        // A cell edited in place is exported as edited.
        ui::model(app)->setData(ui::model(app)->index(0, 1), "Zmieniony", Qt::EditRole);
        // The old selection must go first, or rows 1 and 3 would still count as chosen in the
        // exports below.
        sel->clearSelection();
        ui::filter_input(app)->setText("kowal");
        // Taken after the filter is set, so position 0 is Kowalska, the one record that matches
        // "kowal".
        sel->select(ui::filter_model(app)->index(0, 0), QItemSelectionModel::Select);
        ui::filter_input(app)->setText("żółk");  // the selected row is now hidden
        fx.prompts.files.enqueue(fx.env.path("widoczne.csv"));
        app.export_data("csv");
        QCOMPARE(ids_in("widoczne.csv"), QStringList());  // the edit no longer matches the filter

        // The filter works on the edited text and ignores case: "zmienio" finds "Zmieniony".
        // Kowalska stays hidden, so her earlier selection does not count.
        ui::filter_input(app)->setText("zmienio");
        fx.prompts.files.enqueue(fx.env.path("zmieniony.csv"));
        app.export_data("csv");
        QCOMPARE(ids_in("zmieniony.csv"), QStringList{"1"});
        QVERIFY(read_file(fx.env.path("zmieniony.csv")).contains("1,Zmieniony,"));

        ui::filter_input(app)->setText("nic takiego");
        fx.prompts.files.enqueue(fx.env.path("pusty.csv"));
        app.export_data("csv");
        // With no row visible the file still gets its header line, and the user sees no message.
        QCOMPARE(read_file(fx.env.path("pusty.csv")), header_label_list().join(',').toUtf8() + "\r\n");
        QCOMPARE(ui::filter_input(app)->text(), QStringLiteral("nic takiego"));
        QVERIFY(fx.prompts.messages.isEmpty());
    }

    // Compares the workbook cell by cell with the texts of the record model, using an independent
    // reader instead of the app's own import.
    void xlsx_as_openpyxl_reads_it() {
        SignedInApp fx;
        seed(fx.db);
        App& app = fx.start();
        fx.prompts.files.enqueue(fx.env.path("wynik.xlsx"));
        app.export_data("xlsx");
        QCOMPARE(fx.prompts.file_requests[0].filter, QStringLiteral("Excel Files (*.xlsx)"));
        QVERIFY(fx.prompts.messages.isEmpty());
        const QJsonObject view = openpyxl_view(fx.env.path("wynik.xlsx"));
        QCOMPARE(view["sheets"].toArray(), QJsonArray{"Metrykant"});
        const QJsonArray rows = view["rows"].toArray();
        // One header row and the three seeded records.
        QCOMPARE(rows.size(), 4);
        for (int r = 0; r < 4; ++r) {
            const QJsonArray cells = rows[r].toArray();
            QCOMPARE(cells.size(), 27);
            // Sheet row 0 holds the labels, so sheet row r belongs to model row r - 1. This works
            // because no filter or selection is set and the model's order is the export's order.
            const QStringList expected = r == 0 ? header_label_list() : ui::model(app)->row_texts(r - 1);
            for (int c = 0; c < 27; ++c) {
                const QJsonArray cell = cells[c].toArray();
                // An empty text must give a cell without a value, not a cell holding an empty
                // string.
                if (expected[c].isEmpty()) {
                    QVERIFY(cell[1].isNull());
                } else {
                    QCOMPARE(cell[0].toString(), QStringLiteral("s"));  // text, never a number or date
                    QCOMPARE(cell[1].toString(), expected[c]);
                }
            }
        }
        // The CR survives because it is written as an escape that openpyxl_view undoes; a raw CR
        // in the XML would come back as LF and leave two LFs here.
        QCOMPARE(rows[1].toArray()[6].toArray()[1].toString(), QStringLiteral("ul. \"Długa\" 5\r\nGdańsk"));
    }

    void round_trip_updates_every_row_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << "csv";
        QTest::newRow("xlsx") << "xlsx";
    }
    // Exports the register and imports the same file unchanged. All three IDs exist and have
    // names, so each row must count as an update and leave the same data behind.
    void round_trip_updates_every_row() {
        QFETCH(QString, format);
        SignedInApp fx;
        seed(fx.db);
        const auto before = query(fx.db, "SELECT * FROM rekordy ORDER BY id");
        App& app = fx.start();
        const QString file = fx.env.path("plik." + format);
        // The file name is queued twice, once for the save dialog and again below for the open
        // dialog.
        fx.prompts.files.enqueue(file);
        app.export_data(format);
        fx.prompts.files.enqueue(file);
        app.import_data(format);
        // The export is silent, so the one message is the import summary.
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().text, QStringLiteral("Dodano: 0\nZaktualizowano: 3\nUsunięto: 0\nPominięto: 0"));
        auto after = query(fx.db, "SELECT * FROM rekordy ORDER BY id");
        // Unset values come back as empty texts; everything else is unchanged.
        for (auto& row : after)
            for (auto& v : row) QVERIFY(v != "<NULL>");
        // The snapshot from before the export, with each "<NULL>" turned into an empty text, is
        // exactly what the register must hold now. It also shows that 2001-1-5 is not padded and
        // 1.5 is not rounded.
        auto expected = before;
        for (auto& row : expected)
            for (auto& v : row)
                if (v == "<NULL>") v.clear();
        QCOMPARE(after, expected);
    }

    // Texts that hold escape sequences as such come back unchanged, and a
    // spreadsheet program (openpyxl, with the unescaping that LibreOffice
    // and Excel do) shows them as written.
    void escape_lookalikes_survive_the_round_trip() {
        SignedInApp fx;
        // Four shapes: an escape at the end of a text, the escape of the underscore itself, two
        // escapes sharing an underscore, and a whole one followed by a broken one. Written without
        // protection, 'lit_x000D_' would be read as "lit" and a CR.
        exec_sql(fx.db, "INSERT INTO rekordy (id, nazwisko, imiona, adres, imie_ojca) VALUES "
                        "(1, 'lit_x000D_', '_x005F_', 'a_x000D_x000A_b', '_x0041__x00')");
        App& app = fx.start();
        const QString file = fx.env.path("plik.xlsx");
        fx.prompts.files.enqueue(file);
        app.export_data("xlsx");
        // Row 1 is the record below the header; cells 1, 2, 6 and 7 are the four columns filled
        // above.
        const QJsonArray cells = openpyxl_view(file)["rows"].toArray()[1].toArray();
        const QStringList written{"lit_x000D_", "_x005F_", "a_x000D_x000A_b", "_x0041__x00"};
        QCOMPARE((QStringList{cells[1].toArray()[1].toString(), cells[2].toArray()[1].toString(),
                              cells[6].toArray()[1].toString(), cells[7].toArray()[1].toString()}),
                 written);
        fx.prompts.files.enqueue(file);
        app.import_data("xlsx");
        QCOMPARE(fx.prompts.last().text, QStringLiteral("Dodano: 0\nZaktualizowano: 1\nUsunięto: 0\nPominięto: 0"));
        QCOMPARE(query(fx.db, "SELECT nazwisko, imiona, adres, imie_ojca FROM rekordy"), QList<QStringList>{written});
    }

    void unwritable_target_reports_and_leaves_no_file_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << "csv";
        QTest::newRow("xlsx") << "xlsx";
    }
    // A failed export must give one error box that names the target, and must change nothing on
    // disk.
    void unwritable_target_reports_and_leaves_no_file() {
        QFETCH(QString, format);
        SignedInApp fx;
        seed(fx.db);
        App& app = fx.start();
        // A folder that does not exist, and a name taken by a folder.
        QDir().mkpath(fx.env.path("zajete." + format));
        const QStringList targets{fx.env.path("brak/plik." + format), fx.env.path("zajete." + format)};
        for (const QString& target : targets) {
            // Cleared for each target, so that the count of one message below belongs to this
            // export alone.
            fx.prompts.clear();
            fx.prompts.files.enqueue(target);
            app.export_data(format);
            QCOMPARE(fx.prompts.messages.size(), 1);
            QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
            QCOMPARE(fx.prompts.last().title, QStringLiteral("Błąd eksportu"));
            // Only the opening with the path is fixed; the reason that follows may depend on the
            // system.
            QVERIFY(fx.prompts.last().text.startsWith("Nie udało się zapisać pliku:\n" + target));
        }
        // The export must not create the missing parent folder by itself.
        QVERIFY(!QFile::exists(fx.env.path("brak")));
        QVERIFY(QFileInfo(fx.env.path("zajete." + format)).isDir());
        // Nothing half-written stays beside it.
        const QStringList left = QDir(fx.env.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        // The folder holding the name is not listed, since the filter asks for files; a hit would
        // be a partly written file named after the target.
        for (const QString& name : left) QVERIFY2(!name.contains("zajete"), qPrintable(name));
    }

    // The register and its safety copies are never an export's target, by
    // whatever name the dialog gives them.
    void export_never_overwrites_the_register_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("refused");
        // Targets are relative to the test folder. The refused ones reach the register by its
        // name, by a detour or by a link, or lie in kopie, where even an unused name is refused.
        // The last row is the counterpart that must succeed: a new file right beside the register.
        for (const char* format : {"csv", "xlsx"}) {
            const QString f = QString::fromLatin1(format);
            QTest::addRow("%s: the register", format) << f << "baza.db" << true;
            QTest::addRow("%s: another spelling", format) << f << "kopie/../baza.db" << true;
            QTest::addRow("%s: a link to it", format) << f << "link.db" << true;
            QTest::addRow("%s: a safety copy", format) << f << "kopie/baza-2026-01-01-000000.db" << true;
            QTest::addRow("%s: a new file among the copies", format) << f << "kopie/eksport." + f << true;
            QTest::addRow("%s: beside the register", format) << f << "eksport." + f << false;
        }
    }
    void export_never_overwrites_the_register() {
        MK_FILE_REGISTER_ONLY("the register's file and the kopie beside it");
        QFETCH(QString, format);
        QFETCH(QString, target);
        QFETCH(bool, refused);
        SignedInApp fx;
        seed(fx.db);
        App& app = fx.start();
        // The folder must exist for "kopie/../baza.db" to resolve to the register at all.
        QDir().mkpath(fx.env.path("kopie"));
        QFile::copy(fx.db, fx.env.path("kopie/baza-2026-01-01-000000.db"));
        QVERIFY(QFile::link(fx.db, fx.env.path("link.db")));
        // Read after the app has started, so whatever the start itself writes is already part of
        // the snapshot.
        const QByteArray before = read_file(fx.db);
        const QByteArray copy_before = read_file(fx.env.path("kopie/baza-2026-01-01-000000.db"));
        fx.prompts.files.enqueue(fx.env.path(target));
        app.export_data(format);
        // Both files are compared in every case, also when the export is accepted.
        QCOMPARE(read_file(fx.db), before);
        QCOMPARE(read_file(fx.env.path("kopie/baza-2026-01-01-000000.db")), copy_before);
        if (refused) {
            QCOMPARE(fx.prompts.messages.size(), 1);
            QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
            QCOMPARE(fx.prompts.last().title, QStringLiteral("Błąd eksportu"));
            QCOMPARE(fx.prompts.last().text, QStringLiteral("Nie można zapisać eksportu w miejscu pliku bazy danych "
                                                            "ani jej kopii zapasowych."));
            QVERIFY(!QFile::exists(fx.env.path("kopie/eksport." + format)));
        } else {
            QVERIFY(fx.prompts.messages.isEmpty());
            QVERIFY(QFileInfo(fx.env.path(target)).size() > 0);
        }
    }

    // A server register's safety copies live in the per-user data folder:
    // an export is never written among them either.
    void export_never_overwrites_a_server_registers_copies() {
        if (!server_register_run()) QSKIP("server register only: the file's copies are checked above");
        SignedInApp fx;
        seed(fx.db);
        App& app = fx.start();
        const QString copies = server_safety_copy_folder();
        // Checked before anything is created: the folder must lie inside the test's own tree, or
        // the next steps would write into the real data folder of whoever runs the test.
        QVERIFY(copies.startsWith(fx.env.path()));
        QVERIFY(QDir().mkpath(copies));
        const QString copy = copies + "/127.0.0.1-baza-2026-01-01-000000.db";
        write_file(copy, "kopia");
        // One name is taken by a copy and one is new, so the refusal covers the whole folder, not
        // just existing files.
        for (const QString& target : {copy, copies + "/eksport.csv"}) {
            fx.prompts.clear();
            fx.prompts.files.enqueue(target);
            app.export_data("csv");
            QCOMPARE(fx.prompts.messages.size(), 1);
            QCOMPARE(fx.prompts.last().title, QStringLiteral("Błąd eksportu"));
            QCOMPARE(fx.prompts.last().text, QStringLiteral("Nie można zapisać eksportu w miejscu pliku bazy danych "
                                                            "ani jej kopii zapasowych."));
        }
        QCOMPARE(read_file(copy), QByteArray("kopia"));
        QVERIFY(!QFile::exists(copies + "/eksport.csv"));
    }

    // Stored bytes that are not valid UTF-8, or a leading byte order mark,
    // leave as the grid shows them (replaced, dropped), never as stored.
    void texts_leave_as_the_grid_shows_them() {
        TestEnv env;
        const QString db = env.path("baza.db");
        make_register(db);
        // CAST from a blob stores the bytes as text without checking them. X'C5C5' is two lead
        // bytes with nothing to follow, which the model shows as two U+FFFD; the second value
        // starts with a byte order mark and shows as plain "Anna".
        exec_sql(db, "INSERT INTO rekordy (id, nazwisko, imiona, adres) VALUES "
                     "(1, CAST(X'C5C5' AS TEXT), CAST(X'EFBBBF416E6E61' AS TEXT), CAST(X'C5812C78' AS TEXT))");
        RecordTableModel model;
        model.load(db);
        const QStringList shown = model.row_texts(0);
        QCOMPARE(shown.mid(1, 2), (QStringList{QString(2, QChar(0xFFFD)), "Anna"}));
        const ExportTable table = gather_export_table(model, {0});
        write_export_file(env.path("x.csv"), ExportFormat::csv, table);
        // Built with the same record writer as the export, so this checks which texts leave; the
        // dialect itself is pinned in the tests with literal bytes.
        QByteArray expected;
        append_csv_record(expected, header_label_list());
        append_csv_record(expected, shown);
        QCOMPARE(read_file(env.path("x.csv")), expected);
        write_export_file(env.path("x.xlsx"), ExportFormat::xlsx, table);
        const QJsonArray cells = openpyxl_view(env.path("x.xlsx"))["rows"].toArray()[1].toArray();
        for (int c : {1, 2, 6}) QCOMPARE(cells[c].toArray()[1].toString(), shown[c]);
    }

    // A field with a lone CR must be quoted, and the empty last field leaves a comma right before
    // the CRLF.
    void csv_fields_encode_as_utf8() {
        const QString lone = QString(QChar(0xD800)) + "x";
        const QStringList fields{"ąę€🙂", "a\"b", "Łódź, ul. 1", lone, "\r", ""};
        QByteArray out;
        append_csv_record(out, fields);
        // The x after \xBD ends the hex escape because it is no hex digit; a digit or a letter
        // from a to f in its place would be read as part of the escape.
        QCOMPARE(out, QByteArray("ąę€🙂,\"a\"\"b\",\"Łódź, ul. 1\",\xEF\xBF\xBDx,\"\r\",\r\n"));  // lone surrogate: U+FFFD
    }

    void existing_file_is_replaced() {
        TestEnv env;
        const QString db = env.path("baza.db");
        make_register(db);
        seed(db);
        const ExportTable t = export_table_of(header_label_list(), {QStringList(27, "a")});
        for (const auto format : {ExportFormat::csv, ExportFormat::xlsx}) {
            const QString path = env.path(format == ExportFormat::csv ? "x.csv" : "x.xlsx");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Much longer than the CSV that replaces it, so a write over the old bytes without
            // truncation would leave a tail of z's.
            f.write(QByteArray(100000, 'z'));
            f.close();
            write_export_file(path, format, t);
            QVERIFY(!read_file(path).contains("zzzz"));
        }
        // The name filter matches anywhere in a name, hidden files included, so a leftover
        // temporary file with .tmp in its name shows up here.
        QCOMPARE(QDir(env.path()).entryList(QDir::Files | QDir::Hidden).filter(".tmp").size(), 0);
    }

    // Exports hold the register's personal data: a new one is its owner's
    // only; a file the user already has keeps its mode.
    void file_modes_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("existing");  // mode of the file replaced; 0: none
        QTest::addColumn<int>("expected");
        for (const auto format : {ExportFormat::csv, ExportFormat::xlsx}) {
            const char* name = format == ExportFormat::csv ? "CSV" : "XLSX";
            // The format travels as an int, for which Qt has a ready column type, and is cast back
            // to ExportFormat in the test.
            QTest::addRow("%s, new file", name) << int(format) << 0 << 0600;
            QTest::addRow("%s, over a 0644 file", name) << int(format) << 0644 << 0644;
            QTest::addRow("%s, over a 0640 file", name) << int(format) << 0640 << 0640;
        }
    }
    void file_modes() {
        QFETCH(int, format);
        QFETCH(int, existing);
        QFETCH(int, expected);
        TestEnv env;
        const QString path = env.path("wynik");
        if (existing) {
            write_file(path, "old");
            // Set explicitly, because the mode a file gets on creation also depends on the umask.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existing)), 0);
        }
        // Under 022 a file created with the usual 0666 would end up as 0644, so the expected 0600
        // has to come from the export itself. The mask is process-wide and is put back right after
        // the write.
        const mode_t old_mask = ::umask(022);
        write_export_file(path, ExportFormat(format), export_table_of(header_label_list(), {QStringList(27, "a")}));
        ::umask(old_mask);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), expected);
    }
};

// Supplies main() and the application object the widgets need. The .moc include has to follow the
// class, as Q_OBJECT is used in a .cpp file.
QTEST_MAIN(TestExchangeExport)
#include "test_exchange_export.moc"
