/*
 * Checks the register grid as a user meets it: SQL rows are filled into a source model, a filter
 * model decides which rows are shown, and the table view holds the selection and column widths.
 * Two row numberings meet here: source rows are positions in the whole register, filter rows count
 * the shown ones, and the fixture's helpers translate between them. Rows written by SQL after the
 * start appear in the grid only once load_data() is called. Two of the slots leave the window out
 * and drive RecordTableModel directly, to test the byte search behind the filter.
 */
#include "gui/app.h"
#include "support/gui/app_widgets.h"
#include "core/records/record_columns.h"
#include "gui/record_form.h"
#include "core/records/record_model.h"
#include "core/store/schema.h"
#include "support/gui/modal_driver.h"
#include "support/gui/scripted_prompts.h"
#include "support/gui/signed_in_app.h"
#include "support/core/test_env.h"

#include <QApplication>
#include <QHeaderView>
#include <QTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace mk;
using namespace mk::test;

namespace {

// The signed-in App on a register filled by `sql`, with views of its grid.
struct Grid : SignedInApp {
    // The rows go in before start(), so the first fill already holds them and a test can read
    // cells at once, without load_data().
    explicit Grid(const QString& sql = QString()) {
        if (!sql.isEmpty()) exec_sql(db, sql);
        start();
    }
    // Reads the source model, so the row number stays the same whatever the filter hides.
    QString cell(int row, int col) const { return ui::model(*app)->cell(row, col); }
    bool hidden(int source_row) const {
        // The filter model has no index for a row it rejects, so an invalid mapping means the row
        // is hidden.
        return !ui::filter_model(*app)->mapFromSource(ui::model(*app)->index(source_row, 0)).isValid();
    }
    void select(int source_row, int col) {
        const QModelIndex idx = ui::filter_model(*app)->mapFromSource(ui::model(*app)->index(source_row, col));
        // Select without a clearing flag adds to what is already selected. Tests that call this
        // twice depend on that, and on the order of the calls.
        ui::table(*app)->selectionModel()->select(idx, QItemSelectionModel::Select);
    }
    void select_hidden_row_too(int source_row) { select(source_row, 0); }
    void make_current(int source_row, int col) {
        const QModelIndex idx = ui::filter_model(*app)->mapFromSource(ui::model(*app)->index(source_row, col));
        // NoUpdate moves the current cell and leaves the selection alone, so a test can set the
        // two apart from each other.
        ui::table(*app)->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    }
    // The selected and the current cells as grid positions (row, column).
    QList<QPair<int, int>> selected_cells() const {
        QList<QPair<int, int>> cells;
        for (const QModelIndex& idx : ui::table(*app)->selectionModel()->selectedIndexes()) {
            const QModelIndex s = ui::filter_model(*app)->mapToSource(idx);
            cells << qMakePair(s.row(), s.column());
        }
        // The selection model lists indexes in the order its ranges were made. Sorting by row,
        // then column, lets tests compare against a fixed list.
        std::sort(cells.begin(), cells.end());
        return cells;
    }
    QPair<int, int> current_cell() const {
        const QModelIndex s = ui::filter_model(*app)->mapToSource(ui::table(*app)->selectionModel()->currentIndex());
        // A pair of -1 stands for no current cell, which is also the outcome when the filter hides
        // the row that was current.
        return s.isValid() ? qMakePair(s.row(), s.column()) : qMakePair(-1, -1);
    }
};

}  // namespace

// Qt Test runs each private slot that returns void and takes no arguments. A slot whose name ends
// in _data is not run as a test but supplies the rows for the slot it is named after.
class TestGrid : public QObject {
    Q_OBJECT
private slots:
    void empty_register_gives_headed_columns_and_no_rows() {
        Grid f;
        QCOMPARE(ui::model(*f.app)->rowCount(), 0);
        QCOMPARE(ui::model(*f.app)->columnCount(), 27);
        QStringList headers;
        for (int c = 0; c < 27; ++c)
            headers << ui::filter_model(*f.app)->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // The headers are read through the filter model, so this also shows that it passes them
        // on. The literals below pin three places independently of the shared list.
        QCOMPARE(headers, header_label_list());
        QCOMPARE(headers.first(), QStringLiteral("ID"));
        QCOMPARE(headers[10], QStringLiteral("Nazwisko panieńskie matki"));
        QCOMPARE(headers.last(), QStringLiteral("ID małżonka"));
    }

