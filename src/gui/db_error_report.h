#pragma once

class QWidget;

namespace mk {

class DbError;

// Shows the user's message for a failed database step in a critical box
// titled "Błąd bazy danych".
void report_db_error(QWidget* parent, const DbError& error);

}  // namespace mk
