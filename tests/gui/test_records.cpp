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
    explicit RecordFormSteps(const QList<FormStep>& steps) {
        for (const FormStep& step : steps) next<AddRecordForm>([step](AddRecordForm& form) { step(&form); });
    }
    int form_showings() const { return shown(AddRecordForm::staticMetaObject); }
};

void save(AddRecordForm* f) { QTest::mouseClick(f->btn_save, Qt::LeftButton); }
void cancel(AddRecordForm* f) { QTest::mouseClick(f->btn_cancel, Qt::LeftButton); }

// Types text key by key; letters outside ASCII go as key events with text.
void keys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void type_into(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    keys(field, text);
}


// The signed-in App on a register with three rows.
struct ThreeRecords : SignedInApp {
    ThreeRecords() {
        exec_sql(db,
                 "INSERT INTO rekordy (nazwisko, imiona, data_urodzenia, adres, data_slubu, id_malzonka) VALUES "
                 "('Kowalski', 'Jan', '1990-03-15', 'Kraków', '2015-06-20', 2),"
                 "('Kowalska', 'Anna', '15.03.1991', 'Kraków', '', 1),"
                 "('Nowak', 'Piotr', NULL, '', NULL, NULL)");
        start();
    }
    QModelIndex index(int row, int column) const { return ui::filter_model(*app)->index(row, column); }
    void select(const QList<QPair<int, int>>& cells) const {
        auto* selection = ui::table(*app)->selectionModel();
        selection->clearSelection();
        for (const auto& [r, c] : cells) selection->select(index(r, c), QItemSelectionModel::Select);
    }
    void edit_cell(int row, int column, const QString& text) const {
        ui::filter_model(*app)->setData(index(row, column), text, Qt::EditRole);
    }
    QList<QStringList> rows(const char* columns = "id, nazwisko, imiona") const {
        return query(db, QStringLiteral("SELECT %1 FROM rekordy ORDER BY id").arg(QLatin1String(columns)));
    }
};

}  // namespace

