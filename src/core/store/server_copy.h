#pragma once

#include "core/base/message_error.h"
#include "core/store/server_connection.h"

#include <QDateTime>
#include <QString>

namespace mk {

// An upload or snapshot refused for its data (not for the server); the
// message says which entry and column, in Polish.
class RegisterCopyError : public MessageError {
public:
    using MessageError::MessageError;
};

struct UploadSummary {
    qint64 entries = 0;
    qint64 settings = 0;
    qint64 next_id = 0;  // the id the server gives out next
};

// Copies a file register onto the server's register in one transaction:
// every entry with its id, every setting, and the id sequence set past both
// the highest id and the file's own AUTOINCREMENT counter, so that no id the
// file ever gave out is given out again. The server's register must be
// empty unless `replace`, which first removes its entries and settings.
// A value the server cannot hold exactly (U+0000 in a text, a number or
// binary data in a text column, binary data anywhere) refuses the whole
// upload with RegisterCopyError; a server failure throws ServerError, a file
// that cannot be read DbError. Either way the server's register is unchanged.
UploadSummary upload_file_register(ServerConnection& connection, const QString& db_path, bool replace);

// The folder of the server registers' safety copies: "kopie" in the
// per-user data folder.
QString server_safety_copy_folder();

// Writes one consistent snapshot (a REPEATABLE READ READ ONLY transaction)
// of the server's register as a file register with the file schema, its
// ids and its id sequence, as <folder>/<host>-<db>-yyyy-MM-dd-HHmmss.db
// ("-1", "-2"… when that name is taken); prints "Kopia zapasowa: {path}" and
// keeps the newest kept_safety_copies copies of this register (and those of
// `in_use`). Returns the path. Throws ServerError or SafetyCopyError; a
// partial copy is removed.
QString snapshot_server_register(ServerConnection& connection, const QString& folder,
                                 const QDateTime& now = QDateTime::currentDateTime(),
                                 const QStringList& in_use = {});

}  // namespace mk
