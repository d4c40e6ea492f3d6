// The keyboard in the main window and the record form: Enter and Delete in
// the grid, Tab out of it, Escape in a form that holds typed input, and the
// added entry shown after the refill.
#include "gui/app.h"
#include "support/gui/app_widgets.h"
#include "gui/date_field.h"
#include "gui/record_form.h"
#include "support/core/test_env.h"
#include "support/gui/scripted_prompts.h"
#include "support/gui/signed_in_app.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace mk;
using namespace mk::test;

// The form test builds AddRecordForm on its own with scripted prompts; the grid tests start a
// whole App through SignedInApp and look the grid up by its object name "table". Every question is
// answered from the prompts object, so a test reads what was asked from its recorded messages.
class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    // What decides between asking and closing is whether the contents differ from those at
    // opening, not whether keys were pressed: "typed, then undone" expects no question. A
    // prefilled form counts as unchanged too, so a filled form left alone closes at once.
    void escape_asks_only_when_input_was_typed_data() {
        QTest::addColumn<bool>("filled");
        QTest::addColumn<QString>("typed");  // into Miejsce urodzenia; "" types nothing
        QTest::addColumn<bool>("typed_date");
        QTest::addColumn<bool>("back_to_opening");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");
        QTest::newRow("untouched") << false << "" << false << false << false << false << true;
        QTest::newRow("filled, untouched") << true << "" << false << false << false << false << true;
        QTest::newRow("typed, then undone") << true << "Krakow" << false << true << false << false << true;
        QTest::newRow("typed, Nie") << false << "Krakow" << false << false << false << true << false;
        QTest::newRow("typed, Tak") << true << "Krakow" << false << false << true << true << true;
        QTest::newRow("date typed, Nie") << false << "" << true << false << false << true << false;
    }
    void escape_asks_only_when_input_was_typed() {
        QFETCH(bool, filled);
        QFETCH(QString, typed);
        QFETCH(bool, typed_date);
        QFETCH(bool, back_to_opening);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, closed);
        TestEnv env;
        ScriptedPrompts prompts;
        // The answer is queued in every row, also where no question is expected; there it stays
        // unused and the check on the message count is what matters. True stands for Tak, as in
        // the row "typed, Tak", which closes the form.
        prompts.answers.enqueue(answer);
        QStringList record(record_field_count);
        record[0] = QStringLiteral("Nowak");
        record[1] = QStringLiteral("Jan");
        record[3] = QStringLiteral("Wadowice");
        AddRecordForm form(nullptr, filled ? std::optional<QStringList>(record) : std::nullopt);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Read from the form instead of being written out here, so that the same steps serve an
        // empty form and a prefilled one.
        const QString opening = form.miejsce_urodzenia_input->text();
        if (!typed.isEmpty()) QTest::keyClicks(form.miejsce_urodzenia_input, typed);
        // An unfinished date is typed on purpose: text that is not yet a valid date is still input
        // the user would lose.
        if (typed_date) QTest::keyClicks(form.data_chrztu_input->line_edit(), QStringLiteral("2001-0"));
        if (back_to_opening) form.miejsce_urodzenia_input->setText(opening);
        // Escape goes to a field that no row types into, so the question cannot depend on the
        // changed field being the one that gets the key.
        QTest::keyClick(form.nazwisko_input, Qt::Key_Escape);
        QCOMPARE(prompts.messages.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(prompts.last().kind, QStringLiteral("question"));
            QCOMPARE(prompts.last().text, QStringLiteral("Odrzucić wprowadzone zmiany?"));
        }
        QCOMPARE(!form.isVisible(), closed);
        if (closed) QCOMPARE(form.result(), int(QDialog::Rejected));
        // After "Nie" the form must still hold the typing. In the row "typed, Nie" that is the
        // opening text followed by "Krakow"; the date row types nothing here and is skipped.
        if (!closed && !typed.isEmpty()) QCOMPARE(form.miejsce_urodzenia_input->text(), opening + typed);
    }

    void grid_keys() {
        SignedInApp f;
        exec_sql(f.db, QStringLiteral("INSERT INTO rekordy (id, nazwisko, imiona) VALUES "
                                      "(1, 'Nowak', 'Jan'), (2, 'Kowalska', 'Anna'), (3, 'Wiśniewski', 'Piotr')"));
        App& app = f.start();
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        RecordTableView* grid = app.findChild<RecordTableView*>(QStringLiteral("table"));
        QVERIFY(grid);
        // QTableView uses Tab to move between cells by default; with that switched off, Tab can
        // leave the grid.
        QVERIFY(!grid->tabKeyNavigation());

        // Enter without a selection runs the edit command, which asks for one.
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(f.prompts.last().text, QStringLiteral("Wybierz rekord do edycji!"));

        // Delete runs the delete command with its question; "Nie" keeps the row.
        f.prompts.clear();
        // Row 1 becomes the selection, so the question below speaks of exactly 1 record. No answer
        // is queued for it, and the unchanged count of 3 rows shows that this works as "Nie".
        grid->selectionModel()->setCurrentIndex(grid->model()->index(1, 1), QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(grid, Qt::Key_Delete);
        QCOMPARE(f.prompts.last().kind, QStringLiteral("question"));
        QCOMPARE(f.prompts.last().text, QStringLiteral("Czy na pewno chcesz usunąć 1 rekord(y)?"));
        QCOMPARE(grid->source_model()->rowCount(), 3);

        // In an open cell editor Enter and Delete belong to the editor.
        f.prompts.clear();
        const QModelIndex cell = grid->model()->index(1, 2);
        grid->edit(cell);
        // indexWidget also returns the open editor of a cell, which gives the test the widget to
        // send keys to. Delete has to go first, because Return ends the editing.
        QWidget* editor = grid->indexWidget(cell);
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(f.prompts.messages.isEmpty());
        // The view lets go of a closed editor through the event loop, so the check is repeated
        // until it is gone instead of being made once.
        QTRY_VERIFY(!grid->indexWidget(cell));
    }

    void added_entry_is_selected_unless_the_filter_hides_it() {
        SignedInApp f;
        // The ids are inserted out of order, so a position in the grid cannot be mistaken for the
        // insertion order: id 9 goes in second but is found at row 2, the last one.
        exec_sql(f.db, QStringLiteral("INSERT INTO rekordy (id, nazwisko, imiona) VALUES (5, 'Nowak', 'Jan'), "
                                      "(9, 'Kowalska', 'Anna'), (7, 'Nowakowska', 'Ewa')"));
        App& app = f.start();
        RecordTableView* grid = app.findChild<RecordTableView*>(QStringLiteral("table"));
        // The grid holds the rows by id: 5, 7, 9.
        grid->show_record(9);
        QCOMPARE(grid->selected_rows(), QList<int>{2});
        QCOMPARE(grid->selected_snapshot().id, std::optional<qint64>(9));
        // The lower-case filter matches Nowak and Nowakowska and hides Kowalska, id 9. The
        // selection is then cleared, so that an empty result after show_record(9) means nothing
        // was selected, and id 7 is still found at row 1 of the filtered rows.
        ui::filter_input(app)->setText(QStringLiteral("nowak"));
        grid->clearSelection();
        grid->show_record(9);
        QVERIFY(grid->selected_rows().isEmpty());
        grid->show_record(7);
        QCOMPARE(grid->selected_rows(), QList<int>{1});
    }
};

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
