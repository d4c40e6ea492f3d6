/*
 * Builds the dialog that adds or edits one record, and turns its fields back into a RecordData.
 * The constructor creates the fields, places them in four titled groups inside a scroll area,
 * chains the tab order and, when a record was passed, fills the fields from it. The list from
 * field_widgets() is the shared key: its order is both the tab order and the order of the texts in
 * a record. After the dialog closes the fields keep their contents, and get_data() reads them from
 * there.
 */
#include "records/record_form.h"

#include "records/date_field.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace mk {

namespace {

// Blanks typed around a text never reach the record, and a field holding only blanks counts as
// empty.
QString trimmed(const QLineEdit* field) { return field->text().trimmed(); }

}  // namespace

AddRecordForm::AddRecordForm(QWidget* parent, const std::optional<QStringList>& record)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AddRecordForm"));
    // The presence of a record alone decides between editing and adding; an empty list still
    // counts as editing.
    const QString title = record ? QStringLiteral("Edytuj rekord") : QStringLiteral("Dodaj rekord");
    setWindowTitle(title);
    setAccessibleName(title);
    setFixedSize(800, 600);

    // Must come first: the sections below place these widgets and field_widgets() lists their
    // pointers.
    _create_fields();

    auto* layout = new QVBoxLayout(this);
    scroll_area = new QScrollArea(this);
    scroll_area->setObjectName(QStringLiteral("scroll_area"));
    scroll_area->setWidgetResizable(true);  // the content follows the area's width
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keyboard focus belongs to the fields; the area scrolls to the focused one.
    scroll_area->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll_area);
    content->setObjectName(QStringLiteral("scroll_content"));
    auto* sections = new QVBoxLayout(content);
    sections->addWidget(_create_personal_section());
    sections->addWidget(_create_chrzest_section());
    sections->addWidget(_create_bierzmowanie_section());
    sections->addWidget(_create_slub_section());
    // Spare height goes to this stretch, so the groups keep their natural height at the top.
    sections->addStretch(1);
    // Handed over only when its layout is in place, as QScrollArea asks; from here on the area
    // owns the content.
    scroll_area->setWidget(content);
    layout->addWidget(scroll_area, 1);

    auto* buttons = new QHBoxLayout();
    // The leading stretch pushes both buttons to the right edge.
    buttons->addStretch(1);
    btn_save = new QPushButton(QStringLiteral("Zapisz"), this);
    btn_save->setObjectName(QStringLiteral("btn_save"));
    btn_save->setAccessibleName(QStringLiteral("Zapisz"));
    btn_cancel = new QPushButton(QStringLiteral("Anuluj"), this);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    btn_cancel->setAccessibleName(QStringLiteral("Anuluj"));
    buttons->addWidget(btn_save);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);
    // The buttons only close the dialog with a result; the values stay in the fields, where
    // get_data() reads them.
    connect(btn_save, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Tab order follows the reading order of the sections, then the buttons.
    QList<QWidget*> chain;
    for (QWidget* field : field_widgets()) {
        // A date field has two focus stops, its line edit and its calendar button, so both go into
        // the chain in place of the field itself.
        if (auto* date = qobject_cast<DateField*>(field)) {
            chain << date->line_edit() << date->calendar_button();
        } else {
            chain << field;
        }
    }
    chain << btn_save << btn_cancel;
    // Each call links one neighbouring pair: 26 fields, 4 of them dates with two stops, and 2
    // buttons make a chain of 32 widgets and 31 calls.
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) setTabOrder(chain[i], chain[i + 1]);

    nazwisko_input->setFocus();

    // An absent record leaves the fields as they were created.
    if (record) _fill_fields(*record);
}

