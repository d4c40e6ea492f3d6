#pragma once

#include <QString>

class QWidget;

namespace mk {

class DbError;

// The user's message for a failed database step: a Polish sentence saying
// what is wrong, then SQLite's own description.
QString describe_db_error(const DbError& error);

// Shows that message in a critical box titled "Błąd bazy danych".
void report_db_error(QWidget* parent, const DbError& error);

}  // namespace mk
