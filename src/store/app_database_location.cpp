#include "app/app.h"

#include "app/prompts.h"
#include "store/database.h"
#include "store/database_setup_dialog.h"
#include "store/db_errors.h"

#include <QFileInfo>

namespace mk {

namespace {

// Lets the user pick or create a register; false when the dialog is cancelled.
bool choose_database(App& app) {
    DatabaseSetupDialog dialog(&app);
    if (dialog.exec() != QDialog::Accepted || !dialog.db_path) return false;
    app.db_path = *dialog.db_path;
    remember_db_path(app.db_path);
    return true;
}

}  // namespace

bool App::check_and_setup_database() {
    const QFileInfo info(db_path);
    if (info.exists() || info.isSymLink()) return true;
    return choose_database(*this);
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

bool App::start() {
    if (!current_user) return false;
    try {
        init_ui();
        return true;
    } catch (const DbError& first) {
        // The frame is built but the register could not be shown: say why and
        // offer the choice of another file until one loads or the user gives up.
        std::optional<DbError> error = first;
        while (error) {
            report_db_error(this, *error);
            if (!choose_database(*this)) {
                current_user.reset();
                return false;
            }
            error.reset();
            try {
                // The rest of init_ui's fill, in its order.
                load_data();
                load_settings();
                _register_pl_fonts_once();
            } catch (const DbError& e) {
                error = e;
            }
        }
        return true;
    }
}

}  // namespace mk
