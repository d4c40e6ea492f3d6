/*
 * Turns a database error into its described text and shows it in a critical prompt.
 */
#include "gui/db_error_report.h"

#include "core/store/database.h"
#include "core/store/db_errors.h"
#include "gui/prompts.h"

namespace mk {

void report_db_error(QWidget* parent, const DbError& error) {
    Prompts::get().critical(parent, QStringLiteral("Błąd bazy danych"), describe_db_error(error));
}

}  // namespace mk
