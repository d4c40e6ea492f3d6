/*
 * Drives the record form, and the window commands that add, edit, copy and delete register
 * entries, through simulated keys and clicks, then compares the grid, the stored rows and the
 * prompts with what is expected. A command opens the form modally and returns once it is closed,
 * so a test queues its form steps and its answers to questions before it calls the command. The
 * fixtures build a register, start an App on it and offer selection, in-place edits and direct
 * queries that go past the App. Grid and database are checked separately, because a typed cell
 * changes the grid without changing the stored row. Several tests change the register behind the
 * window's back, by a second App or by plain SQL, to see that a save or delete notices.
 */
#include "gui/app.h"
#include "support/gui/app_widgets.h"
#include "gui/date_field.h"
#include "core/records/record_columns.h"
#include "gui/record_form.h"
#include "core/records/record_store.h"
#include "core/store/schema.h"
#include "support/gui/modal_driver.h"
#include "support/gui/signed_in_app.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QRegularExpression>
#include <QFont>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace mk;
using namespace mk::test;

namespace {

using FormStep = std::function<void(AddRecordForm*)>;

// The record form's next showings get these steps, one each, in order;
// every step ends by pressing a button. Showings beyond them are cancelled
// and counted as unexpected.
struct RecordFormSteps : ModalDriver {
    // The step is captured by value: the list is often a temporary in the caller, while the
    // handlers run later, when a command shows the form.
    explicit RecordFormSteps(const QList<FormStep>& steps) {
        for (const FormStep& step : steps) next<AddRecordForm>([step](AddRecordForm& form) { step(&form); });
    }
    int form_showings() const { return shown(AddRecordForm::staticMetaObject); }
};

// Both helpers click the real button, so the form closes the way it does for a user and the
// command that opened it goes on from there.
void save(AddRecordForm* f) { QTest::mouseClick(f->btn_save, Qt::LeftButton); }
void cancel(AddRecordForm* f) { QTest::mouseClick(f->btn_cancel, Qt::LeftButton); }

// Types text key by key; letters outside ASCII go as key events with text.
void keys(QWidget* widget, const QString& text) {
    // The char overload of keyClick derives the key from an ASCII code, so other letters need
    // their own event that carries the text. In "Wiśniewska" the "ś" (U+015B, above 127) takes the
    // second branch and the other nine letters the first. The loop goes by UTF-16 unit, so a
    // character outside the basic plane would arrive as two events.
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Replaces the content by key events rather than by clear(), so the field sees an edit by the
// user. With an empty text it just empties the field.
void type_into(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    keys(field, text);
}


// The signed-in App on a register with three rows.
struct ThreeRecords : SignedInApp {
    // The rows go in before start(), because tests read the grid without loading it again. They
    // get the IDs 1 to 3 in this order. Each covers another case: ISO dates and a spouse, a
    // day-first date with an empty wedding date, and NULLs.
    ThreeRecords() {
        exec_sql(db,
                 "INSERT INTO rekordy (nazwisko, imiona, data_urodzenia, adres, data_slubu, id_malzonka) VALUES "
                 "('Kowalski', 'Jan', '1990-03-15', 'Kraków', '2015-06-20', 2),"
                 "('Kowalska', 'Anna', '15.03.1991', 'Kraków', '', 1),"
                 "('Nowak', 'Piotr', NULL, '', NULL, NULL)");
        start();
    }
    // Row and column count in the filter model, which is what the table shows. Tests use the same
    // numbers on ui::model, which fits as long as no filter or sorting moves rows. Column 0 is the
    // ID, 1 the surname, 2 the first names, 6 the address and 26 the spouse ID.
    QModelIndex index(int row, int column) const { return ui::filter_model(*app)->index(row, column); }
    // Replaces the earlier selection with single cells, not whole rows, so the commands have to
    // work out the rows themselves. The current index is left alone; a test that sends keys to the
    // table has to set it too.
    void select(const QList<QPair<int, int>>& cells) const {
        auto* selection = ui::table(*app)->selectionModel();
        selection->clearSelection();
        for (const auto& [r, c] : cells) selection->select(index(r, c), QItemSelectionModel::Select);
    }
    // Goes through the filter model as the cell editor does. The grid changes and the database
    // does not. The result of setData is dropped, so a test about a refused edit has to call
    // setData itself.
    void edit_cell(int row, int column, const QString& text) const {
        ui::filter_model(*app)->setData(index(row, column), text, Qt::EditRole);
    }
    // The column list is put into the SQL as it stands, so expressions such as length(adres) or
    // typeof(id_malzonka) work too. Rows come by ascending ID: first() is entry 1 and last() is
    // the newest one. NULL reads as "<NULL>", which keeps it apart from an empty text.
    QList<QStringList> rows(const char* columns = "id, nazwisko, imiona") const {
        return query(db, QStringLiteral("SELECT %1 FROM rekordy ORDER BY id").arg(QLatin1String(columns)));
    }
};

// The signed-in App on a register made by another program, whose id column
// holds text: IDs that are not whole numbers, or not digits only.
struct TextIds : ThreeRecords {
    // The base class has already started the App on its own three rows; this constructor builds a
    // second register and moves the App to it. There are five names, so at most five IDs can be
    // passed. Names follow the order of the IDs given here, while the grid sorts by ID as text:
    // with "", "12a", "-2" the entry "-2" is Nowak and stands in row 1.
    explicit TextIds(const QStringList& ids) {
        const QString other = env.path("obcy.db");
        QStringList columns = register_column_definitions();
        // The definition is replaced whole, so the column accepts texts such as '2x' that an
        // integer key would refuse.
        columns[0] = "id TEXT";
        make_foreign_register(other, columns);
        const QStringList names = {"Kowalski", "Kowalska", "Nowak", "Lis", "Kot"};
        for (int i = 0; i < ids.size(); ++i)
            exec_sql(other, QStringLiteral("INSERT INTO rekordy (id, nazwisko, imiona) VALUES ('%1', '%2', 'X')")
                                .arg(ids[i], names[i]));
        // The path has to change before the load, which reads from wherever db_path points.
        app->db_path = other;
        app->load_data();
    }
    // The inherited db still names the first register, which the App has left; checks on stored
    // rows have to ask this one.
    QString other() const { return app->db_path; }
};

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table for the slot of the same name, which then runs once for each row; QFETCH finds a
// column by the variable's name, so the two have to agree. Tests share nothing through this class:
// each builds its own form or fixture.
class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void form_layout() {
        AddRecordForm form(nullptr);
        QCOMPARE(form.windowTitle(), QStringLiteral("Dodaj rekord"));
        // Equal size, minimum and maximum mean the window cannot be resized, which is why the
        // fields sit in a scroll area.
        QCOMPARE(form.size(), QSize(800, 600));
        QCOMPARE(form.minimumSize(), QSize(800, 600));
        QCOMPARE(form.maximumSize(), QSize(800, 600));
        QVERIFY(form.scroll_area->widgetResizable());

        const QList<QGroupBox*> groups = {form.personal_group, form.chrzest_group, form.bierzmowanie_group,
                                          form.slub_group};
        QStringList titles;
        for (auto* g : groups) titles << g->title();
        QCOMPARE(titles, (QStringList{"Dane osobowe", "Chrzest", "Bierzmowanie", "Ślub"}));
        for (auto* g : groups) QCOMPARE(g->parentWidget(), form.scroll_area->widget());

        // group, row, column, label, field, span
        struct Cell { QGroupBox* group; int row, column; const char* label; QWidget* field; int span; };
        // A label sits in the column given and its field in the next one, so a row holds two
        // pairs, at columns 0 and 2. A span of 3 starting at column 1 covers columns 1 to 3 and
        // takes the rest of the row. The list is a sample of each group, not the full set of
        // fields.
        const QList<Cell> cells = {
            {form.personal_group, 0, 0, "Nazwisko*", form.nazwisko_input, 1},
            {form.personal_group, 0, 2, "Imiona*", form.imiona_input, 1},
            {form.personal_group, 1, 0, "Data urodzenia", form.data_urodzenia_input, 1},
            {form.personal_group, 4, 2, "Nazwisko panieńskie", form.nazwisko_panienskie_input, 1},
            {form.personal_group, 5, 0, "Wyznanie matki", form.wyznanie_matki_input, 1},
            {form.chrzest_group, 1, 0, "Rok i numer księgi chrztów", form.ksiega_chrztow_input, 3},
            {form.bierzmowanie_group, 1, 0, "Imię przyjęte podczas sakramentu", form.imie_przyjete_input, 3},
            {form.bierzmowanie_group, 2, 2, "Szafarz bierzmowania", form.szafarz_bierzmowania_input, 1},
            {form.bierzmowanie_group, 3, 0, "Numer w księdze bierzmowanych", form.ksiega_bierzmowania_input, 3},
            {form.slub_group, 1, 2, "Świadek ślubu 2", form.swiadek_slubu_2_input, 1},
            {form.slub_group, 2, 0, "Duchowny asystujący", form.duchowny_asystujacy_input, 3},
            {form.slub_group, 3, 0, "ID małżonka", form.id_malzonka_input, 1},
        };
        for (const Cell& c : cells) {
            auto* grid = qobject_cast<QGridLayout*>(c.group->layout());
            QVERIFY(grid);
            auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(c.row, c.column)->widget());
            QVERIFY(label);
            QCOMPARE(label->text(), QString::fromUtf8(c.label));
            // The buddy makes the label's shortcut and assistive tools lead to the field. The
            // accessible name is a separate property and is checked on its own below.
            QCOMPARE(label->buddy(), c.field);
            QCOMPARE(grid->itemAtPosition(c.row, c.column + 1)->widget(), c.field);
            int r, col, rs, cs;
            grid->getItemPosition(grid->indexOf(c.field), &r, &col, &rs, &cs);
            QCOMPARE(cs, c.span);
            QCOMPARE(c.field->accessibleName(), QString::fromUtf8(c.label));
        }
        // A date field is a composite. The line edit inside it takes the focus, so the name has to
        // be on that part as well as on the outer widget.
        QCOMPARE(form.data_urodzenia_input->line_edit()->accessibleName(), QStringLiteral("Data urodzenia"));

        // Every field has its column's name; a new form gives 21 empty texts
        // and no value for the dates and the spouse ID.
        const QList<QWidget*> fields = form.field_widgets();
        // Fields have no entry for the ID, so field i belongs to column i + 1: field 0 is nazwisko
        // in column 1, and field 25 is id_malzonka in column 26.
        for (int i = 0; i < record_field_count; ++i)
            QCOMPARE(fields[i]->objectName(), QString::fromLatin1(record_columns[size_t(i + 1)].name) + "_input");
        const auto values = form.get_data().values();
        for (int i = 0; i < record_field_count; ++i) {
            // These are the four dates and the spouse ID, one below their column numbers 3, 12,
            // 15, 21 and 26. They must come back without a value and not as an empty text, since
            // the one is stored as NULL and the other as ''.
            const bool no_value = i == 2 || i == 11 || i == 14 || i == 20 || i == 25;
            QCOMPARE(values[size_t(i)].has_value(), !no_value);
            if (!no_value) QCOMPARE(*values[size_t(i)], QString());
        }
        QVERIFY(form.data_chrztu_input->line_edit()->text().isEmpty());

        // Buttons sit at the right, "Zapisz" before "Anuluj".
        form.layout()->activate();
        // The form has not been shown, so these positions hold only because the layout was
        // activated by hand just before. The right edge of "Anuluj" has to lie in the last 100 of
        // the 800 pixels.
        QVERIFY(form.btn_cancel->geometry().right() > 700);
        QVERIFY(form.btn_save->geometry().right() < form.btn_cancel->geometry().left());
    }