    void values_become_cell_texts() {
        Grid f("INSERT INTO rekordy (id, nazwisko, imiona, data_urodzenia, data_chrztu, id_malzonka) "
                  "VALUES (-3, 'Łęcka', 'Zofia', NULL, '', '007'),"
                  "(5, 'Nowak', 'Jan', '1990-01-02', NULL, 12.5),"
                  "(7, 'Kot', 'Ala', 'x', 'y', 'abc')");
        QCOMPARE(ui::model(*f.app)->rowCount(), 3);
        // NULL and empty text both show empty; leading zeros lost by integer affinity.
        QCOMPARE(ui::model(*f.app)->row_texts(0).mid(0, 4), (QStringList{"-3", "Łęcka", "Zofia", ""}));
        QCOMPARE(f.cell(0, 12), QString());
        QCOMPARE(f.cell(0, 6), QString());  // adres never written: NULL
        QCOMPARE(f.cell(0, 26), QStringLiteral("7"));
        QCOMPARE(f.cell(1, 3), QStringLiteral("1990-01-02"));
        // Integer affinity turns '007' into 7, but 12.5 would lose its fraction, so it stays a
        // real number, and 'abc' stays text. The grid has to show all three kinds.
        QCOMPARE(f.cell(1, 26), QStringLiteral("12.5"));
        QCOMPARE(f.cell(2, 26), QStringLiteral("abc"));
    }

    void older_register_shows_empty_spouse_column() {
        MK_FILE_REGISTER_ONLY("an older file register without id_malzonka");
        TestEnv env;
        ScriptedPrompts prompts;
        const QString db = env.path("stara.db");
        make_register_without_spouse_column(db);
        exec_sql(db, "INSERT INTO rekordy (nazwisko, imiona, duchowny_asystujacy) VALUES ('A', 'B', 'ks. C')");
        // The file and its row must exist before the App is built on it, because nothing here
        // reloads the grid afterwards.
        App app(admin(), db);
        app.init_ui();
        // The grid keeps its full 27 columns although the file has one fewer. Column 25 must still
        // show its own value, not one shifted by the gap, and column 26 is empty.
        QCOMPARE(ui::model(app)->columnCount(), 27);
        QCOMPARE(ui::model(app)->cell(0, 25), QStringLiteral("ks. C"));
        QCOMPARE(ui::model(app)->cell(0, 26), QString());
    }

