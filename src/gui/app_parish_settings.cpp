#include "gui/app.h"

#include "gui/prompts.h"
#include "core/documents/letterhead_logo.h"
#include "core/parish_settings/logo_preview.h"
#include "core/store/database.h"
#include "core/store/db_errors.h"
#include "gui/db_error_report.h"
#include "core/store/parish_settings_keys.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>

#include <array>
#include <utility>

namespace mk {

namespace keys = parish_settings_keys;

namespace {

// The text settings and the fields that show them, in the order of the tab.
std::array<std::pair<const char*, QLineEdit*>, 4> text_settings(const App& app) {
    return {{{keys::parafia_name, app.parafia_name_input},
             {keys::parafia_address, app.parafia_address_input},
             {keys::parafia_phone, app.parafia_phone_input},
             {keys::parafia_email, app.parafia_email_input}}};
}

}  // namespace

QWidget* App::build_settings_page() {
    auto* page = new QWidget(tabs);
    page->setObjectName(QStringLiteral("tab_ustawienia"));
    page->setAccessibleName(QStringLiteral("Ustawienia"));
    auto* form = new QFormLayout(page);

    // Carries the logo path; never placed on the page.
    logo_path_input = new QLineEdit(page);
    logo_path_input->setObjectName(QStringLiteral("logo_path_input"));
    logo_path_input->setAccessibleName(QStringLiteral("Ścieżka logo"));
    logo_path_input->hide();

    btn_load_logo = new QPushButton(QStringLiteral("Wgraj logo"), page);
    btn_load_logo->setObjectName(QStringLiteral("btn_load_logo"));
    btn_load_logo->setAccessibleName(QStringLiteral("Wgraj logo"));
    lbl_logo_preview = new QLabel(page);
    lbl_logo_preview->setObjectName(QStringLiteral("lbl_logo_preview"));
    lbl_logo_preview->setAccessibleName(QStringLiteral("Podgląd logo"));
    lbl_logo_preview->setFixedSize(150, 150);
    form->addRow(btn_load_logo, lbl_logo_preview);

    auto add_field = [&](QLineEdit*& field, const char* name, const QString& label) {
        field = new QLineEdit(page);
        field->setObjectName(QString::fromLatin1(name));
        field->setAccessibleName(label);
        form->addRow(label, field);
    };
    add_field(parafia_name_input, "parafia_name_input", QStringLiteral("Nazwa parafii:"));
    add_field(parafia_address_input, "parafia_address_input", QStringLiteral("Adres:"));
    add_field(parafia_phone_input, "parafia_phone_input", QStringLiteral("Telefon:"));
    add_field(parafia_email_input, "parafia_email_input", QStringLiteral("E-mail:"));

    btn_save_settings = new QPushButton(QStringLiteral("Zapisz ustawienia"), page);
    btn_save_settings->setObjectName(QStringLiteral("btn_save_settings"));
    btn_save_settings->setAccessibleName(QStringLiteral("Zapisz ustawienia"));
    form->addRow(btn_save_settings);
    return page;
}

void App::load_settings() {
    // Runs while the window is built, outside any command: report here.
    try {
        logo_path_input->setText(get_setting(QString::fromLatin1(keys::logo_path), QString::fromLatin1(default_logo_path))
                                     .value_or(QString()));
        for (const auto& [key, field] : text_settings(*this))
            field->setText(get_setting(QString::fromLatin1(key), QString()).value_or(QString()));
    } catch (const DbError& e) {
        report_db_error(this, e);
    }
    update_logo_preview();
}

void App::choose_logo_file() {
    const QString path = Prompts::get().open_file(this, QStringLiteral("Wybierz plik logo"), QString(),
                                                  QStringLiteral("Pliki graficzne (*.png *.jpg *.jpeg)"));
    if (path.isEmpty()) return;
    logo_path_input->setText(path);
    update_logo_preview();
}

void App::update_logo_preview() {
    const QString path = logo_path_input->text();
    // A missing file keeps whatever the preview showed.
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    const QPixmap image = QPixmap::fromImage(read_logo_image(path));
    const QSize size = logo_preview_size(image.size());
    if (image.isNull() || size.isEmpty()) {
        lbl_logo_preview->clear();
        return;
    }
    lbl_logo_preview->setPixmap(image.scaled(size));
}

void App::save_settings() {
    try {
        set_setting(QString::fromLatin1(keys::logo_path), logo_path_input->text());
        for (const auto& [key, field] : text_settings(*this)) set_setting(QString::fromLatin1(key), field->text());
    } catch (const DbError& e) {
        report_db_error(this, e);
        return;
    }
    Prompts::get().information(this, QStringLiteral("Ustawienia"), QStringLiteral("Zapisano ustawienia."));
}

}  // namespace mk
