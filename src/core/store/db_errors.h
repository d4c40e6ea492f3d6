#pragma once

#include <QString>

namespace mk {

class DbError;

// The user's message for a failed database step: a Polish sentence saying
// what is wrong, then SQLite's own description.
QString describe_db_error(const DbError& error);

}  // namespace mk