    void filter_matches_any_cell_case_insensitively_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("kow") << "kow" << QList<int>{0, 1};
        QTest::newRow("polish capitals") << "łęc" << QList<int>{2};
        QTest::newRow("upper filter") << "ŁĘCKA" << QList<int>{2};
        // Row 2 matches through its ID 13, and row 3 through its spouse ID 3, not through its own
        // ID 14.
        QTest::newRow("digit hits id columns") << "3" << QList<int>{2, 3};
        QTest::newRow("two digits") << "14" << QList<int>{3};
        QTest::newRow("address column") << "mickiewicza" << QList<int>{1};
        QTest::newRow("no match") << "zzz" << QList<int>{};
        QTest::newRow("empty shows all") << "" << QList<int>{0, 1, 2, 3};
    }
    void filter_matches_any_cell_case_insensitively() {
        QFETCH(QString, filter);
        QFETCH(QList<int>, shown);
        Grid f("INSERT INTO rekordy (id, nazwisko, imiona, adres, id_malzonka) VALUES "
                  "(1, 'Kowalski', 'Jan', '', NULL),"
                  "(2, 'KOWALSKA', 'Anna', 'ul. Mickiewicza 1', NULL),"
                  "(13, 'ŁĘCKA', 'Zofia', '', NULL),"
                  "(14, 'Nowak', 'Piotr', '', 3)");
        // QLineEdit signals only a changed text, so setting an empty filter on an empty input
        // would do nothing. None of the inserted texts contains an x, so the empty case has to
        // bring all four rows back.
        ui::filter_input(*f.app)->setText("x");  // through the real signal
        ui::filter_input(*f.app)->setText(filter);
        QList<int> visible;
        for (int r = 0; r < 4; ++r)
            if (!f.hidden(r)) visible << r;
        QCOMPARE(visible, shown);
    }

    void filter_finds_a_text_at_every_offset() {
        // The search looks at sixteen bytes at a time: put the text at every
        // place against those blocks, next to near misses.
        for (const QString& needle : {QStringLiteral("łę"), QStringLiteral("kow"),
                                     QStringLiteral("parafia św. jana ch")}) {
            QString near_miss = needle;
            // The near miss shares the first letter and differs at the second, so a hit on the
            // first byte alone must not count.
            near_miss[1] = QLatin1Char('#');
            for (int offset = 0; offset < 40; ++offset) {
                const QString pad(offset, QLatin1Char('a'));
                RecordTableModel model;
                // At offset 9 with "kow", row 0 is nine a's and "k#w", row 1 is "zz" followed by a
                // cell of nine a's and "kowb", and row 2 is nine a's and "ko". Row 2 stops one
                // letter short, so a search running past the end of its text could report it
                // wrongly.
                model.set_rows({{pad + near_miss}, {QString(offset % 7, QLatin1Char('z')), pad + needle + "b"},
                                {pad + needle.left(needle.size() - 1)}});
                QCOMPARE(model.rows_matching(needle.toUtf8()), std::vector<int>{1});
            }
        }
    }

    void filter_does_not_join_neighbouring_cells() {
        Grid f("INSERT INTO rekordy (nazwisko, imiona) VALUES ('Nowak', 'Jan')");
        // The two cells would read "nowakjan" if they were searched as one run of text with
        // nothing between them.
        ui::filter_input(*f.app)->setText("nowakjan");
        QVERIFY(f.hidden(0));
        ui::filter_input(*f.app)->clear();
        QVERIFY(!f.hidden(0));
    }

    void vertical_header_keeps_positions_while_filtered() {
        Grid f("INSERT INTO rekordy (nazwisko, imiona) VALUES ('Nowak','a'),('Kot','b'),('Nowak','c')");
        ui::filter_input(*f.app)->setText("nowak");
        QCOMPARE(ui::filter_model(*f.app)->rowCount(), 2);
        // The second shown row is source row 2, so its header reads 3, not 2.
        QCOMPARE(ui::filter_model(*f.app)->headerData(1, Qt::Vertical, Qt::DisplayRole).toInt(), 3);
    }

    void snapshot_rules() {
        Grid f("INSERT INTO rekordy (id, nazwisko, imiona, id_malzonka) VALUES "
                  "(12, 'A', 'a', 5), (20, 'B', 'b', NULL), (30, 'C', 'c', NULL)");
        QVERIFY(ui::table(*f.app)->selected_snapshot().empty());
        // Row 1 is selected before row 0 on purpose: the snapshot follows the order of selection,
        // while selected_rows() comes back in ascending order.
        f.select(1, 3);
        f.select(0, 5);
        const RowSnapshot s = ui::table(*f.app)->selected_snapshot();
        QCOMPARE(*s.row, 1);  // the first-listed cell's row
        QCOMPARE(*s.id, 20);
        // The fields are the 27 columns without the ID, so the first one is the surname.
        QCOMPARE(s.fields->size(), 26);
        QCOMPARE(s.fields->first(), QStringLiteral("B"));
        QCOMPARE(f.app->selected_rows(), (QList<int>{0, 1}));
    }

    void snapshot_id_parsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("id");
        QTest::newRow("plain") << "12" << std::optional<qint64>(12);
        QTest::newRow("blanks") << "  12 " << std::optional<qint64>(12);
        QTest::newRow("sign") << "+7" << std::optional<qint64>(7);
        QTest::newRow("negative") << "-4" << std::optional<qint64>(-4);
        // The whole text has to be a number: "12a" gives no ID, not 12. Surrounding blanks and a
        // sign are accepted.
        QTest::newRow("letters") << "12a" << std::optional<qint64>();
        QTest::newRow("empty") << "" << std::optional<qint64>();
        QTest::newRow("decimal") << "1.5" << std::optional<qint64>();
    }
    void snapshot_id_parsing() {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, id);
        // A register made by another program may hold any text as an ID.
        Grid f;
        const QString db = f.env.path("obcy.db");
        QStringList columns = register_column_definitions();
        // A TEXT column keeps '+7' as typed. Integer affinity would store 7, and there would be
        // nothing left to parse.
        columns[0] = "id TEXT";
        make_foreign_register(db, columns);
        exec_sql(db, "INSERT INTO rekordy (id, nazwisko, imiona) VALUES ('" + text + "', 'A', 'a')");
        // The App started on its usual register; changing the path has no effect on the grid until
        // load_data() reads the other file.
        f.app->db_path = db;
        f.app->load_data();
        // A name cell is selected, not the ID cell, so the snapshot has to fetch the ID from the
        // row's first column.
        f.select(0, 1);
        QCOMPARE(ui::table(*f.app)->selected_snapshot().id, id);
    }

    void hidden_rows_never_count_as_selected() {
        Grid f("INSERT INTO rekordy (nazwisko, imiona) VALUES ('Nowak','a'),('Kot','b')");
        // Both rows are selected while shown; the filters below then hide first one of them and
        // then both.
        ui::table(*f.app)->selectAll();
        ui::filter_input(*f.app)->setText("kot");
        QCOMPARE(f.app->selected_rows(), (QList<int>{1}));
        QCOMPARE(*ui::table(*f.app)->selected_snapshot().row, 1);
        ui::filter_input(*f.app)->setText("zzz");
        QVERIFY(ui::table(*f.app)->selected_snapshot().empty());
        QVERIFY(f.app->selected_rows().isEmpty());
    }

    void edit_keeps_its_row_selected_for_the_next_command() {
        Grid f("INSERT INTO rekordy (id, nazwisko, imiona) VALUES (1, 'Nowak', 'Jan'), (2, 'Kot', 'Ala'), (3, 'Lis', 'Ewa')");
        f.select(1, 2);
        f.make_current(1, 2);
        ModalDriver dialogs;
        // The handler must be queued before edit_record() is called, since the results are checked
        // as soon as that call returns.
        dialogs.next<AddRecordForm>([](AddRecordForm& form) {
            form.nazwisko_input->setText(QStringLiteral("Kowalska-Nowak"));
            QTest::mouseClick(form.btn_save, Qt::LeftButton);
        });
        f.app->edit_record();
        QCOMPARE(f.cell(1, 1), QStringLiteral("Kowalska-Nowak"));  // refilled from the file
        const RowSnapshot s = ui::table(*f.app)->selected_snapshot();
        QCOMPARE(*s.row, 1);
        QCOMPARE(*s.id, 2);
        QCOMPARE(s.fields->first(), QStringLiteral("Kowalska-Nowak"));
        // The edit refills the grid, so the current cell has to be restored as well as the
        // selection.
        QCOMPARE(f.current_cell(), qMakePair(1, 2));
        QVERIFY(f.prompts.messages.isEmpty());
    }

    void refill_keeps_selection_by_position_and_drops_what_lies_past_the_end() {
        Grid f("INSERT INTO rekordy (nazwisko, imiona) VALUES ('A','a'),('B','b'),('C','c'),('D','d')");
        QItemSelectionModel* sel = ui::table(*f.app)->selectionModel();
        // No filter is set in this test, so filter rows and source rows have the same numbers.
        const auto idx = [&](int r, int c) { return ui::filter_model(*f.app)->index(r, c); };
        sel->select(QItemSelection(idx(0, 1), idx(0, 2)), QItemSelectionModel::Select);
        sel->select(QItemSelection(idx(2, 0), idx(3, 0)), QItemSelectionModel::Select);
        f.make_current(3, 0);
        // The new row lands behind the others, so the refill must neither select it nor move the
        // cells already selected.
        exec_sql(f.db, "INSERT INTO rekordy (nazwisko, imiona) VALUES ('E','e')");
        f.app->load_data();
        const QList<QPair<int, int>> all{{0, 1}, {0, 2}, {2, 0}, {3, 0}};
        QCOMPARE(f.selected_cells(), all);
        QCOMPARE(f.current_cell(), qMakePair(3, 0));

        // Three rows remain, so position 3 no longer exists: its selected cell is dropped and the
        // current cell, which was there too, becomes none. Row 2 is still within range and stays
        // selected.
        exec_sql(f.db, "DELETE FROM rekordy WHERE nazwisko IN ('D', 'E')");
        f.app->load_data();
        QCOMPARE(f.selected_cells(), (QList<QPair<int, int>>{{0, 1}, {0, 2}, {2, 0}}));
        QCOMPARE(f.current_cell(), qMakePair(-1, -1));
        QCOMPARE(f.app->selected_rows(), (QList<int>{0, 2}));
    }

    void filter_keeps_selection_of_hidden_rows_until_they_are_shown() {
        Grid f("INSERT INTO rekordy (nazwisko, imiona) VALUES ('Nowak','a'),('Kot','b'),('Nowak','c'),('Kot','d')");
        f.select(1, 3);
        f.select(0, 1);
        f.make_current(1, 3);
        ui::filter_input(*f.app)->setText("nowak");
        QCOMPARE(f.selected_cells(), (QList<QPair<int, int>>{{0, 1}}));
        // Row 1 was selected first, but it is hidden now, so the snapshot falls to row 0.
        QCOMPARE(*ui::table(*f.app)->selected_snapshot().row, 0);
        QCOMPARE(f.current_cell(), qMakePair(-1, -1));
        // Switching straight from one filter to another hides row 0 and brings back row 1, with
        // its selection and the current cell.
        ui::filter_input(*f.app)->setText("kot");
        QCOMPARE(f.selected_cells(), (QList<QPair<int, int>>{{1, 3}}));
        QCOMPARE(f.current_cell(), qMakePair(1, 3));
        ui::filter_input(*f.app)->clear();
        QCOMPARE(f.selected_cells(), (QList<QPair<int, int>>{{0, 1}, {1, 3}}));
        QCOMPARE(*ui::table(*f.app)->selected_snapshot().row, 1);  // still the first listed
        QCOMPARE(f.current_cell(), qMakePair(1, 3));

        // A block dragged over shown rows spans the hidden rows between them,
        // as in a widget grid; a plain click clears hidden cells too.
        ui::filter_input(*f.app)->setText("nowak");
        QItemSelectionModel* sel = ui::table(*f.app)->selectionModel();
        // Filter rows 0 and 1 are source rows 0 and 2. The block therefore takes in hidden row 1
        // between them, and clearing also removes the earlier selected cell (1, 3), although it
        // was hidden at that moment.
        sel->select(QItemSelection(ui::filter_model(*f.app)->index(0, 5), ui::filter_model(*f.app)->index(1, 5)),
                    QItemSelectionModel::ClearAndSelect);
        ui::filter_input(*f.app)->clear();
        QCOMPARE(f.selected_cells(), (QList<QPair<int, int>>{{0, 5}, {1, 5}, {2, 5}}));
    }

    void hidden_selected_row_is_neither_exported_nor_deleted() {
        Grid f("INSERT INTO rekordy (id, nazwisko, imiona) VALUES (1, 'Nowak','a'), (2, 'Kot','b'), (3, 'Nowak','c')");
        ui::table(*f.app)->selectAll();
        // Going through two filters hides every row once while it is selected: rows 0 and 2 under
        // "kot", then row 1 under "nowak". Rows 0 and 2 must come back selected.
        ui::filter_input(*f.app)->setText("kot");
        ui::filter_input(*f.app)->setText("nowak");
        const QString csv = f.env.path("wybrane.csv");
        f.prompts.files.enqueue(csv);
        f.app->export_data(QStringLiteral("csv"));
        const QList<QByteArray> lines = read_file(csv).split('\n');
        QCOMPARE(lines.size(), 4);  // header, two rows, nothing after the last line end
        QVERIFY(lines[1].startsWith("1,Nowak,a,") && lines[2].startsWith("3,Nowak,c,"));
        // The answer is queued before the command that asks for it. The question must count the
        // two shown rows, not all three selected ones.
        f.prompts.answers.enqueue(true);
        f.app->delete_record();
        QCOMPARE(f.prompts.last().text, QStringLiteral("Czy na pewno chcesz usunąć 2 rekord(y)?"));
        QCOMPARE(query(f.db, "SELECT id FROM rekordy"), (QList<QStringList>{{"2"}}));
        // The kept selection is clipped to the one row left, which the filter hides.
        QVERIFY(!f.app->has_selection());
        ui::filter_input(*f.app)->clear();
        // Selection goes by position: row 0 was selected before the delete, and the surviving
        // record with ID 2 now stands there.
        QCOMPARE(f.app->selected_rows(), (QList<int>{0}));
    }

    void edits_stay_until_next_fill_and_do_not_refilter() {
        Grid f("INSERT INTO rekordy (nazwisko, imiona) VALUES ('Nowak','Jan')");
        ui::filter_input(*f.app)->setText("nowak");
        ui::filter_model(*f.app)->setData(ui::filter_model(*f.app)->index(0, 1), "Kowalski", Qt::EditRole);
        QCOMPARE(f.cell(0, 1), QStringLiteral("Kowalski"));
        QVERIFY(!f.hidden(0));  // the filter is not evaluated on an edit
        // An edit in the grid changes only the model, so the file still holds the old name and the
        // next fill brings it back.
        QCOMPARE(query(f.db, "SELECT nazwisko FROM rekordy")[0][0], QStringLiteral("Nowak"));
        f.app->load_data();
        QCOMPARE(f.cell(0, 1), QStringLiteral("Nowak"));
        QVERIFY(!f.hidden(0));  // refill applies the current filter again
    }

    void fill_applies_current_filter() {
        Grid f("INSERT INTO rekordy (nazwisko, imiona) VALUES ('Nowak','Jan')");
        ui::filter_input(*f.app)->setText("nowak");
        exec_sql(f.db, "INSERT INTO rekordy (nazwisko, imiona) VALUES ('Kot','Ala')");
        f.app->load_data();
        QCOMPARE(ui::model(*f.app)->rowCount(), 2);
        QVERIFY(f.hidden(1));
    }

    // The width the view's own measuring gives a column: its header and the
    // rows it looks at (all of them in a small grid).
    static int own_fit(const App& app, int column) {
        // QTableView makes sizeHintForColumn() protected. The call through the base pointer is
        // allowed and still reaches the table's own version.
        const QAbstractItemView* view = ui::table(app);  // public there
        return std::max(view->sizeHintForColumn(column),
                        ui::table(app)->horizontalHeader()->sectionSizeHint(column));
    }

    void columns_fit_their_texts_exactly() {
        // More narrow texts longer in letters than the wide one: ranking by
        // length alone would miss it.
        QStringList values;
        for (int i = 0; i < 12; ++i) values << QStringLiteral("('iiiiiiiiiiiiiiiiiiii', 'Jan', NULL)");
        // The char(10) puts a line break into the address, so the fit is also checked on a text of
        // two lines.
        values << QStringLiteral("('WWWWWWWWWWWWWW', 'ŻANETA ŁUCJA ŚWIĘCKA', 'ul. Długa 1' || char(10) || 'Kraków')");
        Grid f("INSERT INTO rekordy (nazwisko, imiona, adres) VALUES " + values.join(','));
        f.app->show();
        // The view's size hint depends on the rows inside its viewport, so the window has to be up
        // before widths are compared.
        QVERIFY(QTest::qWaitForWindowExposed(f.app.get()));
        QHeaderView* header = ui::table(*f.app)->horizontalHeader();
        for (int c = 0; c < 27; ++c) {
            // In Interactive mode the header does not size itself and the user can drag it, so a
            // matching width must have been set by the program.
            QCOMPARE(header->sectionResizeMode(c), QHeaderView::Interactive);
            QCOMPARE(ui::table(*f.app)->columnWidth(c), own_fit(*f.app, c));
        }
    }

    void column_fits_a_text_far_below_the_view() {
        // The recursive query makes 50000 rows, and only the one with ID 40000 is wide, far
        // outside what the view measures for itself.
        Grid f("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
                  "INSERT INTO rekordy (id, nazwisko, imiona) SELECT i, CASE WHEN i = 40000 "
                  "THEN 'Konstantynopolitańczykowianeczka-Wielkopolska' ELSE 'Nowak' END, 'Jan' FROM n");
        f.app->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.app.get()));
        const int width = ui::table(*f.app)->columnWidth(1);
        // Hidden rows count: filtering leaves the widths alone.
        ui::filter_input(*f.app)->setText("konstantynopol");
        QCOMPARE(ui::filter_model(*f.app)->rowCount(), 1);
        QCOMPARE(ui::table(*f.app)->columnWidth(1), width);
        // The view's own measure is usable only now: the filter has left the wide text as the
        // single shown row. Before that it would have seen just the short names near the top.
        QCOMPARE(width, own_fit(*f.app, 1));
        ui::filter_input(*f.app)->clear();
        QCOMPARE(ui::table(*f.app)->columnWidth(1), width);
    }

    void edit_in_place_widens_its_column_and_user_widths_stay() {
        Grid f("INSERT INTO rekordy (nazwisko, imiona, adres) VALUES ('Nowak', 'Jan', 'ul. Polna 1')");
        f.app->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.app.get()));
        QTableView* table = ui::table(*f.app);
        const int address = table->columnWidth(6);
        ui::filter_model(*f.app)->setData(ui::filter_model(*f.app)->index(0, 6),
                                     QStringLiteral("ul. Księdza Józefa Tischnera 128, Wadowice"), Qt::EditRole);
        // The column must widen on the edit itself, without waiting for a refill.
        QVERIFY(table->columnWidth(6) > address);
        QCOMPARE(table->columnWidth(6), own_fit(*f.app, 6));

        // Dragged wider, a column keeps its width over a refill; dragged
        // narrower than its texts, the refill makes it fit again.
        const int names = table->columnWidth(2);
        table->horizontalHeader()->resizeSection(2, names + 150);
        f.app->load_data();
        QCOMPARE(table->columnWidth(2), names + 150);
        table->horizontalHeader()->resizeSection(2, 5);
        f.app->load_data();
        // The width returns to the fitted one, not to the earlier wide drag: once narrowed, the
        // column forgets the extra 150.
        QCOMPARE(table->columnWidth(2), names);
        // Unlike the dragged column, one that was widened by an edit shrinks back when the refill
        // removes the long text.
        QCOMPARE(table->columnWidth(6), address);  // the edit is gone with the refill
    }

    void filter_lower_cases_as_the_toolkit_does() {
        RecordTableModel model;
        std::vector<QStringList> rows;
        QList<char16_t> letters;
        // These are the code points that take two bytes in UTF-8, 1920 in all. Row i holds
        // letters[i], so U+0080 is in row 0, and the two rows added later get numbers 1920 and
        // 1921.
        for (char16_t cp = 0x80; cp < 0x800; ++cp) {
            letters << cp;
            rows.push_back({QStringLiteral("x") + QChar(cp) + QStringLiteral("Y")});
        }
        rows.push_back({QStringLiteral("Ⅻ wiek")});  // three bytes: the general path
        QString ascii;
        for (char c = 1; c < 127; ++c) ascii += QLatin1Char(c);
        // The second copy of the ASCII run starts at byte 126 + 5 + 2 = 133 of the cell, five past
        // a multiple of eight, so its letters fall differently against the eight-byte steps than
        // those of the first copy.
        rows.push_back({ascii + ascii.left(5) + QStringLiteral("Ż") + ascii});  // eight bytes at a time, and not
        model.set_rows(rows);
        // rows_matching() is handed a needle already lower-cased and in UTF-8; the stored texts
        // keep their capitals, and the model has to match them regardless.
        QCOMPARE(model.rows_matching((ascii.left(5) + QStringLiteral("Ż") + ascii).toLower().toUtf8()),
                 std::vector<int>{int(letters.size()) + 1});
        // The neighbours of 'A' and 'Z' stay as they are.
        QCOMPARE(model.rows_matching(QByteArrayLiteral("?@abcdefghijklmnopqrstuvwxyz[")),
                 std::vector<int>{int(letters.size()) + 1});
        for (int i = 0; i < letters.size(); ++i) {
            const QByteArray needle = (QStringLiteral("x") + QChar(letters[i]) + QStringLiteral("Y")).toLower().toUtf8();
            const std::vector<int> found = model.rows_matching(needle);
            // Other rows may match too, so only membership is checked: U+0100 and U+0101 share one
            // lower-case form, and the needle for either finds rows 128 and 129. A failure prints
            // the code point in hex.
            QVERIFY2(std::find(found.begin(), found.end(), i) != found.end(), qPrintable(QString::number(letters[i], 16)));
        }
        QCOMPARE(model.rows_matching(QStringLiteral("ⅻ").toUtf8()), std::vector<int>{int(letters.size())});
    }
};

// Supplies main() with an application object, which the widgets need. The include below it brings
// in the generated meta-object code, needed because the Q_OBJECT class is defined in a source
// file.
QTEST_MAIN(TestGrid)
#include "test_grid.moc"