// The order here is a contract with _fill_fields(), which pairs entry i with text i of a record:
// text 0 goes to the surname, text 2 to the birth date, text 25 to the spouse's id. Moving an
// entry would put texts into the wrong fields as well as change the tab order. A new field must be
// added here, in _create_fields(), in a section and in get_data().
QList<QWidget*> AddRecordForm::field_widgets() const {
    return {nazwisko_input, imiona_input, data_urodzenia_input, miejsce_urodzenia_input,
            wyznanie_input, adres_input, imie_ojca_input, wyznanie_ojca_input, imie_matki_input,
            nazwisko_panienskie_input, wyznanie_matki_input, data_chrztu_input,
            miejsce_chrztu_input, ksiega_chrztow_input, data_bierzmowania_input,
            miejsce_bierzmowania_input, imie_przyjete_input, swiadek_bierzmowania_input,
            szafarz_bierzmowania_input, ksiega_bierzmowania_input, data_slubu_input,
            miejsce_slubu_input, swiadek_slubu_1_input, swiadek_slubu_2_input,
            duchowny_asystujacy_input, id_malzonka_input};
}

// Creates the fields as children of the dialog and names each after its column, such as
// "adres_input". add_labelled() relies on that "_input" ending to name the label.
void AddRecordForm::_create_fields() {
    // The pointer is taken by reference, so the lambda sets the member itself.
    auto text = [this](QLineEdit*& field, const char* column) {
        field = new QLineEdit(this);
        field->setObjectName(QString::fromLatin1(column) + QStringLiteral("_input"));
    };
    auto date = [this](DateField*& field, const char* column) {
        field = new DateField(this);
        field->setObjectName(QString::fromLatin1(column) + QStringLiteral("_input"));
    };
    text(nazwisko_input, "nazwisko");
    text(imiona_input, "imiona");
    date(data_urodzenia_input, "data_urodzenia");
    text(miejsce_urodzenia_input, "miejsce_urodzenia");
    text(wyznanie_input, "wyznanie");
    text(adres_input, "adres");
    text(imie_ojca_input, "imie_ojca");
    text(wyznanie_ojca_input, "wyznanie_ojca");
    text(imie_matki_input, "imie_matki");
    text(nazwisko_panienskie_input, "nazwisko_panienskie");
    text(wyznanie_matki_input, "wyznanie_matki");
    date(data_chrztu_input, "data_chrztu");
    text(miejsce_chrztu_input, "miejsce_chrztu");
    text(ksiega_chrztow_input, "ksiega_chrztow");
    date(data_bierzmowania_input, "data_bierzmowania");
    text(miejsce_bierzmowania_input, "miejsce_bierzmowania");
    text(imie_przyjete_input, "imie_przyjete");
    text(swiadek_bierzmowania_input, "swiadek_bierzmowania");
    text(szafarz_bierzmowania_input, "szafarz_bierzmowania");
    text(ksiega_bierzmowania_input, "ksiega_bierzmowania");
    date(data_slubu_input, "data_slubu");
    text(miejsce_slubu_input, "miejsce_slubu");
    text(swiadek_slubu_1_input, "swiadek_slubu_1");
    text(swiadek_slubu_2_input, "swiadek_slubu_2");
    text(duchowny_asystujacy_input, "duchowny_asystujacy");
    text(id_malzonka_input, "id_malzonka");
}

// Puts a label at the given column and its field in the next one, over `span` columns: column 2
// gives a label in 2 and a field in 3, while column 0 with a span of 3 gives a field over 1 to 3.
// Adding the field to the grid also moves it from the dialog to the group box as its parent.
void AddRecordForm::add_labelled(QGridLayout* grid, int row, int column, const QString& label,
                                 QWidget* field, int span) {
    // The grid must already be installed on its group box, or there is no parent widget to give
    // the label.
    auto* lbl = new QLabel(label, grid->parentWidget());
    QString name = field->objectName();
    // "adres_input" gives the label the name "adres_label".
    name.replace(QStringLiteral("_input"), QStringLiteral("_label"));
    lbl->setObjectName(name);
    // The buddy ties the label to its field, also for assistive tools; the accessible name below
    // gives the field the same wording.
    lbl->setBuddy(field);
    field->setAccessibleName(label);
    if (auto* date = qobject_cast<DateField*>(field)) date->set_label(label);
    grid->addWidget(lbl, row, column);
    grid->addWidget(field, row, column + 1, 1, span);
}

