/*
 * Chooses the register the program works on, switches to it, and restores one from its safety
 * copy. A picked file first passes offer_restore, which deals with safety copies; whatever it
 * leaves goes to switch_register, which sets db_path, remembers it and refills the grid. The name
 * of the latest safety copy is kept in last_safety_copy_, so show_safety_copy has to run after the
 * step that sets it.
 */
#include "gui/app.h"

#include "core/records/register_store.h"

#include "gui/prompts.h"
#include "core/store/database.h"
#include "gui/database_setup_dialog.h"
#include "core/store/db_errors.h"
#include "core/store/safety_copy.h"
#include "core/store/schema.h"
#include "core/store/server_location.h"

#include <QDir>
#include <QFileInfo>
#include <QStatusBar>

namespace mk {

bool App::choose_database() {
    DatabaseSetupDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted || !dialog.db_path) return false;
    // Reached only when the dialog was accepted with a path, so cancelling leaves db_path as it
    // was.
    db_path = *dialog.db_path;
    remember_db_path(db_path);
    return true;
}

bool App::check_and_setup_database() {
    // A server register is reached by the first fill, whose failure the
    // start reports as any other.
    if (is_server_location(db_path)) return true;
    const QFileInfo info(db_path);
    // QFileInfo::exists is false for a link whose target is gone; the second test keeps such a
    // link as the register instead of opening the setup dialog.
    if (info.exists() || info.isSymLink()) return true;
    return choose_database();
}

void App::change_database_path() {
    const QString file = pick_register_file(this);
    if (file.isEmpty()) return;
    // False means an ordinary file, or a copy the user wants opened as it is; both become the
    // register in use.
    if (offer_restore(file)) return;
    switch_register(file);
}

void App::switch_register(const QString& location) {
    db_path = location;
    remember_db_path(db_path);
    try {
        load_data();
    } catch (const DbError& e) {
        // The switch has happened; the new register stays in use.
        Prompts::get().critical(this, QStringLiteral("Błąd"),
                                QStringLiteral("Nie można otworzyć bazy: %1").arg(short_db_error(e)));
        return;
    }
    Prompts::get().information(this, QStringLiteral("Sukces"), QStringLiteral("Załadowano bazę: %1").arg(db_path));
}

void App::require_register() {
    open_store(db_path)->require_register();
}

bool App::offer_restore(const QString& file) {
    const std::optional<CopyOrigin> origin = safety_copy_origin(file);
    if (!origin) return false;
    const QString register_path = QDir::toNativeSeparators(origin->register_path);
    const Prompts::Answer answer = Prompts::get().question_yes_no_cancel(
        this, QStringLiteral("Przywracanie kopii"),
        QStringLiteral("Wybrany plik jest kopią zapasową z %1. Przywrócić ją jako bazę danych %2?\n\n"
                       "Obecna baza zostanie zachowana jako kopia zapasowa.")
            .arg(origin->made.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), register_path));
    if (answer == Prompts::Answer::no) return false;
    if (answer == Prompts::Answer::cancel) {
        remember_db_path(db_path);  // the pick is undone
        return true;
    }
    try {
        // The copy being worked in (a copy opened before) stays whatever its age.
        const QString copy = make_safety_copy(origin->register_path, QDateTime::currentDateTime(), {db_path, file});
        // The register is copied before it is overwritten. If either step throws, the switch below
        // is skipped and db_path stays as it was.
        restore_safety_copy(file, origin->register_path);
        last_safety_copy_ = copy;
        show_safety_copy();
    } catch (const SafetyCopyError& e) {
        remember_db_path(db_path);
        Prompts::get().critical(this, QStringLiteral("Błąd"),
                                QStringLiteral("Nie udało się przywrócić kopii:\n%1").arg(e.message()));
        return true;
    }
    switch_register(origin->register_path);
    return true;
}

void App::show_safety_copy() {
    if (!last_safety_copy_.isEmpty())
        statusBar()->showMessage(QStringLiteral("Kopia zapasowa: %1").arg(QFileInfo(last_safety_copy_).fileName()));
}

bool App::keep_safety_copy(SafetyCopySource& source) {
    // Cleared first: when the user goes on without a copy, show_safety_copy then stays silent
    // instead of naming one from an earlier command.
    last_safety_copy_.clear();
    try {
        last_safety_copy_ = source.take_copy(QDateTime::currentDateTime(), {});
        return true;
    } catch (const SafetyCopyError& e) {
        return Prompts::get().question(
            this, QStringLiteral("Kopia zapasowa"),
            QStringLiteral("Nie udało się utworzyć kopii zapasowej:\n%1\n\nKontynuować bez kopii?").arg(e.message()));
    }
}

}  // namespace mk
