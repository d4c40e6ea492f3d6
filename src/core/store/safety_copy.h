#pragma once

#include "core/base/message_error.h"

#include <QDateTime>
#include <QString>

namespace mk {

// A safety copy that could not be made; `message` says why.
class SafetyCopyError : public MessageError {
public:
    using MessageError::MessageError;
};

// How many copies of one register the folder keeps.
constexpr int kept_safety_copies = 30;

// The folder of a register's safety copies: "kopie" beside the file.
QString safety_copy_folder(const QString& db_path);

// Copies the register as it is now into
// kopie/<name without .db>-yyyy-MM-dd-HHmmss.db beside it ("-1", "-2"… added
// when that name is taken), with SQLite's online backup, so the copy is
// consistent even while another program has the file open; a lock is waited
// for as long as every other operation waits. Prints "Kopia zapasowa: {path}"
// and then removes this register's copies beyond the newest
// kept_safety_copies; nothing else in the folder is touched. Returns the
// copy's path. Throws SafetyCopyError; a partial copy is removed.
QString make_safety_copy(const QString& db_path, const QDateTime& now = QDateTime::currentDateTime());

}  // namespace mk