    void focus_starts_at_surname_and_tab_follows_reading_order() {
        AddRecordForm form(nullptr);
        form.show();
        // Focus and Tab work only in the active window, so the test activates the form and waits
        // before it asks for the focus widget.
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(QApplication::focusWidget(), form.nazwisko_input);
        QList<QWidget*> expected;
        for (QWidget* field : form.field_widgets()) {
            // A date field is two stops for Tab, the text and then the calendar button; other
            // fields are one. After the two buttons the order wraps round to the surname, which is
            // why it is expected a second time at the end.
            if (auto* date = qobject_cast<DateField*>(field))
                expected << date->line_edit() << date->calendar_button();
            else
                expected << field;
        }
        expected << form.btn_save << form.btn_cancel << form.nazwisko_input;
        QList<QWidget*> seen{QApplication::focusWidget()};
        // The list starts with the widget focused now, so one Tab fewer than its length is needed.
        // Each key goes to whatever has the focus at that moment, so a wrong stop shows up in the
        // comparison together with where it led.
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << QApplication::focusWidget();
        }
        QCOMPARE(seen, expected);
    }

    void fill_and_read_back_data() {
        QFETCH(QString, birth);
        QFETCH(QVariant, expected);
        // The list holds field texts without the ID, so its indices are those of field_widgets():
        // 0 surname, 1 first names, 2 birth date, 5 address, 25 spouse ID.
        QStringList texts(record_field_count, QString());
        texts[0] = "  Kowalski ";
        // A no-break space and an ideographic space stand before the name and a tab after it. The
        // form has to trim these as it does plain blanks, and an address of blanks alone has to
        // come back empty.
        texts[1] = QString::fromUtf8("\u00a0\u3000Jan\t");
        texts[2] = birth;
        texts[5] = "   ";
        texts[25] = "12";
        AddRecordForm form(nullptr, texts);
        // The title depends on whether texts were passed: without them the same form says "Dodaj
        // rekord".
        QCOMPARE(form.windowTitle(), QStringLiteral("Edytuj rekord"));
        QCOMPARE(form.nazwisko_input->text(), texts[0]);  // filled unchanged
        const RecordData d = form.get_data();
        QCOMPARE(d.nazwisko, QStringLiteral("Kowalski"));
        QCOMPARE(d.imiona, QStringLiteral("Jan"));
        QCOMPARE(d.adres, QString());
        QCOMPARE(d.id_malzonka, std::optional<QString>("12"));
        // A null variant in the table stands for "no date". It covers two cases that differ below:
        // an empty text is simply no value, while "30.02.1990" is no value and also blocks saving.
        if (expected.isNull()) {
            // Text that is no date stays in the field, as it was stored, and
            // keeps the form from being saved until it is mended.
            QCOMPARE(d.data_urodzenia, std::optional<QString>());
            QCOMPARE(form.data_urodzenia_input->line_edit()->text(), birth);
            QCOMPARE(form.first_invalid_date() != nullptr, !birth.isEmpty());
        } else {
            QCOMPARE(d.data_urodzenia, std::optional<QString>(expected.toString()));
            QCOMPARE(form.data_urodzenia_input->line_edit()->text(), expected.toString());
        }
        // Blanks in the spouse ID count as no value, not as an empty text, so the column gets
        // NULL.
        form.id_malzonka_input->setText("  ");
        QCOMPARE(form.get_data().id_malzonka, std::optional<QString>());
    }
    void fill_and_read_back_data_data() {
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("iso") << "1990-03-15" << QVariant("1990-03-15");
        QTest::newRow("day first with dots") << "15.03.1990" << QVariant("1990-03-15");
        QTest::newRow("day first, one digit") << "5.3.1990" << QVariant("1990-03-05");
        QTest::newRow("dots, no such day") << "30.02.1990" << QVariant();
        QTest::newRow("empty") << "" << QVariant();
        QTest::newRow("no such day") << "1990-02-30" << QVariant();
        QTest::newRow("one-digit month and day, as imported") << "1990-3-5" << QVariant("1990-03-05");
        QTest::newRow("blank after") << "1990-03-15 " << QVariant("1990-03-15");
        QTest::newRow("words") << "wiosna 1990" << QVariant();
    }

    // Three texts are given for 26 fields. The ones beyond the end of the list act like an empty
    // field: an empty text for the birthplace and no value for the spouse ID.
    void short_record_leaves_later_fields_empty() {
        AddRecordForm form(nullptr, QStringList{"Nowak", "Jan", "2001-01-02"});
        const RecordData d = form.get_data();
        QCOMPARE(d.data_urodzenia, std::optional<QString>("2001-01-02"));
        QCOMPARE(d.miejsce_urodzenia, QString());
        QCOMPARE(d.id_malzonka, std::optional<QString>());
    }

    void date_field_can_be_typed_cleared_and_picked() {
        AddRecordForm form(nullptr, QStringList{"Nowak", "Jan", "2001-01-02"});
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        DateField* field = form.data_urodzenia_input;
        QLineEdit* edit = field->line_edit();

        // Emptied by the user: no value even though the row had a date.
        edit->setFocus();
        // With nothing to type, this selects the stored date and deletes it with Backspace.
        type_into(edit, "");
        QVERIFY(edit->text().isEmpty());
        QCOMPARE(form.get_data().data_urodzenia, std::optional<QString>());

        // Typed in the display format.
        keys(edit, "2020-02-29");
        QCOMPARE(form.get_data().data_urodzenia, std::optional<QString>("2020-02-29"));

        // Any text gets in and stays as typed, marked, when the field is
        // left: nothing typed is dropped unseen.
        QTest::keyClick(edit, Qt::Key_End);
        // Two Backspaces turn "2020-02-29" into "2020-02-", and the "x" then makes "2020-02-x".
        // The field must take the letter and must not refuse or mend it.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Backspace);
        keys(edit, "x");
        QCOMPARE(edit->text(), QStringLiteral("2020-02-x"));
        QVERIFY(field->has_invalid_text());
        QCOMPARE(form.first_invalid_date(), field);
        // Moving the focus away is what makes the field rewrite a readable date. This one is not
        // readable, so the text has to stay, letter for letter.
        form.miejsce_urodzenia_input->setFocus();
        QCOMPARE(edit->text(), QStringLiteral("2020-02-x"));
        // Day first with dots, as Polish offices write dates: understood and
        // shown in the display format once the field is left.
        edit->setFocus();
        type_into(edit, "19.4.1998");
        // The typed text is already understood while the field has the focus: the value is
        // 1998-04-19 although the field still shows what was typed. Only leaving it changes the
        // text.
        QVERIFY(!field->has_invalid_text());
        QCOMPARE(form.get_data().data_urodzenia, std::optional<QString>("1998-04-19"));
        form.miejsce_urodzenia_input->setFocus();
        QCOMPARE(edit->text(), QStringLiteral("1998-04-19"));
        QCOMPARE(form.first_invalid_date(), nullptr);
        // The focus is on another field by now; the key events go straight to this widget. They
        // put a date in so that clear() has something to remove.
        type_into(edit, "2020-02-29");

        // The clear button of the line edit empties it too.
        edit->clear();
        QVERIFY(field->is_empty());

        // Text set directly, as assistive tools do, counts like typing.
        edit->setText(QStringLiteral("1999-12-31"));
        QCOMPARE(form.get_data().data_urodzenia, std::optional<QString>("1999-12-31"));
        edit->clear();

        // The pop-up offers today for an empty field, the date otherwise.
        QTest::mouseClick(field->calendar_button(), Qt::LeftButton);
        // The pop-up may not be there yet right after the click, so the check is repeated until it
        // is created and visible.
        QTRY_VERIFY(field->popup() && field->popup()->isVisible());
        QCOMPARE(field->calendar()->selectedDate(), QDate::currentDate());
        // The signal is emitted in place of a click on a day, which saves looking up where that
        // day is drawn. Picking has to close the pop-up at once and write the date in the display
        // format.
        emit field->calendar()->clicked(QDate(1999, 12, 31));
        QVERIFY(!field->popup()->isVisible());
        QCOMPARE(edit->text(), QStringLiteral("1999-12-31"));
        field->open_calendar();
        QCOMPARE(field->calendar()->selectedDate(), QDate(1999, 12, 31));
        field->popup()->hide();
    }

    void add_with_only_names_stores_empty_texts_and_nulls() {
        ThreeRecords fx;
        // Blanks round the surname are typed on purpose; the stored name must be without them.
        RecordFormSteps script({[](AddRecordForm* f) {
            keys(f->nazwisko_input, " Wiśniewska ");
            keys(f->imiona_input, "Zofia");
            save(f);
        }});
        fx.app->add_record();
        QCOMPARE(script.titles, QStringList{"Dodaj rekord"});
        QVERIFY(fx.prompts.messages.isEmpty());
        // Entries 1 to 3 exist, so the new one gets the ID 4.
        const auto row = query(fx.db, "SELECT * FROM rekordy WHERE id = 4");
        QCOMPARE(row.size(), 1);
        for (int c = 0; c < record_column_count; ++c) {
            QString expected = "";
            if (c == 0) expected = "4";
            if (c == 1) expected = QString::fromUtf8("Wiśniewska");
            if (c == 2) expected = "Zofia";
            // The four dates and the spouse ID are stored as NULL when left empty; the other
            // columns that were not filled in get an empty text.
            if (c == 3 || c == 12 || c == 15 || c == 21 || c == 26) expected = "<NULL>";
            QCOMPARE(row[0][c], expected);
        }
        QCOMPARE(ui::model(*fx.app)->rowCount(), 4);  // grid refilled
    }

    void blank_names_are_refused_and_the_form_returns() {
        ThreeRecords fx;
        QStringList seen;
        // Three showings are expected from one command: a surname of blanks is refused, an empty
        // one is refused too, and the third showing is cancelled. A fourth would be counted as
        // unexpected.
        RecordFormSteps script({
            [](AddRecordForm* f) {
                keys(f->nazwisko_input, "   ");
                keys(f->imiona_input, "Jan");
                keys(f->adres_input, "Kraków");
                keys(f->data_chrztu_input->line_edit(), "2000-05-01");
                save(f);
            },
            [&](AddRecordForm* f) {
                // The form has to come back as it was typed: the three blanks are still there, not
                // trimmed, and so are the fields that were right.
                seen << f->nazwisko_input->text() << f->imiona_input->text() << f->adres_input->text()
                     << f->data_chrztu_input->line_edit()->text();
                f->nazwisko_input->clear();
                save(f);  // still refused
            },
            cancel,
        });
        fx.app->add_record();
        QCOMPARE(script.form_showings(), 3);
        QCOMPARE(script.unexpected, 0);
        QCOMPARE(seen, (QStringList{"   ", "Jan", "Kraków", "2000-05-01"}));
        QCOMPARE(fx.prompts.messages.size(), 2);
        for (const auto& m : fx.prompts.messages) {
            QCOMPARE(m.kind, QStringLiteral("warning"));
            QCOMPARE(m.title, QStringLiteral("Błąd"));
            QCOMPARE(m.text, QStringLiteral("Nazwisko i imiona są obowiązkowe!"));
        }
        QCOMPARE(query(fx.db, "SELECT count(*) FROM rekordy")[0][0], QStringLiteral("3"));
    }

    void commands_without_selection_or_valid_id_warn() {
        MK_FILE_REGISTER_ONLY("a register made by another program, with text ids");
        TextIds fx({"", "12a", "-2"});
        // No steps are queued, since each of these commands has to stop with a warning before it
        // opens the form.
        RecordFormSteps script({});
        ui::table(*fx.app)->selectionModel()->clearSelection();
        fx.app->edit_record();
        fx.app->copy_record();
        fx.app->delete_record();
        fx.select({{0, 1}});  // ORDER BY id: "", "-2", "12a"
        fx.app->edit_record();
        // Row 2 is "12a" and row 0 the empty ID; neither consists of digits only, so editing
        // either is refused with the same text.
        fx.select({{2, 1}});
        fx.app->edit_record();
        // Rows 0 and 1 are "" and "-2". When no selected row has a usable ID, deleting warns and
        // does not ask for confirmation; a sign in front counts as not usable.
        fx.select({{0, 3}, {1, 3}});
        fx.app->delete_record();
        QStringList texts;
        for (const auto& m : fx.prompts.messages) {
            QCOMPARE(m.kind, QStringLiteral("warning"));
            QCOMPARE(m.title, QStringLiteral("Błąd"));
            texts << m.text;
        }
        // The texts stand in the order of the six commands above: three without a selection, two
        // edits, one delete.
        QCOMPARE(texts, (QStringList{"Wybierz rekord do edycji!", "Wybierz rekord do skopiowania!",
                                     "Wybierz rekord(y) do usunięcia!", "Wybrany rekord nie ma poprawnego ID.",
                                     "Wybrany rekord nie ma poprawnego ID.",
                                     "Zaznaczone rekordy nie mają poprawnych ID."}));
        QCOMPARE(script.form_showings(), 0);
        QCOMPARE(query(fx.other(), "SELECT count(*) FROM rekordy")[0][0], QStringLiteral("3"));
    }

    void edit_uses_grid_texts_and_the_snapshot_id() {
        ThreeRecords fx;
        // One selected cell in any column stands for its row; row 1 is the entry with ID 2.
        fx.select({{1, 5}});
        fx.edit_cell(1, 1, "Kowalska-Nowak");  // typed into the grid, not saved
        QStringList seen;
        RecordFormSteps script({[&](AddRecordForm* f) {
            // The form is filled from the grid, so the surname typed there and not yet saved shows
            // up here and is stored with the rest.
            seen << f->nazwisko_input->text() << f->adres_input->text() << f->id_malzonka_input->text()
                 << f->data_urodzenia_input->line_edit()->text();
            save(f);
        }});
        fx.app->edit_record();
        QCOMPARE(script.titles, QStringList{"Edytuj rekord"});
        // The birth date stored day first with dots is read and saved as yyyy-MM-dd.
        QCOMPARE(seen, (QStringList{"Kowalska-Nowak", "Kraków", "1", "1991-03-15"}));
        // The texts of the form have to arrive with the right types: the spouse "1" is stored as
        // an integer, and the empty wedding date of entry 2 turns into NULL because a date field
        // without text has no value. Entries 1 and 3 show that no other row was touched.
        QCOMPARE(fx.rows("id, nazwisko, data_urodzenia, data_slubu, id_malzonka, typeof(id_malzonka)"),
                 (QList<QStringList>{{"1", "Kowalski", "1990-03-15", "2015-06-20", "2", "integer"},
                                     {"2", "Kowalska-Nowak", "1991-03-15", "<NULL>", "1", "integer"},
                                     {"3", "Nowak", "<NULL>", "<NULL>", "<NULL>", "null"}}));
        QVERIFY(fx.prompts.messages.isEmpty());
        QCOMPARE(ui::model(*fx.app)->cell(1, 1), QStringLiteral("Kowalska-Nowak"));
    }

    void copy_keeps_spouse_and_gets_a_new_id() {
        ThreeRecords fx;
        // Entry 1 already has its dates in the display format, so the copy can be compared column
        // by column. Entry 2 would differ, as its "15.03.1991" is saved as "1991-03-15".
        fx.select({{0, 2}});
        RecordFormSteps script({save});
        fx.app->copy_record();
        QCOMPARE(script.titles, QStringList{"Edytuj rekord"});
        const char* cols = "id, nazwisko, imiona, data_urodzenia, adres, data_slubu, id_malzonka";
        // mid(1) leaves out the ID, the one value in which the original and the copy have to
        // differ.
        QCOMPARE(fx.rows(cols).first().mid(1), fx.rows(cols).last().mid(1));
        QCOMPARE(fx.rows(cols).last().first(), QStringLiteral("4"));
        QCOMPARE(fx.rows(cols).last().last(), QStringLiteral("2"));
        QCOMPARE(ui::model(*fx.app)->rowCount(), 4);
    }

    void copy_needs_no_valid_id() {
        MK_FILE_REGISTER_ONLY("a register made by another program, with text ids");
        TextIds fx({"abc"});
        fx.select({{0, 2}});
        RecordFormSteps script({save});
        fx.app->copy_record();
        // IS NOT also finds a row whose ID is NULL, which <> would pass over; in a text column a
        // new entry need not get a number.
        QCOMPARE(query(fx.other(), "SELECT nazwisko FROM rekordy WHERE id IS NOT 'abc'"),
                 (QList<QStringList>{{"Kowalski"}}));
    }

    void delete_counts_rows_with_digit_ids() {
        QFETCH(bool, answer);
        MK_FILE_REGISTER_ONLY("a register made by another program, with text ids");
        TextIds fx({"1", "2x", "3"});
        // The question comes up inside delete_record(), so its answer has to be waiting before the
        // call.
        fx.prompts.answers.enqueue(answer);
        // The cells lie in three rows with the IDs "1", "2x" and "3". "2x" is not digits only and
        // drops out, so the question speaks of 2 entries, and "2x" is the one left after "Tak".
        fx.select({{0, 1}, {0, 4}, {1, 2}, {2, 7}});  // two cells of row 0 count once
        fx.app->delete_record();
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("question"));
        QCOMPARE(fx.prompts.last().title, QStringLiteral("Potwierdzenie"));
        QCOMPARE(fx.prompts.last().text, QStringLiteral("Czy na pewno chcesz usunąć 2 rekord(y)?"));
        const auto left = query(fx.other(), "SELECT id, nazwisko FROM rekordy ORDER BY id");
        if (answer) {
            QCOMPARE(left, (QList<QStringList>{{"2x", "Kowalska"}}));
            QCOMPARE(ui::model(*fx.app)->rowCount(), 1);
        } else {
            QCOMPARE(left.size(), 3);
            QCOMPARE(ui::model(*fx.app)->rowCount(), 3);
        }
    }
    void delete_counts_rows_with_digit_ids_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("Tak") << true;
        QTest::newRow("Nie") << false;
    }

    void failed_write_reports_and_keeps_the_input() {
        QFETCH(QString, damage);
        QFETCH(QString, expected);
        QFETCH(QString, server_expected);
        // The App has loaded its three rows before the damage is done, so the failure hits the
        // write and not the first fill.
        ThreeRecords fx;
        if (damage == "readonly") make_register_read_only(fx.db);
        else exec_sql(fx.db, "DROP TABLE rekordy");
        // Taken after the damage, so that the comparison at the end shows just what the failed
        // write did.
        const QByteArray before = register_state(fx.db);
        QStringList seen;
        RecordFormSteps script({
            [](AddRecordForm* f) {
                keys(f->nazwisko_input, "Zielińska");
                keys(f->imiona_input, "Ewa");
                keys(f->data_slubu_input->line_edit(), "2010-10-10");
                save(f);
            },
            [&](AddRecordForm* f) {
                // A failed write has to bring the form back with its texts, or the user would have
                // to type the entry again. Cancelling here ends the command without a second
                // attempt.
                seen << f->nazwisko_input->text() << f->imiona_input->text()
                     << f->data_slubu_input->line_edit()->text();
                cancel(f);
            },
        });
        fx.app->add_record();
        QCOMPARE(seen, (QStringList{"Zielińska", "Ewa", "2010-10-10"}));
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        QCOMPARE(fx.prompts.last().title, QStringLiteral("Błąd bazy danych"));
        const bool server = server_register_run();
        // The same failure is worded differently for a file and for a server register. Just the
        // beginning is compared, as more text follows it.
        QVERIFY2(fx.prompts.last().text.startsWith(server ? server_expected : expected), qPrintable(fx.prompts.last().text));
        QVERIFY(fx.prompts.last().text.contains(server ? QStringLiteral("\nRejestr na serwerze nie został zmieniony.\n")
                                                       : QStringLiteral("\nPlik bazy danych nie został zmieniony.\n")));
        QCOMPARE(register_state(fx.db), before);
    }
    void failed_write_reports_and_keeps_the_input_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("server_expected");
        QTest::newRow("read-only") << "readonly" << "Baza danych jest tylko do odczytu"
                                   << "Rejestr na serwerze jest tylko do odczytu.";
        QTest::newRow("table gone") << "drop" << "Plik bazy danych nie zawiera tabeli 'rekordy'."
                                    << "Baza danych na serwerze nie istnieje albo nie zawiera rejestru";
    }

    // A slip of the keyboard on the ID cell (Left, "1", Enter) once made the
    // next "Edytuj rekord" overwrite entry 1 with entry 2's data.
    void id_cell_cannot_be_edited_in_place() {
        ThreeRecords fx;
        fx.app->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.app.get()));
        QTableView* table = ui::table(*fx.app);
        table->setFocus();
        fx.select({{1, 1}});
        // Selecting a cell does not make it current, and the arrow key moves from the current
        // cell. Without this, Left would not start at the surname of entry 2.
        table->selectionModel()->setCurrentIndex(fx.index(1, 1), QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(table, Qt::Key_Left);
        QCOMPARE(table->currentIndex().column(), 0);
        // On an editable cell this key would open the editor and replace the ID with "1".
        QTest::keyClick(table, Qt::Key_1);
        {
            // Enter on the row runs "Edytuj rekord"; its form saves entry 2.
            RecordFormSteps script({save});
            // The key goes to whatever has the focus, as it would for a user. Had an editor
            // opened, Enter would land in it and the form would not show, which the count below
            // would tell.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(script.form_showings(), 1);
        }
        // F2 is the other key that opens a cell editor, so the ID has to survive this as well.
        QTest::keyClick(table, Qt::Key_F2);
        QCOMPARE(ui::model(*fx.app)->cell(1, 0), QStringLiteral("2"));
        // The model has to refuse the write by itself, for callers that do not come through the
        // editor, and the flags have to say so too. The cell beside it stays editable.
        QVERIFY(!ui::filter_model(*fx.app)->setData(fx.index(1, 0), "1", Qt::EditRole));
        QVERIFY(!(fx.index(1, 0).flags() & Qt::ItemIsEditable));
        QVERIFY(fx.index(1, 1).flags() & Qt::ItemIsEditable);
        QCOMPARE(fx.rows(), (QList<QStringList>{{"1", "Kowalski", "Jan"}, {"2", "Kowalska", "Anna"},
                                                {"3", "Nowak", "Piotr"}}));
    }

    void in_place_edit_is_shown_as_unsaved() {
        QFETCH(QString, typed);
        QFETCH(bool, unsaved);
        ThreeRecords fx;
        ui::table(*fx.app)->setFocus();
        fx.edit_cell(0, 1, typed);
        const QModelIndex edited = fx.index(0, 1);
        // A cell without a font of its own gives an invalid variant, which turns into a default,
        // upright font. That way one line covers both the marked and the unmarked case.
        QCOMPARE(edited.data(Qt::FontRole).value<QFont>().italic(), unsaved);
        QCOMPARE(edited.data(Qt::ToolTipRole).toString(),
                 unsaved ? QStringLiteral("Zmiana niezapisana w bazie danych") : QString());
        // Nothing else changes: other cells, and the text every reader sees.
        QVERIFY(!fx.index(0, 2).data(Qt::FontRole).value<QFont>().italic());
        QVERIFY(fx.index(1, 1).data(Qt::ToolTipRole).isNull());
        // The mark is in the font and the tooltip alone; the text itself stays as typed, with
        // nothing added to it.
        QCOMPARE(ui::model(*fx.app)->cell(0, 1), typed);
        QCOMPARE(fx.rows().first(), (QStringList{"1", "Kowalski", "Jan"}));
        fx.app->load_data();  // the fill brings the stored text back, upright
        QVERIFY(!fx.index(0, 1).data(Qt::FontRole).value<QFont>().italic());
        QVERIFY(fx.index(0, 1).data(Qt::ToolTipRole).isNull());
    }
    void in_place_edit_is_shown_as_unsaved_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("unsaved");
        QTest::newRow("changed") << "Kowalczyk" << true;
        QTest::newRow("emptied") << "" << true;
        // Typing the stored text again is no change: the mark depends on the difference from the
        // filled text, not on the fact of an edit.
        QTest::newRow("typed as it was") << "Kowalski" << false;
    }

    // Two windows on one register: what the other did since the fill is
    // never overwritten unseen, and the typing is never lost.
    void edit_lands_or_says_why() {
        QFETCH(QString, other);
        QFETCH(QString, warning);
        QFETCH(bool, second_save_writes);
        ThreeRecords fx;
        // Both windows are filled from the same state. Whatever the second one does afterwards is
        // unknown to the first, whose grid still shows the old entry.
        App second(admin(), fx.db);
        second.init_ui();
        fx.select({{1, 1}});
        auto select_in_second = [&] {
            ui::table(second)->selectionModel()->select(ui::filter_model(second)->index(1, 1), QItemSelectionModel::Select);
        };
        QStringList seen;
        // One queue serves both windows, in the order in which their forms show. In the "changed"
        // case the second window's form comes first, so its step has to be put in front.
        QList<FormStep> steps;
        if (other == "changed") {
            steps << [](AddRecordForm* f) { type_into(f->adres_input, "Gdańsk"); save(f); };
        }
        steps << [&](AddRecordForm* f) {
            // The other window's change is in the refilled grid by now.
            type_into(f->imiona_input, "Anna Maria");
            save(f);
        };
        steps << [&](AddRecordForm* f) {
            // Read while the form is back on the screen, so the address shows whether the grid was
            // refilled before that and not just at the end. In the other two cases row 1 is
            // another entry by then, and its address is not compared.
            seen << f->imiona_input->text() << ui::model(*fx.app)->cell(1, 6);
            if (second_save_writes) save(f);
            else cancel(f);
        };
        RecordFormSteps script(steps);
        if (other == "changed") {
            select_in_second();
            second.edit_record();
        } else if (other == "deleted") {
            select_in_second();
            // The prompts are shared by both windows, so this answers the question of the second
            // one.
            fx.prompts.answers.enqueue(true);
            second.delete_record();
        } else {  // the register's entry gone without a trace of a window
            exec_sql(fx.db, "DELETE FROM rekordy WHERE id = 2");
        }
        // Drops what the second window brought up, so that the single message counted below is the
        // first window's warning.
        fx.prompts.clear();
        fx.app->edit_record();
        QCOMPARE(script.unexpected, 0);
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("warning"));
        QCOMPARE(fx.prompts.last().title, QStringLiteral("Edytuj rekord"));
        QCOMPARE(fx.prompts.last().text, warning);
        // The form came back with the typing, over a refilled grid.
        QCOMPARE(seen.first(), QStringLiteral("Anna Maria"));
        if (other == "changed") {
            // "Gdańsk" was in the refilled grid while the form still held "Kraków".
            QCOMPARE(seen.last(), QStringLiteral("Gdańsk"));
            // The second "Zapisz" writes the form as it stands; the other
            // window's change was shown and the user chose to save over it.
            QCOMPARE(fx.rows("id, imiona, adres"), (QList<QStringList>{{"1", "Jan", "Kraków"},
                                                                    {"2", "Anna Maria", "Kraków"},
                                                                    {"3", "Piotr", ""}}));
        } else {
            // The missing entry is gone from the grid as well, and the save has not put it back as
            // a new one.
            QCOMPARE(ui::model(*fx.app)->rowCount(), 2);
            QCOMPARE(fx.rows(), (QList<QStringList>{{"1", "Kowalski", "Jan"}, {"3", "Nowak", "Piotr"}}));
        }
    }
    void edit_lands_or_says_why_data() {
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("second_save_writes");
        const QString stale = QStringLiteral(
            "Wpis zmieniono w innym oknie lub na innym stanowisku po wczytaniu tabeli. Tabela została odświeżona – "
            "sprawdź wpis i zapisz ponownie.");
        const QString gone = QStringLiteral("Wpis o ID 2 nie istnieje już w bazie danych. Zmiany nie zostały zapisane.");
        QTest::newRow("changed in another window") << "changed" << stale << true;
        QTest::newRow("deleted in another window") << "deleted" << gone << false;
        QTest::newRow("gone from the file") << "removed" << gone << false;
    }

    void a_second_stale_edit_is_caught_again() {
        ThreeRecords fx;
        fx.select({{0, 1}});
        QList<FormStep> steps;
        steps << [&](AddRecordForm* f) {
            // Changes the entry while the form is open, after the grid was filled. The save then
            // finds a stored row that differs from the filled one and is refused.
            exec_sql(fx.db, "UPDATE rekordy SET adres = 'Gdańsk' WHERE id = 1");
            save(f);
        };
        // The refusal refilled the grid, so "Gdańsk" is now the state a save is compared with. A
        // further change is needed to make this save stale, and the test shows that the check is
        // not dropped after the first warning.
        steps << [&](AddRecordForm* f) {
            exec_sql(fx.db, "UPDATE rekordy SET adres = 'Poznań' WHERE id = 1");
            save(f);
        };
        // Nothing changes between the second refill and this save, so it goes through.
        steps << [](AddRecordForm* f) { save(f); };
        RecordFormSteps script(steps);
        fx.app->edit_record();
        QCOMPARE(script.form_showings(), 3);
        QCOMPARE(fx.prompts.messages.size(), 2);
        // The form still holds "Kraków": the last save writes it over what was seen.
        QCOMPARE(fx.rows("adres").first(), QStringList{"Kraków"});
    }

    void delete_checks_what_the_grid_was_filled_with() {
        QFETCH(QString, other);
        QFETCH(QList<QStringList>, left);
        QFETCH(bool, warned);
        ThreeRecords fx;
        App second(admin(), fx.db);
        second.init_ui();
        // Entries 1 and 2 are selected together, and the other window touches entry 2 alone. That
        // shows what happens to the untouched one beside it.
        fx.select({{0, 1}, {1, 1}});
        if (other == "changed") {
            // The driver lives just for this branch: the second window needs one form, and the
            // delete that follows opens none.
            RecordFormSteps script({[](AddRecordForm* f) { type_into(f->adres_input, "Gdańsk"); save(f); }});
            ui::table(second)->selectionModel()->select(ui::filter_model(second)->index(1, 1), QItemSelectionModel::Select);
            second.edit_record();
        } else if (other == "deleted") {
            fx.prompts.answers.enqueue(true);
            ui::table(second)->selectionModel()->select(ui::filter_model(second)->index(1, 1), QItemSelectionModel::Select);
            second.delete_record();
        } else {  // edited in place in this window only: the stored entry is as filled
            // The grid text now differs from the stored address. The delete must compare the
            // stored entry with what was filled in, not with what was typed, or it would take the
            // user's own edit for someone else's.
            fx.edit_cell(1, 6, "Tarnów");
        }
        fx.prompts.clear();
        fx.prompts.answers.enqueue(true);
        fx.app->delete_record();
        QCOMPARE(fx.rows(), left);
        QCOMPARE(ui::model(*fx.app)->rowCount(), left.size());  // refilled
        // The confirmation is there in each case; the warning comes on top of it.
        QCOMPARE(fx.prompts.messages.size(), warned ? 2 : 1);
        if (warned) {
            QCOMPARE(fx.prompts.last().kind, QStringLiteral("warning"));
            QCOMPARE(fx.prompts.last().title, QStringLiteral("Usuń rekord"));
            QVERIFY(fx.prompts.last().text.startsWith("Wpis zmieniono w innym oknie"));
        }
    }
    void delete_checks_what_the_grid_was_filled_with_data() {
        QTest::addColumn<QString>("other");
        QTest::addColumn<QList<QStringList>>("left");
        QTest::addColumn<bool>("warned");
        // The delete is all or nothing here: entry 1 is unchanged, yet it stays too because entry
        // 2 was changed. An entry that is already gone does not hold up the others.
        QTest::newRow("one changed in another window: none deleted")
            << "changed"
            << QList<QStringList>{{"1", "Kowalski", "Jan"}, {"2", "Kowalska", "Anna"}, {"3", "Nowak", "Piotr"}}
            << true;
        QTest::newRow("one deleted already: passed over")
            << "deleted" << QList<QStringList>{{"3", "Nowak", "Piotr"}} << false;
        QTest::newRow("edited in place only") << "in place" << QList<QStringList>{{"3", "Nowak", "Piotr"}} << false;
    }

    // A register made by another program: columns are read and written by
    // name, whatever their order, in the order of the IDs.
    void columns_are_read_by_name() {
        QFETCH(QString, layout);
        MK_FILE_REGISTER_ONLY("a register made by another program, with other columns");
        ThreeRecords fx;
        const QString db = fx.env.path("obcy.db");
        QStringList columns = register_column_definitions();
        if (layout == "swapped") {
            // Both swaps exchange columns of the same kind, names with names and a date with a
            // date. Reading by position would bring no error, just the values in the wrong places.
            columns.swapItemsAt(1, 2);
            columns.swapItemsAt(3, 12);
        } else if (layout == "extra in the middle") {
            columns.insert(5, "uwagi TEXT");
        } else if (layout == "upper case, ids not in row order") {
            // Raises the name up to the first blank and keeps the type behind it as it was, so the
            // lookup by name has to ignore case.
            for (QString& c : columns) c = c.section(' ', 0, 0).toUpper() + ' ' + c.section(' ', 1);
            // Without a primary key the ID is no longer the row's own number, so the rows lie in
            // the order of insertion, 7 and then 3. The grid gets them right only by sorting.
            columns[0] = "ID INTEGER";
        }
        make_foreign_register(db, columns);
        exec_sql(db, "INSERT INTO rekordy (id, nazwisko, imiona, data_urodzenia, data_chrztu, data_slubu, "
                     "id_malzonka) VALUES (7, 'Kowalski', 'Jan', '1990-03-15', '1990-04-01', '2015-06-20', 8),"
                     "(3, 'Nowak', 'Piotr', NULL, NULL, NULL, NULL)");
        // Gives the unknown column a value, so the comparison at the end also shows that saving
        // leaves it alone.
        if (layout == "extra in the middle") exec_sql(db, "UPDATE rekordy SET uwagi = 'x'");
        fx.app->db_path = db;
        fx.app->load_data();
        QCOMPARE(ui::model(*fx.app)->rowCount(), 2);
        // Entry 3 was inserted second and has to come first; its NULL date reads as an empty text
        // in the grid.
        QCOMPARE(ui::model(*fx.app)->row_texts(0).mid(0, 4), (QStringList{"3", "Nowak", "Piotr", ""}));
        const QStringList first = ui::model(*fx.app)->row_texts(1);
        QCOMPARE(first[0], QStringLiteral("7"));
        QCOMPARE(first[1], QStringLiteral("Kowalski"));
        QCOMPARE(first[2], QStringLiteral("Jan"));
        QCOMPARE(first[3], QStringLiteral("1990-03-15"));
        QCOMPARE(first[12], QStringLiteral("1990-04-01"));
        QCOMPARE(first[21], QStringLiteral("2015-06-20"));
        QCOMPARE(first[26], QStringLiteral("8"));
        // "Edytuj rekord" → "Zapisz" without a change leaves the entry as it
        // was (the form stores an empty text for a text field without a value).
        fx.select({{1, 1}});
        auto stored = [&] {
            auto rows = query(db, "SELECT * FROM rekordy ORDER BY id");
            // Saving turns a NULL text into an empty one, so both are made equal before comparing.
            // The pattern is anchored, so a longer text that contains "<NULL>" would stay as it
            // is.
            for (QStringList& row : rows) row.replaceInStrings(QRegularExpression("^<NULL>$"), QString());
            return rows;
        };
        const auto before = stored();
        RecordFormSteps script({save});
        fx.app->edit_record();
        QCOMPARE(fx.prompts.messages.size(), 0);
        QCOMPARE(stored(), before);
    }
    void columns_are_read_by_name_data() {
        QTest::addColumn<QString>("layout");
        QTest::newRow("own") << "own";
        QTest::newRow("swapped") << "swapped";
        QTest::newRow("extra in the middle") << "extra in the middle";
        QTest::newRow("upper case, ids not in row order") << "upper case, ids not in row order";
    }

    void a_missing_column_refuses_the_register_at_fill() {
        QFETCH(QString, missing);
        MK_FILE_REGISTER_ONLY("a register made by another program, with other columns");
        ThreeRecords fx;
        const QString db = fx.env.path("obcy.db");
        QStringList columns = register_column_definitions();
        // The blank after the name makes the whole column name match, not just the start of a
        // longer one.
        columns.removeIf([&](const QString& c) { return c.startsWith(missing + ' '); });
        // The row below gives an ID and a surname alone, so the other columns have to accept a
        // missing value.
        columns.replaceInStrings(" NOT NULL", "");
        make_foreign_register(db, columns);
        exec_sql(db, "INSERT INTO rekordy (id, nazwisko) VALUES (1, 'Kowalski')");
        const QByteArray before = read_file(db);
        fx.app->db_path = db;
        // The load goes through run_command() as the App's commands do, because its failure is
        // expected to come out as a prompt and not to reach the test.
        fx.app->run_command([&] { fx.app->load_data(); });
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        QVERIFY2(fx.prompts.last().text.startsWith(
                     QStringLiteral("Tabela 'rekordy' w tym pliku nie ma kolumny '%1'").arg(missing)),
                 qPrintable(fx.prompts.last().text));
        // A read says nothing of whether the file was changed: someone else may have.
        QVERIFY(!fx.prompts.last().text.contains("nie został zmieniony"));
        // The three rows are from the register loaded before. The refusal comes before the grid is
        // emptied, although db_path already names the other file.
        QCOMPARE(ui::model(*fx.app)->rowCount(), 3);  // the grid keeps what it showed
        QCOMPARE(read_file(db), before);
    }
    void a_missing_column_refuses_the_register_at_fill_data() {
        QTest::addColumn<QString>("missing");
        QTest::newRow("imiona") << "imiona";
        QTest::newRow("data_slubu") << "data_slubu";
        QTest::newRow("duchowny_asystujacy") << "duchowny_asystujacy";
    }

    void a_long_text_survives_the_form() {
        ThreeRecords fx;
        // A QLineEdit holds 32767 characters unless told otherwise and cuts longer texts without a
        // word. With 40000, saving an entry that nobody changed would shorten it if a field kept
        // that limit.
        const QString long_text(40000, QLatin1Char('a'));
        exec_sql(fx.db, "UPDATE rekordy SET adres = '" + long_text + "', miejsce_chrztu = '" + long_text +
                            "' WHERE id = 1");
        fx.app->load_data();
        fx.select({{0, 1}});
        {
            // The block ends this driver before the next one is made for the add below.
            RecordFormSteps script({save});
            fx.app->edit_record();
        }
        QCOMPARE(fx.rows("length(adres), length(miejsce_chrztu)").first(), (QStringList{"40000", "40000"}));
        // Typed, too.
        RecordFormSteps typed({[&](AddRecordForm* f) {
            f->nazwisko_input->setText("Nowak");
            f->imiona_input->setText("Jan");
            // setText() cuts at the limit too, so the size is checked in the field itself before
            // saving: 40000 letters and the "b".
            f->adres_input->setText(long_text + "b");
            QCOMPARE(f->adres_input->text().size(), 40001);
            save(f);
        }});
        fx.app->add_record();
        QCOMPARE(fx.rows("length(adres)").last(), QStringList{"40001"});
        // And through the grid's own cell editor.
        fx.app->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.app.get()));
        QTableView* table = ui::table(*fx.app);
        const QModelIndex cell = fx.index(0, column_index("adres"));
        table->setCurrentIndex(cell);
        table->edit(cell);
        // The view creates the cell editor as a child of its viewport; it has a length limit of
        // its own, apart from the form's fields.
        auto* editor = table->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QCOMPARE(editor->text().size(), 40000);
        editor->setText(editor->text() + "c");
        // Hands the text over through the delegate, the step that otherwise follows Enter. This
        // changes the grid, not the stored row, so the check reads the model.
        table->itemDelegate()->setModelData(editor, table->model(), cell);
        QCOMPARE(ui::model(*fx.app)->cell(0, column_index("adres")).size(), 40001);
    }

    void a_typed_date_is_never_dropped() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        ThreeRecords fx;
        QStringList seen;
        RecordFormSteps script({
            [&](AddRecordForm* f) {
                keys(f->nazwisko_input, "Nowak");
                keys(f->imiona_input, "Jan");
                // The date is rewritten when the field loses the focus, and that needs an active
                // window.
                QApplication::setActiveWindow(f);
                f->data_chrztu_input->line_edit()->setFocus();
                keys(f->data_chrztu_input->line_edit(), typed);
                f->miejsce_chrztu_input->setFocus();  // leave the date field
                // Read after leaving the field and before saving: a readable date is in the
                // display format by now, any other text is still as typed.
                seen << f->data_chrztu_input->line_edit()->text();
                save(f);
            },
            [&](AddRecordForm* f) {
                seen << f->data_chrztu_input->line_edit()->text();
                cancel(f);
            },
        });
        fx.app->add_record();
        // An empty expectation marks a refusal, while "<NULL>" marks an empty date that is
        // accepted. The two must not be mixed up: leaving a date out is allowed, a text that is no
        // date is not.
        if (stored.isEmpty()) {
            // Refused: the warning names the field and the text, the form comes back as typed.
            QCOMPARE(script.form_showings(), 2);
            QCOMPARE(fx.prompts.messages.size(), 1);
            QCOMPARE(fx.prompts.last().kind, QStringLiteral("warning"));
            QCOMPARE(fx.prompts.last().title, QStringLiteral("Błąd"));
            QCOMPARE(fx.prompts.last().text,
                     QStringLiteral("Niepoprawna data w polu 'Data chrztu': %1 — wpisz datę jako rrrr-mm-dd.")
                         .arg(typed));
            // The same text twice: once after leaving the field and once in the form that came
            // back.
            QCOMPARE(seen, (QStringList{typed, typed}));
            QCOMPARE(fx.rows().size(), 3);
        } else {
            QCOMPARE(script.form_showings(), 1);
            QVERIFY(fx.prompts.messages.isEmpty());
            QCOMPARE(seen, QStringList{stored == "<NULL>" ? QString() : stored});
            QCOMPARE(fx.rows("data_chrztu").last(), QStringList{stored});
        }
    }
    void a_typed_date_is_never_dropped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");  // empty: refused
        QTest::newRow("day first with dots") << "19.04.1998" << "1998-04-19";
        QTest::newRow("day first, one digit") << "1.2.2003" << "2003-02-01";
        QTest::newRow("display format") << "2003-02-01" << "2003-02-01";
        QTest::newRow("no such day") << "31.02.2000" << "";
        // Two digits are not completed to a century; "19.04.98" is refused, while "19.04.1998" is
        // accepted.
        QTest::newRow("two-digit year") << "19.04.98" << "";
        QTest::newRow("words") << "Wielkanoc" << "";
        QTest::newRow("empty") << "" << "<NULL>";
    }

    // A register without id_malzonka loads; a write asks before it upgrades.
    void an_older_register_asks_before_a_write() {
        QFETCH(QString, command);
        QFETCH(bool, answer);
        MK_FILE_REGISTER_ONLY("an older file register without id_malzonka");
        TestEnv env;
        ScriptedPrompts prompts;
        const QString db = env.path("stara.db");
        make_register_without_spouse_column(db);
        exec_sql(db, "INSERT INTO rekordy (nazwisko, imiona) VALUES ('Kowalski', 'Jan')");
        // The App is built by hand because the older table has to exist before the first fill,
        // which the fixture would make with the full layout.
        App app(admin(), db);
        app.init_ui();
        // The fill gives an empty text for the column the table does not have, so the grid keeps
        // its 27 columns.
        QCOMPARE(ui::model(app)->cell(0, 26), QString());
        ui::table(app)->selectionModel()->select(ui::filter_model(app)->index(0, 1), QItemSelectionModel::Select);
        prompts.answers.enqueue(answer);
        QStringList seen;
        // The second step is for the answer "Nie" alone: the save is given up and the form comes
        // back with the typing.
        RecordFormSteps script({
            [](AddRecordForm* f) {
                type_into(f->imiona_input, "Jan Paweł");
                type_into(f->id_malzonka_input, "5");
                save(f);
            },
            [&](AddRecordForm* f) {
                seen << f->imiona_input->text();
                cancel(f);
            },
        });
        if (command == "edit") app.edit_record();
        else app.copy_record();
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(prompts.messages[0].kind, QStringLiteral("question"));
        QCOMPARE(prompts.messages[0].title, QStringLiteral("Starsza baza danych"));
        QCOMPARE(prompts.messages[0].text,
                 QStringLiteral("Ta baza danych ma starszy układ (brak kolumny id_malzonka) i nie można w niej "
                                "zapisać zmian. Zaktualizować ją teraz?\n\nPrzed zmianą zostanie utworzona kopia "
                                "zapasowa."));
        // Listing a folder that does not exist gives an empty list, so this also holds when no
        // backup was made.
        const QStringList copies = QDir(env.path("kopie")).entryList(QDir::Files);
        if (answer) {
            // After "Tak" the save goes on by itself: one showing and one question cover both the
            // upgrade and the write, and the new spouse ID is stored at once.
            QCOMPARE(script.form_showings(), 1);
            QCOMPARE(copies.size(), 1);
            // The copy is the register before the upgrade.
            QCOMPARE(query(env.path("kopie/" + copies[0]), "SELECT count(*) FROM pragma_table_info('rekordy')"),
                     (QList<QStringList>{{"26"}}));
            const auto rows = query(db, "SELECT nazwisko, imiona, id_malzonka FROM rekordy ORDER BY id");
            if (command == "edit") QCOMPARE(rows, (QList<QStringList>{{"Kowalski", "Jan Paweł", "5"}}));
            else QCOMPARE(rows.last(), (QStringList{"Kowalski", "Jan Paweł", "5"}));
            // Row 0 is the original entry. An edit puts the "5" there; a copy puts it in the new
            // entry and leaves the original without a spouse.
            QCOMPARE(ui::model(app)->cell(0, 26), command == "edit" ? QStringLiteral("5") : QString());
        } else {
            QCOMPARE(script.form_showings(), 2);
            QCOMPARE(seen, QStringList{"Jan Paweł"});
            QVERIFY(copies.isEmpty());
            // 26 columns mean that the table was not upgraded, and the stored first name shows
            // that nothing was written in the old layout either.
            QCOMPARE(query(db, "SELECT count(*) FROM pragma_table_info('rekordy')"), (QList<QStringList>{{"26"}}));
            QCOMPARE(query(db, "SELECT imiona FROM rekordy"), (QList<QStringList>{{"Jan"}}));
        }
    }
    void an_older_register_asks_before_a_write_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("answer");
        QTest::newRow("edit, Tak") << "edit" << true;
        QTest::newRow("edit, Nie") << "edit" << false;
        QTest::newRow("copy, Tak") << "copy" << true;
        QTest::newRow("copy, Nie") << "copy" << false;
    }

    void failed_delete_changes_nothing() {
        ThreeRecords fx;
        fx.prompts.answers.enqueue(true);
        fx.select({{0, 1}, {1, 1}});
        // Made read-only after the fill and the selection, so the delete itself is what fails,
        // once the question has been answered.
        make_register_read_only(fx.db);
        fx.app->run_command([&] { fx.app->delete_record(); });
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        // Here the prompt has to carry the database's own message, which differs between the
        // server and the file.
        QVERIFY2(fx.prompts.last().text.contains(server_register_run() ? "read-only transaction"
                                                                       : "attempt to write a readonly database"),
                 qPrintable(fx.prompts.last().text));
        // Both the stored rows and the grid stay complete: the entries must not vanish from the
        // screen when they are still in the register.
        QCOMPARE(fx.rows().size(), 3);
        QCOMPARE(ui::model(*fx.app)->rowCount(), 3);
    }
};

QTEST_MAIN(TestRecords)
#include "test_records.moc"