// Lays the fields out as two label-and-field pairs a row, in columns 0-1 and 2-3. The box is
// created without a parent and gets one when the constructor adds it to the content's layout; the
// other sections work alike.
QGroupBox* AddRecordForm::_create_personal_section() {
    personal_group = new QGroupBox(QStringLiteral("Dane osobowe"));
    personal_group->setObjectName(QStringLiteral("personal_group"));
    personal_group->setAccessibleName(QStringLiteral("Dane osobowe"));
    auto* grid = new QGridLayout(personal_group);
    add_labelled(grid, 0, 0, QStringLiteral("Nazwisko*"), nazwisko_input);
    add_labelled(grid, 0, 2, QStringLiteral("Imiona*"), imiona_input);
    add_labelled(grid, 1, 0, QStringLiteral("Data urodzenia"), data_urodzenia_input);
    add_labelled(grid, 1, 2, QStringLiteral("Miejsce urodzenia"), miejsce_urodzenia_input);
    add_labelled(grid, 2, 0, QStringLiteral("Wyznanie"), wyznanie_input);
    add_labelled(grid, 2, 2, QStringLiteral("Adres"), adres_input);
    add_labelled(grid, 3, 0, QStringLiteral("Imię ojca"), imie_ojca_input);
    add_labelled(grid, 3, 2, QStringLiteral("Wyznanie ojca"), wyznanie_ojca_input);
    add_labelled(grid, 4, 0, QStringLiteral("Imię matki"), imie_matki_input);
    add_labelled(grid, 4, 2, QStringLiteral("Nazwisko panieńskie"), nazwisko_panienskie_input);
    add_labelled(grid, 5, 0, QStringLiteral("Wyznanie matki"), wyznanie_matki_input);
    return personal_group;
}

QGroupBox* AddRecordForm::_create_chrzest_section() {
    chrzest_group = new QGroupBox(QStringLiteral("Chrzest"));
    chrzest_group->setObjectName(QStringLiteral("chrzest_group"));
    chrzest_group->setAccessibleName(QStringLiteral("Chrzest"));
    auto* grid = new QGridLayout(chrzest_group);
    add_labelled(grid, 0, 0, QStringLiteral("Data chrztu"), data_chrztu_input);
    add_labelled(grid, 0, 2, QStringLiteral("Miejsce chrztu"), miejsce_chrztu_input);
    // A span of 3 carries the field over columns 1 to 3, level with the right edge of the row
    // above.
    add_labelled(grid, 1, 0, QStringLiteral("Rok i numer księgi chrztów"), ksiega_chrztow_input, 3);
    return chrzest_group;
}

QGroupBox* AddRecordForm::_create_bierzmowanie_section() {
    bierzmowanie_group = new QGroupBox(QStringLiteral("Bierzmowanie"));
    bierzmowanie_group->setObjectName(QStringLiteral("bierzmowanie_group"));
    bierzmowanie_group->setAccessibleName(QStringLiteral("Bierzmowanie"));
    auto* grid = new QGridLayout(bierzmowanie_group);
    add_labelled(grid, 0, 0, QStringLiteral("Data bierzmowania"), data_bierzmowania_input);
    add_labelled(grid, 0, 2, QStringLiteral("Miejsce bierzmowania"), miejsce_bierzmowania_input);
    add_labelled(grid, 1, 0, QStringLiteral("Imię przyjęte podczas sakramentu"), imie_przyjete_input, 3);
    add_labelled(grid, 2, 0, QStringLiteral("Świadek bierzmowania"), swiadek_bierzmowania_input);
    add_labelled(grid, 2, 2, QStringLiteral("Szafarz bierzmowania"), szafarz_bierzmowania_input);
    add_labelled(grid, 3, 0, QStringLiteral("Numer w księdze bierzmowanych"), ksiega_bierzmowania_input, 3);
    return bierzmowanie_group;
}

