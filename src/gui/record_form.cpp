/*
 * Builds the dialog for adding or editing a register record and converts between its widgets and
 * record data. The form is driven by the column table behind record_field: one index k stands for
 * the column, its widget in fields_, its text in an incoming record and its slot in RecordData.
 * The constructor creates the widgets, arranges them in four sections, sets the tab order and
 * fills in an existing record if given. After the dialog is accepted, get_data reads the widgets
 * back. The column kind decides in each direction how a value is treated.
 */
#include "gui/record_form.h"

#include "gui/date_field.h"
#include "core/records/record_rules.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace mk {

namespace {

QString trimmed(const QLineEdit* field) { return field->text().trimmed(); }

}  // namespace

AddRecordForm::AddRecordForm(QWidget* parent, const std::optional<QStringList>& record)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AddRecordForm"));
    // Having a record at all selects editing. A present but empty list still gives "Edytuj
    // rekord", though _fill_fields then has nothing to fill in.
    const QString title = record ? QStringLiteral("Edytuj rekord") : QStringLiteral("Dodaj rekord");
    setWindowTitle(title);
    setAccessibleName(title);
    setFixedSize(800, 600);

    // Must come before the sections: create_section takes its widgets from fields_ and does not
    // create them.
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
    // Takes up spare height, so the sections stay together at the top.
    sections->addStretch(1);
    scroll_area->setWidget(content);
    // The scroll area gets the spare height. The button row is added to the outer layout, so it
    // stays visible while the fields scroll.
    layout->addWidget(scroll_area, 1);

    auto* buttons = new QHBoxLayout();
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
    connect(btn_save, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Tab order follows the reading order of the sections, then the buttons.
    QList<QWidget*> chain;
    // A date field contributes two stops, its line edit and then its calendar button. The order is
    // that of the column table, so it matches the screen only while the table lists the fields
    // section by section.
    for (QWidget* field : field_widgets()) {
        if (auto* date = qobject_cast<DateField*>(field)) {
            chain << date->line_edit() << date->calendar_button();
        } else {
            chain << field;
        }
    }
    chain << btn_save << btn_cancel;
    // Links neighbours: a chain of A, B, C gives A-B and B-C. setTabOrder needs both widgets in
    // the same window, so this has to wait until the section groups, created without a parent,
    // have been placed in the dialog.
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) setTabOrder(chain[i], chain[i + 1]);

    nazwisko_input->setFocus();

    if (record) _fill_fields(*record);
}

QList<QWidget*> AddRecordForm::field_widgets() const { return QList<QWidget*>(fields_.begin(), fields_.end()); }

// Gives null if the widget at k is not a QLineEdit, as for a date column. Check the column kind
// before using the result; date_field has the same rule in reverse.
QLineEdit* AddRecordForm::text_field(int k) const { return qobject_cast<QLineEdit*>(fields_[size_t(k)]); }

DateField* AddRecordForm::date_field(int k) const { return qobject_cast<DateField*>(fields_[size_t(k)]); }

// Creates one widget per column: a DateField for dates, a QLineEdit for the other kinds, including
// the spouse id. The named members set afterwards are second pointers to the same widgets, so a
// change through either is seen by both.
void AddRecordForm::_create_fields() {
    for (int k = 0; k < record_field_count; ++k) {
        const RecordColumn& column = record_field(k);
        QWidget* field = nullptr;
        if (column.kind == ColumnKind::date) {
            field = new DateField(this);
        } else {
            auto* edit = new QLineEdit(this);
            // The register has no length limit; the line edit's own would cut
            // a long text unseen.
            edit->setMaxLength(std::numeric_limits<int>::max());
            field = edit;
        }
        // The object name comes from the column name: "nazwisko" becomes "nazwisko_input".
        field->setObjectName(QString::fromLatin1(column.name) + QStringLiteral("_input"));
        fields_[size_t(k)] = field;
    }
    // Lookup is by column name, and the accessor must suit the column's kind: text_field on a date
    // column would leave the member null. When a column is renamed or changes kind, adjust its
    // line here too.
    nazwisko_input = text_field(field_index("nazwisko"));
    imiona_input = text_field(field_index("imiona"));
    data_urodzenia_input = date_field(field_index("data_urodzenia"));
    miejsce_urodzenia_input = text_field(field_index("miejsce_urodzenia"));
    wyznanie_input = text_field(field_index("wyznanie"));
    adres_input = text_field(field_index("adres"));
    imie_ojca_input = text_field(field_index("imie_ojca"));
    wyznanie_ojca_input = text_field(field_index("wyznanie_ojca"));
    imie_matki_input = text_field(field_index("imie_matki"));
    nazwisko_panienskie_input = text_field(field_index("nazwisko_panienskie"));
    wyznanie_matki_input = text_field(field_index("wyznanie_matki"));
    data_chrztu_input = date_field(field_index("data_chrztu"));
    miejsce_chrztu_input = text_field(field_index("miejsce_chrztu"));
    ksiega_chrztow_input = text_field(field_index("ksiega_chrztow"));
    data_bierzmowania_input = date_field(field_index("data_bierzmowania"));
    miejsce_bierzmowania_input = text_field(field_index("miejsce_bierzmowania"));
    imie_przyjete_input = text_field(field_index("imie_przyjete"));
    swiadek_bierzmowania_input = text_field(field_index("swiadek_bierzmowania"));
    szafarz_bierzmowania_input = text_field(field_index("szafarz_bierzmowania"));
    ksiega_bierzmowania_input = text_field(field_index("ksiega_bierzmowania"));
    data_slubu_input = date_field(field_index("data_slubu"));
    miejsce_slubu_input = text_field(field_index("miejsce_slubu"));
    swiadek_slubu_1_input = text_field(field_index("swiadek_slubu_1"));
    swiadek_slubu_2_input = text_field(field_index("swiadek_slubu_2"));
    duchowny_asystujacy_input = text_field(field_index("duchowny_asystujacy"));
    id_malzonka_input = text_field(field_index("id_malzonka"));
}

