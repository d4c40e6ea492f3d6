#include "gui/app.h"

#include "gui/prompts.h"
#include "core/store/database.h"
#include "gui/database_setup_dialog.h"
#include "core/store/db_errors.h"
#include "core/store/safety_copy.h"
#include "core/store/schema.h"

#include <QFileInfo>

namespace mk {

bool App::choose_database() {
    DatabaseSetupDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted || !dialog.db_path) return false;
    db_path = *dialog.db_path;
    remember_db_path(db_path);
    return true;
}

bool App::check_and_setup_database() {
    const QFileInfo info(db_path);
    if (info.exists() || info.isSymLink()) return true;
    return choose_database();
}

void App::change_database_path() {
    const QString file = pick_register_file(this);
    if (file.isEmpty()) return;
    db_path = file;
    try {
        load_data();
    } catch (const DbError& e) {
        // The switch has happened; the new file stays in use.
        Prompts::get().critical(this, QStringLiteral("Błąd"),
                                QStringLiteral("Nie można otworzyć bazy: %1").arg(e.message()));
        return;
    }
    Prompts::get().information(this, QStringLiteral("Sukces"),
                               QStringLiteral("Załadowano bazę: %1").arg(file));
}

void App::require_register() {
    open_register(db_path);
}

bool App::keep_safety_copy() {
    try {
        make_safety_copy(db_path);
        return true;
    } catch (const SafetyCopyError& e) {
        return Prompts::get().question(
            this, QStringLiteral("Kopia zapasowa"),
            QStringLiteral("Nie udało się utworzyć kopii zapasowej:\n%1\n\nKontynuować bez kopii?").arg(e.message()));
    }
}

}  // namespace mk