QGroupBox* AddRecordForm::_create_slub_section() {
    slub_group = new QGroupBox(QStringLiteral("Ślub"));
    slub_group->setObjectName(QStringLiteral("slub_group"));
    slub_group->setAccessibleName(QStringLiteral("Ślub"));
    auto* grid = new QGridLayout(slub_group);
    add_labelled(grid, 0, 0, QStringLiteral("Data ślubu"), data_slubu_input);
    add_labelled(grid, 0, 2, QStringLiteral("Miejsce ślubu"), miejsce_slubu_input);
    add_labelled(grid, 1, 0, QStringLiteral("Świadek ślubu 1"), swiadek_slubu_1_input);
    add_labelled(grid, 1, 2, QStringLiteral("Świadek ślubu 2"), swiadek_slubu_2_input);
    add_labelled(grid, 2, 0, QStringLiteral("Duchowny asystujący"), duchowny_asystujacy_input, 3);
    // With no span given, this field stays in the left pair and the right half of the row is
    // empty.
    add_labelled(grid, 3, 0, QStringLiteral("ID małżonka"), id_malzonka_input);
    return slub_group;
}

// Pairs texts and fields by position and stops at the shorter list: a short record leaves the last
// fields untouched, and surplus texts are ignored.
void AddRecordForm::_fill_fields(const QStringList& record) {
    const QList<QWidget*> fields = field_widgets();
    for (int i = 0; i < fields.size() && i < record.size(); ++i) {
        const QString& text = record[i];
        if (auto* date = qobject_cast<DateField*>(fields[i])) {
            // Anything but a valid date leaves the field empty. Imported
            // dates may carry one-digit months or days; reading them too
            // keeps an edit from silently dropping them.
            date->set_date(text.isEmpty() ? std::nullopt : parse_stored_date(text));
        } else if (auto* line = qobject_cast<QLineEdit*>(fields[i])) {
            // An empty spouse id is passed over, and the field stays as created; get_data()
            // likewise sets the id only when there is one.
            if (line == id_malzonka_input && text.isEmpty()) continue;
            line->setText(text);
        }
    }
}

// A field without a date gives no value rather than an empty text. A date is written in the
// display format however it was stored, so one read with a one-digit month comes out in the form's
// own format.
std::optional<QString> AddRecordForm::_date_or_none(const DateField* field) {
    const auto date = field->date();
    if (!date) return std::nullopt;
    return date->toString(QString::fromLatin1(DateField::display_format));
}

// Collects the fields without checking them. Empty text fields give empty strings, whereas empty
// dates and an empty spouse id are handed on as no value.
RecordData AddRecordForm::get_data() const {
    RecordData d;
    d.nazwisko = trimmed(nazwisko_input);
    d.imiona = trimmed(imiona_input);
    d.data_urodzenia = _date_or_none(data_urodzenia_input);
    d.miejsce_urodzenia = trimmed(miejsce_urodzenia_input);
    d.wyznanie = trimmed(wyznanie_input);
    d.adres = trimmed(adres_input);
    d.imie_ojca = trimmed(imie_ojca_input);
    d.wyznanie_ojca = trimmed(wyznanie_ojca_input);
    d.imie_matki = trimmed(imie_matki_input);
    d.nazwisko_panienskie = trimmed(nazwisko_panienskie_input);
    d.wyznanie_matki = trimmed(wyznanie_matki_input);
    d.data_chrztu = _date_or_none(data_chrztu_input);
    d.miejsce_chrztu = trimmed(miejsce_chrztu_input);
    d.ksiega_chrztow = trimmed(ksiega_chrztow_input);
    d.data_bierzmowania = _date_or_none(data_bierzmowania_input);
    d.miejsce_bierzmowania = trimmed(miejsce_bierzmowania_input);
    d.imie_przyjete = trimmed(imie_przyjete_input);
    d.swiadek_bierzmowania = trimmed(swiadek_bierzmowania_input);
    d.szafarz_bierzmowania = trimmed(szafarz_bierzmowania_input);
    d.ksiega_bierzmowania = trimmed(ksiega_bierzmowania_input);
    d.data_slubu = _date_or_none(data_slubu_input);
    d.miejsce_slubu = trimmed(miejsce_slubu_input);
    d.swiadek_slubu_1 = trimmed(swiadek_slubu_1_input);
    d.swiadek_slubu_2 = trimmed(swiadek_slubu_2_input);
    d.duchowny_asystujacy = trimmed(duchowny_asystujacy_input);
    const QString spouse = trimmed(id_malzonka_input);
    // Tested after trimming, so blanks alone do not count as an id.
    if (!spouse.isEmpty()) d.id_malzonka = spouse;
    return d;
}

}  // namespace mk