// Goes through the whole table and picks the columns of one section, keeping table order. Adding a
// field to the grid moves it from the dialog into the group. The group itself has no parent until
// the constructor adds it to the sections layout.
QGroupBox* AddRecordForm::create_section(FormSection section, const QString& title, const char* name) {
    auto* group = new QGroupBox(title);
    group->setObjectName(QString::fromLatin1(name));
    group->setAccessibleName(title);
    auto* grid = new QGridLayout(group);
    // Label, field, label, field: two fields to a row, a wide one alone.
    int row = 0, column = 0;
    for (int k = 0; k < record_field_count; ++k) {
        const RecordColumn& column_of_field = record_field(k);
        if (column_of_field.section != section) continue;
        // A wide field needs an empty row. If one normal field already stands in row 0, column is
        // 2, so the wide one moves to row 1 and the right half of row 0 stays empty.
        if (column_of_field.wide && column > 0) ++row, column = 0;
        QWidget* field = fields_[size_t(k)];
        const QString label = QString::fromUtf8(column_of_field.form_label);
        auto* lbl = new QLabel(label, group);
        lbl->setObjectName(QString::fromLatin1(column_of_field.name) + QStringLiteral("_label"));
        lbl->setBuddy(field);
        // The label text becomes the field's accessible name.
        field->setAccessibleName(label);
        if (auto* date = qobject_cast<DateField*>(field)) date->set_label(label);
        grid->addWidget(lbl, row, column);
        // A wide field spans grid columns 1 to 3, a normal one a single column.
        grid->addWidget(field, row, column + 1, 1, column_of_field.wide ? 3 : 1);
        column += column_of_field.wide ? 4 : 2;
        // Two normal fields take column from 0 to 2 to 4, and a wide one goes from 0 to 4 at once.
        // At 4 the row is full and the next field starts a new one.
        if (column == 4) ++row, column = 0;
    }
    return group;
}

QGroupBox* AddRecordForm::_create_personal_section() {
    personal_group = create_section(FormSection::personal, QStringLiteral("Dane osobowe"), "personal_group");
    return personal_group;
}

QGroupBox* AddRecordForm::_create_chrzest_section() {
    chrzest_group = create_section(FormSection::chrzest, QStringLiteral("Chrzest"), "chrzest_group");
    return chrzest_group;
}

QGroupBox* AddRecordForm::_create_bierzmowanie_section() {
    bierzmowanie_group =
        create_section(FormSection::bierzmowanie, QStringLiteral("Bierzmowanie"), "bierzmowanie_group");
    return bierzmowanie_group;
}

QGroupBox* AddRecordForm::_create_slub_section() {
    slub_group = create_section(FormSection::slub, QStringLiteral("Ślub"), "slub_group");
    return slub_group;
}

void AddRecordForm::_fill_fields(const QStringList& record) {
    // Stops at the shorter of the two: a record with 3 texts fills fields 0 to 2 and leaves the
    // rest alone, and surplus texts are ignored. The texts must be in field order.
    for (int k = 0; k < record_field_count && k < record.size(); ++k) {
        const QString& text = record[k];
        switch (record_field(k).kind) {
        case ColumnKind::date:
            // Read as if typed: a date (one-digit months or days, as
            // imported, or day first with dots) is shown as yyyy-MM-dd, any
            // other text stays, marked, so that saving never drops it unseen.
            date_field(k)->set_text(text);
            break;
        case ColumnKind::spouse_id:
            if (!text.isEmpty()) text_field(k)->setText(text);
            break;
        default:
            text_field(k)->setText(text);
        }
    }
}

// Returns the first date field, in table order, whose text is marked invalid, or null if there is
// none. get_data does not consult it, so code that saves has to ask separately. The form keeps
// ownership of the field.
const DateField* AddRecordForm::first_invalid_date() const {
    for (int k = 0; k < record_field_count; ++k)
        if (record_field(k).kind == ColumnKind::date && date_field(k)->has_invalid_text()) return date_field(k);
    return nullptr;
}

std::optional<QString> AddRecordForm::_date_or_none(const DateField* field) {
    const auto date = field->date();
    if (!date) return std::nullopt;
    // The stored text uses the same format as the display, for example 2001-03-05.
    return date->toString(QString::fromLatin1(DateField::display_format));
}

// Reads the widgets without changing them. Missing values differ by kind: a date or spouse id
// becomes "no value", while an empty text field stays an empty string.
RecordData AddRecordForm::get_data() const {
    RecordData d;
    for (int k = 0; k < record_field_count; ++k) {
        switch (record_field(k).kind) {
        case ColumnKind::date:
            d.set(k, _date_or_none(date_field(k)));
            break;
        case ColumnKind::spouse_id: {
            const QString spouse = trimmed(text_field(k));
            // Trimming comes first, so "  12 " is stored as "12", and a field holding only spaces
            // counts as no spouse.
            d.set(k, spouse.isEmpty() ? std::nullopt : std::optional<QString>(spouse));
            break;
        }
        default:
            d.set(k, trimmed(text_field(k)));
        }
    }
    return d;
}

}  // namespace mk
