/*
 * Shows and edits the parish letterhead: logo, name, address, phone and e-mail. load_settings
 * copies the stored values into the line edits, and save_settings writes the current texts back.
 * The logo travels as a path in a hidden line edit; choosing a file changes only that path and the
 * preview, so nothing is stored until save_settings runs. The database path is passed in on each
 * call and not kept.
 */
#include "gui/parish_settings_page.h"

#include "core/documents/letterhead_logo.h"
#include "core/parish_settings/letterhead.h"
#include "core/parish_settings/logo_preview.h"
#include "gui/prompts.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace mk {

ParishSettingsPage::ParishSettingsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tab_ustawienia"));
    setAccessibleName(QStringLiteral("Ustawienia"));
    auto* form = new QFormLayout(this);

    // Carries the logo path; never placed on the page.
    logo_path_input = new QLineEdit(this);
    logo_path_input->setObjectName(QStringLiteral("logo_path_input"));
    logo_path_input->setAccessibleName(QStringLiteral("Ścieżka logo"));
    logo_path_input->hide();

    btn_load_logo = new QPushButton(QStringLiteral("Wgraj logo"), this);
    btn_load_logo->setObjectName(QStringLiteral("btn_load_logo"));
    btn_load_logo->setAccessibleName(QStringLiteral("Wgraj logo"));
    lbl_logo_preview = new QLabel(this);
    lbl_logo_preview->setObjectName(QStringLiteral("lbl_logo_preview"));
    lbl_logo_preview->setAccessibleName(QStringLiteral("Podgląd logo"));
    lbl_logo_preview->setFixedSize(150, 150);
    // The button takes the place of the row's label, with the preview beside it in the field
    // column.
    form->addRow(btn_load_logo, lbl_logo_preview);

    // Takes the member pointer by reference, so the new line edit is stored directly in the page's
    // member. addRow also creates the visible label and makes the field its buddy.
    auto add_field = [&](QLineEdit*& field, const char* name, const QString& label) {
        field = new QLineEdit(this);
        field->setObjectName(QString::fromLatin1(name));
        field->setAccessibleName(label);
        form->addRow(label, field);
    };
    add_field(parafia_name_input, "parafia_name_input", QStringLiteral("Nazwa parafii:"));
    add_field(parafia_address_input, "parafia_address_input", QStringLiteral("Adres:"));
    add_field(parafia_phone_input, "parafia_phone_input", QStringLiteral("Telefon:"));
    add_field(parafia_email_input, "parafia_email_input", QStringLiteral("E-mail:"));

    btn_save_settings = new QPushButton(QStringLiteral("Zapisz ustawienia"), this);
    btn_save_settings->setObjectName(QStringLiteral("btn_save_settings"));
    btn_save_settings->setAccessibleName(QStringLiteral("Zapisz ustawienia"));
    form->addRow(btn_save_settings);
}

void ParishSettingsPage::load_settings(const QString& db_path) {
    // Reading comes before any field is touched: if it throws, the page keeps its previous texts
    // and preview.
    const Letterhead head = read_letterhead(db_path);
    logo_path_input->setText(head.logo_path);
    parafia_name_input->setText(head.name);
    parafia_address_input->setText(head.address);
    parafia_phone_input->setText(head.phone);
    parafia_email_input->setText(head.email);
    update_logo_preview();
}

void ParishSettingsPage::choose_logo_file() {
    const QString path = Prompts::get().open_file(window(), QStringLiteral("Wybierz plik logo"), QString(),
                                                  QStringLiteral("Pliki graficzne (*.png *.jpg *.jpeg)"));
    // An empty path means the dialog was cancelled, so the current logo stays.
    if (path.isEmpty()) return;
    logo_path_input->setText(path);
    update_logo_preview();
}

void ParishSettingsPage::update_logo_preview() {
    const QString path = logo_path_input->text();
    // A missing file keeps whatever the preview showed.
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    const QPixmap image = QPixmap::fromImage(read_logo_image(path));
    // Runs before the null check, so logo_preview_size also receives the empty size of a null
    // image and has to cope with it.
    const QSize size = logo_preview_size(image.size());
    // The file exists but gave no usable picture: the label is emptied, so an older logo is not
    // taken for this one.
    if (image.isNull() || size.isEmpty()) {
        lbl_logo_preview->clear();
        return;
    }
    // Without an aspect-ratio argument, scaled stretches to exactly this size. The proportions
    // therefore depend entirely on what logo_preview_size returns.
    lbl_logo_preview->setPixmap(image.scaled(size));
}

void ParishSettingsPage::save_settings(const QString& db_path) {
    // The values are matched by position: logo path, name, address, phone, e-mail. Keep this order
    // in step with the fields of Letterhead, since swapped strings would still compile. If the
    // write throws, the confirmation below is not shown.
    write_letterhead(db_path, {logo_path_input->text(), parafia_name_input->text(), parafia_address_input->text(),
                               parafia_phone_input->text(), parafia_email_input->text()});
    Prompts::get().information(window(), QStringLiteral("Ustawienia"), QStringLiteral("Zapisano ustawienia."));
}

}  // namespace mk
