#pragma once

#include <QString>

namespace mk {

class DbError;

// The user's message for a failed database step: a Polish sentence saying
// what is wrong, then SQLite's own description.
QString describe_db_error(const DbError& error);

// What failed, in one line for a message that says the rest: a server's own
// sentence for a server's fault ("Nie można połączyć się z serwerem
// rejestru …"), else the engine's description.
QString short_db_error(const DbError& error);

}  // namespace mk