class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void form_layout() {
        AddRecordForm form(nullptr);
        QCOMPARE(form.windowTitle(), QStringLiteral("Dodaj rekord"));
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
            QCOMPARE(label->buddy(), c.field);
            QCOMPARE(grid->itemAtPosition(c.row, c.column + 1)->widget(), c.field);
            int r, col, rs, cs;
            grid->getItemPosition(grid->indexOf(c.field), &r, &col, &rs, &cs);
            QCOMPARE(cs, c.span);
            QCOMPARE(c.field->accessibleName(), QString::fromUtf8(c.label));
        }
        QCOMPARE(form.data_urodzenia_input->line_edit()->accessibleName(), QStringLiteral("Data urodzenia"));

        // Every field has its column's name; a new form gives 21 empty texts
        // and no value for the dates and the spouse ID.
        const QList<QWidget*> fields = form.field_widgets();
        for (int i = 0; i < record_field_count; ++i)
            QCOMPARE(fields[i]->objectName(), QString::fromLatin1(record_columns[size_t(i + 1)].name) + "_input");
        const auto values = form.get_data().values();
        for (int i = 0; i < record_field_count; ++i) {
            const bool no_value = i == 2 || i == 11 || i == 14 || i == 20 || i == 25;
            QCOMPARE(values[size_t(i)].has_value(), !no_value);
            if (!no_value) QCOMPARE(*values[size_t(i)], QString());
        }
        QVERIFY(form.data_chrztu_input->line_edit()->text().isEmpty());

        // Buttons sit at the right, "Zapisz" before "Anuluj".
        form.layout()->activate();
        QVERIFY(form.btn_cancel->geometry().right() > 700);
        QVERIFY(form.btn_save->geometry().right() < form.btn_cancel->geometry().left());
    }

    void focus_starts_at_surname_and_tab_follows_reading_order() {
        AddRecordForm form(nullptr);
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(QApplication::focusWidget(), form.nazwisko_input);
        QList<QWidget*> expected;
        for (QWidget* field : form.field_widgets()) {
            if (auto* date = qobject_cast<DateField*>(field))
                expected << date->line_edit() << date->calendar_button();
            else
                expected << field;
        }
        expected << form.btn_save << form.btn_cancel << form.nazwisko_input;
        QList<QWidget*> seen{QApplication::focusWidget()};
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << QApplication::focusWidget();
        }
        QCOMPARE(seen, expected);
    }

    void fill_and_read_back_data() {
        QFETCH(QString, birth);
        QFETCH(QVariant, expected);
        QStringList texts(record_field_count, QString());
        texts[0] = "  Kowalski ";
        texts[1] = QString::fromUtf8("\u00a0\u3000Jan\t");
        texts[2] = birth;
        texts[5] = "   ";
        texts[25] = "12";
        AddRecordForm form(nullptr, texts);
        QCOMPARE(form.windowTitle(), QStringLiteral("Edytuj rekord"));
        QCOMPARE(form.nazwisko_input->text(), texts[0]);  // filled unchanged
        const RecordData d = form.get_data();
        QCOMPARE(d.nazwisko, QStringLiteral("Kowalski"));
        QCOMPARE(d.imiona, QStringLiteral("Jan"));
        QCOMPARE(d.adres, QString());
        QCOMPARE(d.id_malzonka, std::optional<QString>("12"));
        if (expected.isNull()) {
            QCOMPARE(d.data_urodzenia, std::optional<QString>());
            QVERIFY(form.data_urodzenia_input->line_edit()->text().isEmpty());
        } else {
            QCOMPARE(d.data_urodzenia, std::optional<QString>(expected.toString()));
            QCOMPARE(form.data_urodzenia_input->line_edit()->text(), expected.toString());
        }
        form.id_malzonka_input->setText("  ");
        QCOMPARE(form.get_data().id_malzonka, std::optional<QString>());
    }
    void fill_and_read_back_data_data() {
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("iso") << "1990-03-15" << QVariant("1990-03-15");
        QTest::newRow("dotted") << "15.03.1990" << QVariant();
        QTest::newRow("empty") << "" << QVariant();
        QTest::newRow("no such day") << "1990-02-30" << QVariant();
        QTest::newRow("one-digit month and day, as imported") << "1990-3-5" << QVariant("1990-03-05");
        QTest::newRow("blank after") << "1990-03-15 " << QVariant();
    }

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
        type_into(edit, "");
        QVERIFY(edit->text().isEmpty());
        QCOMPARE(form.get_data().data_urodzenia, std::optional<QString>());

        // Typed in the display format.
        keys(edit, "2020-02-29");
        QCOMPARE(form.get_data().data_urodzenia, std::optional<QString>("2020-02-29"));

        // Letters never get in; unfinished text is marked and falls back to
        // the last valid date when the field is left.
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Backspace);
        keys(edit, "x");
        QCOMPARE(edit->text(), QStringLiteral("2020-02-"));
        QCOMPARE(form.get_data().data_urodzenia, std::optional<QString>("2020-02-29"));
        form.miejsce_urodzenia_input->setFocus();
        QCOMPARE(edit->text(), QStringLiteral("2020-02-29"));
        // Emptied and left unfinished: the field stays empty.
        edit->setFocus();
        type_into(edit, "2021-1");
        form.miejsce_urodzenia_input->setFocus();
        QCOMPARE(edit->text(), QString());
        QCOMPARE(form.get_data().data_urodzenia, std::optional<QString>());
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
        QTRY_VERIFY(field->popup() && field->popup()->isVisible());
        QCOMPARE(field->calendar()->selectedDate(), QDate::currentDate());
        emit field->calendar()->clicked(QDate(1999, 12, 31));
        QVERIFY(!field->popup()->isVisible());
        QCOMPARE(edit->text(), QStringLiteral("1999-12-31"));
        field->open_calendar();
        QCOMPARE(field->calendar()->selectedDate(), QDate(1999, 12, 31));
        field->popup()->hide();
    }

    void add_with_only_names_stores_empty_texts_and_nulls() {
        ThreeRecords fx;
        RecordFormSteps script({[](AddRecordForm* f) {
            keys(f->nazwisko_input, " Wiśniewska ");
            keys(f->imiona_input, "Zofia");
            save(f);
        }});
        fx.app->add_record();
        QCOMPARE(script.titles, QStringList{"Dodaj rekord"});
        QVERIFY(fx.prompts.messages.isEmpty());
        const auto row = query(fx.db, "SELECT * FROM rekordy WHERE id = 4");
        QCOMPARE(row.size(), 1);
        for (int c = 0; c < record_column_count; ++c) {
            QString expected = "";
            if (c == 0) expected = "4";
            if (c == 1) expected = QString::fromUtf8("Wiśniewska");
            if (c == 2) expected = "Zofia";
            if (c == 3 || c == 12 || c == 15 || c == 21 || c == 26) expected = "<NULL>";
            QCOMPARE(row[0][c], expected);
        }
        QCOMPARE(ui::model(*fx.app)->rowCount(), 4);  // grid refilled
    }

    void blank_names_are_refused_and_the_form_returns() {
        ThreeRecords fx;
        QStringList seen;
        RecordFormSteps script({
            [](AddRecordForm* f) {
                keys(f->nazwisko_input, "   ");
                keys(f->imiona_input, "Jan");
                keys(f->adres_input, "Kraków");
                keys(f->data_chrztu_input->line_edit(), "2000-05-01");
                save(f);
            },
            [&](AddRecordForm* f) {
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
        ThreeRecords fx;
        RecordFormSteps script({});
        ui::table(*fx.app)->selectionModel()->clearSelection();
        fx.app->edit_record();
        fx.app->copy_record();
        fx.app->delete_record();
        fx.select({{0, 1}});
        fx.edit_cell(0, 0, "");
        fx.app->edit_record();
        fx.edit_cell(0, 0, "12a");
        fx.app->edit_record();
        fx.select({{0, 3}, {1, 3}});
        fx.edit_cell(1, 0, "-2");
        fx.app->delete_record();
        QStringList texts;
        for (const auto& m : fx.prompts.messages) {
            QCOMPARE(m.kind, QStringLiteral("warning"));
            QCOMPARE(m.title, QStringLiteral("Błąd"));
            texts << m.text;
        }
        QCOMPARE(texts, (QStringList{"Wybierz rekord do edycji!", "Wybierz rekord do skopiowania!",
                                     "Wybierz rekord(y) do usunięcia!", "Wybrany rekord nie ma poprawnego ID.",
                                     "Wybrany rekord nie ma poprawnego ID.",
                                     "Zaznaczone rekordy nie mają poprawnych ID."}));
        QCOMPARE(script.form_showings(), 0);
        QCOMPARE(query(fx.db, "SELECT count(*) FROM rekordy")[0][0], QStringLiteral("3"));
    }

    void edit_uses_grid_texts_and_the_snapshot_id() {
        ThreeRecords fx;
        fx.select({{1, 5}});
        fx.edit_cell(1, 1, "Kowalska-Nowak");  // typed into the grid, not saved
        QStringList seen;
        RecordFormSteps script({[&](AddRecordForm* f) {
            seen << f->nazwisko_input->text() << f->adres_input->text() << f->id_malzonka_input->text()
                 << f->data_urodzenia_input->line_edit()->text();
            keys(f->data_urodzenia_input->line_edit(), "1991-03-15");
            save(f);
        }});
        fx.app->edit_record();
        QCOMPARE(script.titles, QStringList{"Edytuj rekord"});
        QCOMPARE(seen, (QStringList{"Kowalska-Nowak", "Kraków", "1", ""}));
        QCOMPARE(fx.rows("id, nazwisko, data_urodzenia, data_slubu, id_malzonka, typeof(id_malzonka)"),
                 (QList<QStringList>{{"1", "Kowalski", "1990-03-15", "2015-06-20", "2", "integer"},
                                     {"2", "Kowalska-Nowak", "1991-03-15", "<NULL>", "1", "integer"},
                                     {"3", "Nowak", "<NULL>", "<NULL>", "<NULL>", "null"}}));
        QVERIFY(fx.prompts.messages.isEmpty());
        QCOMPARE(ui::model(*fx.app)->cell(1, 1), QStringLiteral("Kowalska-Nowak"));
    }

    void edit_with_a_signed_or_padded_id_uses_it() {
        ThreeRecords fx;
        fx.select({{0, 1}});
        fx.edit_cell(0, 0, " 3 ");  // the snapshot reads blanks and sign
        RecordFormSteps script({[](AddRecordForm* f) { save(f); }});
        fx.app->edit_record();
        // Row 3 now carries row 0's texts.
        QCOMPARE(fx.rows(), (QList<QStringList>{{"1", "Kowalski", "Jan"}, {"2", "Kowalska", "Anna"},
                                                {"3", "Kowalski", "Jan"}}));
    }

    void copy_keeps_spouse_and_gets_a_new_id() {
        ThreeRecords fx;
        fx.select({{0, 2}});
        fx.edit_cell(0, 0, "abc");  // a row without a valid ID can be copied
        RecordFormSteps script({save});
        fx.app->copy_record();
        QCOMPARE(script.titles, QStringList{"Edytuj rekord"});
        const char* cols = "id, nazwisko, imiona, data_urodzenia, adres, data_slubu, id_malzonka";
        QCOMPARE(fx.rows(cols).first().mid(1), fx.rows(cols).last().mid(1));
        QCOMPARE(fx.rows(cols).last().first(), QStringLiteral("4"));
        QCOMPARE(fx.rows(cols).last().last(), QStringLiteral("2"));
        QCOMPARE(ui::model(*fx.app)->rowCount(), 4);
    }

    void delete_counts_rows_with_digit_ids() {
        QFETCH(bool, answer);
        ThreeRecords fx;
        fx.prompts.answers.enqueue(answer);
        fx.select({{0, 1}, {0, 4}, {1, 2}, {2, 7}});  // two cells of row 0 count once
        fx.edit_cell(1, 0, "2x");
        fx.app->delete_record();
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("question"));
        QCOMPARE(fx.prompts.last().title, QStringLiteral("Potwierdzenie"));
        QCOMPARE(fx.prompts.last().text, QStringLiteral("Czy na pewno chcesz usunąć 2 rekord(y)?"));
        if (answer) {
            QCOMPARE(fx.rows(), (QList<QStringList>{{"2", "Kowalska", "Anna"}}));
            QCOMPARE(ui::model(*fx.app)->rowCount(), 1);
            QCOMPARE(ui::model(*fx.app)->cell(0, 0), QStringLiteral("2"));  // refilled, edit gone
        } else {
            QCOMPARE(fx.rows().size(), 3);
            QCOMPARE(ui::model(*fx.app)->rowCount(), 3);
            QCOMPARE(ui::model(*fx.app)->cell(1, 0), QStringLiteral("2x"));  // grid untouched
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
        ThreeRecords fx;
        if (damage == "readonly") {
            // A write-version byte above 2 makes SQLite treat the file as
            // read-only, also for root.
            QFile f(fx.db);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(18);
            f.write("\x03", 1);
            f.close();
        } else {
            exec_sql(fx.db, "DROP TABLE rekordy");
        }
        const QByteArray before = read_file(fx.db);
        QStringList seen;
        RecordFormSteps script({
            [](AddRecordForm* f) {
                keys(f->nazwisko_input, "Zielińska");
                keys(f->imiona_input, "Ewa");
                keys(f->data_slubu_input->line_edit(), "2010-10-10");
                save(f);
            },
            [&](AddRecordForm* f) {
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
        QVERIFY2(fx.prompts.last().text.startsWith(expected), qPrintable(fx.prompts.last().text));
        QCOMPARE(read_file(fx.db), before);
    }
    void failed_write_reports_and_keeps_the_input_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("read-only") << "readonly" << "Baza danych jest tylko do odczytu";
        QTest::newRow("table gone") << "drop" << "Plik bazy danych nie zawiera tabeli 'rekordy'.";
    }

    void failed_delete_changes_nothing() {
        ThreeRecords fx;
        fx.prompts.answers.enqueue(true);
        fx.select({{0, 1}, {1, 1}});
        QFile f(fx.db);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(18);
        f.write("\x03", 1);
        f.close();
        fx.app->run_command([&] { fx.app->delete_record(); });
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        QVERIFY(fx.prompts.last().text.contains("attempt to write a readonly database"));
        QCOMPARE(fx.rows().size(), 3);
        QCOMPARE(ui::model(*fx.app)->rowCount(), 3);
    }
};

QTEST_MAIN(TestRecords)
#include "test_records.moc"
