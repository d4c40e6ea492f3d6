#pragma once

#include "core/base/message_error.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mk {

class Database;

// A safety copy that could not be made; `message` says why.
class SafetyCopyError : public MessageError {
public:
    using MessageError::MessageError;
};

// What the rotation keeps of one register's copies: the newest ones, and
// the newest of each of the last days and months that have one.
constexpr int kept_safety_copies = 30;
constexpr int kept_daily_copies = 14;
constexpr int kept_monthly_copies = 12;

// The folder of a register's safety copies: "kopie" beside the file.
QString safety_copy_folder(const QString& db_path);

// Copies the register that `db` is open on into
// kopie/<name without .db>-yyyy-MM-dd-HHmmss.db beside it ("-1", "-2"… added
// when that name is taken). `db` must be inside the transaction that holds
// the register's write lock (Database::begin) and must not have changed
// anything yet: the copy is then the register exactly as the command found
// it, and a command that cannot get the lock (busy, read-only) never gets
// this far. The copy is written under a temporary name, synced and only then
// renamed, so a crash leaves no half copy under a copy's name; it takes the
// register's permission bits, and its modification time is set to `now`.
// Prints "Kopia zapasowa: {path}", removes leftovers of unfinished copies of
// this register and rotates its copies (see rotate_safety_copies); `in_use`
// names files that must stay whatever their age. Returns the copy's path.
// Throws SafetyCopyError, nothing of a failed copy staying, and DbError for
// a register that can only be read.
QString make_safety_copy(Database& db, const QDateTime& now = QDateTime::currentDateTime(),
                         const QStringList& in_use = {});

// Where a command's safety copy comes from: the register as the command's
// write transaction found it, before it changed anything.
class SafetyCopySource {
public:
    virtual ~SafetyCopySource() = default;
    // Takes the copy and returns its path (see make_safety_copy). Throws
    // SafetyCopyError.
    virtual QString take_copy(const QDateTime& now, const QStringList& in_use) = 0;
};

// A file register's: make_safety_copy on the command's own connection.
class FileCopySource : public SafetyCopySource {
public:
    explicit FileCopySource(Database& db) : db_(db) {}
    QString take_copy(const QDateTime& now, const QStringList& in_use) override;

private:
    Database& db_;
};

// What a command that changes many entries runs once its transaction holds
// the write lock and before it changes anything: takes the copy from the
// source and returns false when the command is to stop with nothing changed.
using SafetyCopyStep = std::function<bool(SafetyCopySource&)>;

// The same on a connection of its own, for a register that is not being
// changed at the same time. Fails for a register that does not exist.
QString make_safety_copy(const QString& db_path, const QDateTime& now = QDateTime::currentDateTime(),
                         const QStringList& in_use = {});

// Of one register's copies in `folder`, keeps `made`, the newest
// kept_safety_copies (counting `made`), the newest of each of the last
// kept_daily_copies days and of the last kept_monthly_copies months, every
// copy changed since it was made (modified later than its name's time) and
// those of `in_use`; removes the others. Copies are ordered by their modification
// time; one dated later than `now` was made under a clock that was ahead and
// counts as older than every other. Nothing else in the folder is touched.
void rotate_safety_copies(const QString& db_path, const QString& made, const QStringList& in_use,
                          const QDateTime& now);

// A finished copy of the register called `base` is written first under an
// unfinished copy's name in `folder` (hidden, never taken for a copy), then
// published: renamed to the first free <base>-yyyy-MM-dd-HHmmss[-n].db of
// `now`, never over an existing file, and the folder synced. Throws
// SafetyCopyError.
QString unfinished_copy_path(const QString& folder, const QString& base);
QString publish_copy(const QString& temp_path, const QString& folder, const QString& base, const QDateTime& now);

// The same rule over the copies named <base>-yyyy-MM-dd-HHmmss[-n].db in
// `folder`: those of a register with no file of its own (on a server).
void rotate_copies_in(const QString& folder, const QString& base, const QString& made, const QStringList& in_use,
                      const QDateTime& now);

// What a file in a "kopie" folder is a safety copy of: the register beside
// the folder whose name the file carries, and the time in the name. No value
// when the file is no such copy or that register does not exist.
struct CopyOrigin {
    QString register_path;
    QDateTime made;
};
std::optional<CopyOrigin> safety_copy_origin(const QString& path);

// Puts the copy's contents into the register through SQLite, so that the
// register keeps its file, its mode and is never seen half written, also by
// another program that has it open. Throws SafetyCopyError.
void restore_safety_copy(const QString& copy_path, const QString& register_path);

}  // namespace mk
