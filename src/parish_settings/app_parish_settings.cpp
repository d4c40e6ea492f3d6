/*
 * Moves the parish settings between the stored settings and the window's input fields, and keeps
 * the logo preview in step with the path field. Loading and choosing a file both write the path
 * field first and then refresh the preview from it. Choosing a file stores nothing: the new path
 * lasts only once the settings are saved.
 */
#include "app/app.h"

#include "app/prompts.h"
#include "parish_settings/logo_preview.h"
#include "store/database.h"
#include "store/db_errors.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

namespace mk {

void App::load_settings() {
    // Runs while the window is built, outside any command: report here.
    try {
        logo_path_input->setText(get_setting(QStringLiteral("logo_path"), QStringLiteral("logo.png")).value_or(QString()));
        parafia_name_input->setText(get_setting(QStringLiteral("parafia_name"), QString()).value_or(QString()));
        parafia_address_input->setText(get_setting(QStringLiteral("parafia_address"), QString()).value_or(QString()));
        parafia_phone_input->setText(get_setting(QStringLiteral("parafia_phone"), QString()).value_or(QString()));
        parafia_email_input->setText(get_setting(QStringLiteral("parafia_email"), QString()).value_or(QString()));
    } catch (const DbError& e) {
        report_db_error(this, e);
    }
    // Runs after a failed load too, with whatever the path field holds by then.
    update_logo_preview();
}

void App::choose_logo_file() {
    const QString path = Prompts::get().open_file(this, QStringLiteral("Wybierz plik logo"), QString(),
                                                  QStringLiteral("Pliki graficzne (*.png *.jpg *.jpeg)"));
    // Without a path the field and the preview stay as they were.
    if (path.isEmpty()) return;
    logo_path_input->setText(path);
    update_logo_preview();
}

void App::update_logo_preview() {
    const QString path = logo_path_input->text();
    // A missing file keeps whatever the preview showed.
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    const QPixmap image(path);
    const QSize size = logo_preview_size(image.size());
    // A file that is there but does not load as an image clears the preview, unlike a missing one.
    if (image.isNull() || size.isEmpty()) {
        lbl_logo_preview->clear();
        return;
    }
    lbl_logo_preview->setPixmap(image.scaled(size));
}

void App::save_settings() {
    try {
        set_setting(QStringLiteral("logo_path"), logo_path_input->text());
        set_setting(QStringLiteral("parafia_name"), parafia_name_input->text());
        set_setting(QStringLiteral("parafia_address"), parafia_address_input->text());
        set_setting(QStringLiteral("parafia_phone"), parafia_phone_input->text());
        set_setting(QStringLiteral("parafia_email"), parafia_email_input->text());
    } catch (const DbError& e) {
        report_db_error(this, e);
        // An error skips the remaining writes, and this return keeps the success message from
        // showing.
        return;
    }
    Prompts::get().information(this, QStringLiteral("Ustawienia"), QStringLiteral("Zapisano ustawienia."));
}

}  // namespace mk
