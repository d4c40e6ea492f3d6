#include "core/store/safety_copy.h"

#include "core/base/diagnostic_line.h"
#include "core/store/database.h"
#include "core/store/sqlite_file_descriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace mk {

namespace {

QString errno_text() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// The register's name as the copies carry it: the file name without ".db".
QString copy_base_name(const QString& db_path) {
    QString name = QFileInfo(db_path).fileName();
    if (name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive)) name.chop(3);
    return name;
}

const QString stamp_format = QStringLiteral("yyyy-MM-dd-HHmmss");

QRegularExpression copy_name_pattern(const QString& base) {
    return QRegularExpression(QStringLiteral("\\A%1-(\\d{4}-\\d{2}-\\d{2}-\\d{6})(?:-(\\d+))?\\.db\\z")
                                  .arg(QRegularExpression::escape(base)));
}

// Unfinished copies of one register: hidden, so no listing shows them as copies.
QString temp_prefix(const QString& base) { return QStringLiteral(".") + base + QStringLiteral(".kopia-"); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

void write_all(int fd, const char* data, size_t size, const QString& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw SafetyCopyError(QStringLiteral("nie można zapisać pliku %1: %2").arg(native(path), errno_text()));
        data += n;
        size -= size_t(n);
    }
}

void sync_folder(const QString& folder) {
    Fd dir{::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) ::fsync(dir.fd);
}

bool in_wal_mode(Database& db) {
    Statement mode = db.prepare("PRAGMA journal_mode");
    return mode.step() && mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
}

// The register's pages as they are on disk, read through SQLite's own file
// handle: opening and closing a second descriptor of the file would drop the
// locks SQLite holds on it. Under the write lock and before any change, the
// main file is the committed register.
void copy_main_file(Database& db, int to, const QString& temp_path) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        throw SafetyCopyError(QStringLiteral("nie można odczytać bazy danych"));
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        throw SafetyCopyError(QString::fromUtf8(sqlite3_errstr(SQLITE_IOERR)));
    const int from = sqlite_main_file_descriptor(db.handle());
    if (from >= 0) {
        loff_t in = 0;
        bool copied = true;
        while (in < size) {
            const ssize_t n = ::copy_file_range(from, &in, to, nullptr, size_t(size - in), 0);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            // A file system that cannot (EXDEV, EINVAL…): the plain reads instead.
            copied = false;
            break;
        }
        if (copied) return;
        if (::lseek(to, 0, SEEK_SET) != 0 || ::ftruncate(to, 0) != 0)
            throw SafetyCopyError(QStringLiteral("nie można zapisać pliku %1: %2").arg(native(temp_path), errno_text()));
    }
    // A chunk that stays in the CPU's cache between the read and the write:
    // 4 MiB chunks took three times as long.
    constexpr sqlite3_int64 chunk = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[size_t(std::min(chunk, std::max<sqlite3_int64>(size, 1)))]);
    for (sqlite3_int64 offset = 0; offset < size;) {
        const int n = int(std::min(chunk, size - offset));
        const int rc = file->pMethods->xRead(file, buffer.get(), n, offset);
        if (rc != SQLITE_OK) throw SafetyCopyError(QString::fromUtf8(sqlite3_errstr(rc)));
        write_all(to, buffer.get(), size_t(n), temp_path);
        offset += n;
    }
}

// A register in WAL mode keeps committed pages in its -wal file; SQLite's
// backup reads them. The backup cannot read through a connection inside a
// write transaction, so it reads through a second one: while `db` holds the
// write lock and has changed nothing, that one sees the register exactly as
// the command found it.
void backup_into(Database& db, const QString& temp_path) {
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    int rc = sqlite3_open_v2(db.path().toUtf8().constData(), &source, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    sqlite3* failed = source;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(source, Database::busy_timeout_ms);
        rc = sqlite3_open_v2(temp_path.toUtf8().constData(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
        failed = target;
    }
    if (rc == SQLITE_OK) {
        if (sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main")) {
            rc = sqlite3_backup_step(backup, -1);
            sqlite3_backup_finish(backup);
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        } else {
            rc = sqlite3_errcode(target);
        }
        // A copy of a WAL register is an ordinary one-file database.
        if (rc == SQLITE_OK) rc = sqlite3_exec(target, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    }
    const QString message = rc == SQLITE_OK ? QString()
                            : failed && sqlite3_errcode(failed) != SQLITE_OK
                                ? QString::fromUtf8(sqlite3_errmsg(failed))
                                : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close(source);
    const int close_rc = sqlite3_close(target);
    if (rc != SQLITE_OK) throw SafetyCopyError(message);
    if (close_rc != SQLITE_OK) throw SafetyCopyError(QString::fromUtf8(sqlite3_errstr(close_rc)));
}

void remove_leftovers(const QDir& folder, const QString& base) {
    const QString prefix = temp_prefix(base);
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : entries)
        if (info.fileName().startsWith(prefix)) QFile::remove(info.absoluteFilePath());
}

// Moves the finished copy to the first free name of its second; never over
// an existing file.
QString publish(const QString& temp_path, const QDir& folder, const QString& base, const QDateTime& now) {
    const QString stem = base + QLatin1Char('-') + now.toString(stamp_format);
    const QByteArray from = QFile::encodeName(temp_path);
    for (int n = 0; n < 10000; ++n) {
        const QString path = folder.filePath(n == 0 ? stem + QStringLiteral(".db")
                                                    : QStringLiteral("%1-%2.db").arg(stem).arg(n));
        const QByteArray to = QFile::encodeName(path);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return path;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the no-replace flag: the write lock keeps
            // other copies of this register out, so a plain test is enough.
            if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) continue;
            if (::rename(from.constData(), to.constData()) == 0) return path;
        }
        throw SafetyCopyError(QStringLiteral("nie można utworzyć pliku %1: %2").arg(native(path), errno_text()));
    }
    throw SafetyCopyError(QStringLiteral("brak wolnej nazwy pliku kopii w folderze %1").arg(native(folder.path())));
}

}  // namespace

QString unfinished_copy_path(const QString& folder, const QString& base) {
    return QDir(folder).filePath(temp_prefix(base) + QString::number(QRandomGenerator::system()->generate64(), 36) +
                                 QStringLiteral(".tmp"));
}

QString publish_copy(const QString& temp_path, const QString& folder, const QString& base, const QDateTime& now) {
    const QString path = publish(temp_path, QDir(folder), base, now);
    sync_folder(folder);
    return path;
}

QString safety_copy_folder(const QString& db_path) {
    return QFileInfo(db_path).absoluteDir().filePath(QStringLiteral("kopie"));
}

QString FileCopySource::take_copy(const QDateTime& now, const QStringList& in_use) {
    return make_safety_copy(db_, now, in_use);
}

QString make_safety_copy(Database& db, const QDateTime& now, const QStringList& in_use) {
    const QString db_path = db.path();
    // SQLite opens a file it may not write read-only and lets the transaction
    // begin; the command would fail at its first change, so it fails here,
    // before a copy of a register nobody can change.
    if (sqlite3_db_readonly(db.handle(), "main") == 1)
        throw DbError(QString::fromUtf8(sqlite3_errstr(SQLITE_READONLY)), SQLITE_READONLY);
    struct stat source {};
    if (::stat(QFile::encodeName(db_path).constData(), &source) != 0)
        throw SafetyCopyError(QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN)));
    const mode_t mode = source.st_mode & 0777;

    const QString folder_path = safety_copy_folder(db_path);
    // Created without access for others; the copies carry the register's own bits.
    if (::mkdir(QFile::encodeName(folder_path).constData(), 0770) != 0 && errno != EEXIST)
        throw SafetyCopyError(QStringLiteral("nie można utworzyć folderu %1").arg(native(folder_path)));
    if (!QFileInfo(folder_path).isDir())
        throw SafetyCopyError(QStringLiteral("nie można utworzyć folderu %1").arg(native(folder_path)));
    const QDir folder(folder_path);
    const QString base = copy_base_name(db_path);
    // Under the write lock no other copy of this register is being written.
    remove_leftovers(folder, base);

    const QString temp_path = unfinished_copy_path(folder_path, base);
    const QByteArray temp_name = QFile::encodeName(temp_path);
    try {
        Fd out{::open(temp_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
        if (out.fd < 0)
            throw SafetyCopyError(QStringLiteral("nie można utworzyć pliku %1: %2").arg(native(temp_path), errno_text()));
        if (::fchmod(out.fd, mode) != 0)
            throw SafetyCopyError(QStringLiteral("nie można ustawić praw pliku %1: %2").arg(native(temp_path), errno_text()));
        if (in_wal_mode(db)) {
            ::close(out.fd);
            out.fd = -1;
            backup_into(db, temp_path);
            out.fd = ::open(temp_name.constData(), O_WRONLY | O_CLOEXEC);
            if (out.fd < 0) throw SafetyCopyError(errno_text());
        } else {
            copy_main_file(db, out.fd, temp_path);
        }
        // The copy's time is the time in its name: a later one means it was changed since.
        const timespec times[2] = {{now.toSecsSinceEpoch(), 0}, {now.toSecsSinceEpoch(), 0}};
        ::futimens(out.fd, times);
        if (::fsync(out.fd) != 0)
            throw SafetyCopyError(QStringLiteral("nie można zapisać pliku %1: %2").arg(native(temp_path), errno_text()));
        if (::close(out.fd) != 0) {
            out.fd = -1;
            throw SafetyCopyError(QStringLiteral("nie można zapisać pliku %1: %2").arg(native(temp_path), errno_text()));
        }
        out.fd = -1;
    } catch (...) {
        ::unlink(temp_name.constData());
        throw;
    }
    QString copy_path;
    try {
        copy_path = publish_copy(temp_path, folder_path, base, now);
    } catch (...) {
        ::unlink(temp_name.constData());
        throw;
    }
    print_line(QStringLiteral("Kopia zapasowa: %1").arg(native(copy_path)));
    rotate_safety_copies(db_path, copy_path, in_use, now);
    return copy_path;
}

QString make_safety_copy(const QString& db_path, const QDateTime& now, const QStringList& in_use) {
    // Opening a missing path would create an empty register.
    if (!QFileInfo(db_path).isFile()) throw SafetyCopyError(QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN)));
    try {
        Database db(db_path);
        db.begin();
        return make_safety_copy(db, now, in_use);
    } catch (const DbError& e) {
        throw SafetyCopyError(e.message());
    }
}

void rotate_safety_copies(const QString& db_path, const QString& made, const QStringList& in_use,
                          const QDateTime& now) {
    rotate_copies_in(safety_copy_folder(db_path), copy_base_name(db_path), made, in_use, now);
}

void rotate_copies_in(const QString& folder_path, const QString& base, const QString& made,
                      const QStringList& in_use, const QDateTime& now) {
    const QDir folder(folder_path);
    const QRegularExpression pattern = copy_name_pattern(base);
    const QString made_path = QFileInfo(made).absoluteFilePath();
    QSet<QString> in_use_paths;
    for (const QString& path : in_use) in_use_paths.insert(QFileInfo(path).absoluteFilePath());
    struct Copy {
        QString path;
        QDateTime time;  // of its last writing
        bool future;     // written under a clock that was ahead
        QString stamp;
        long long number;
    };
    std::vector<Copy> copies;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& info : entries) {
        const QString path = info.absoluteFilePath();
        if (info.isSymLink() || path == made_path || in_use_paths.contains(path)) continue;
        const QRegularExpressionMatch match = pattern.match(info.fileName());
        if (!match.hasMatch()) continue;
        const QDateTime named = QDateTime::fromString(match.captured(1), stamp_format);
        const QDateTime written = info.lastModified();
        // Changed since it was made: somebody worked in it; it is theirs now.
        // The minute's grace covers copies of older versions and coarse file times.
        if (named.isValid() && written > named.addSecs(60)) continue;
        copies.push_back({path, written, written > now.addSecs(60), match.captured(1), match.captured(2).toLongLong()});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        if (a.future != b.future) return !a.future;
        if (a.time != b.time) return a.time > b.time;
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number;
    });
    std::vector<bool> keep(copies.size(), false);
    for (size_t i = 0; i < copies.size() && i + 1 < size_t(kept_safety_copies); ++i) keep[i] = true;
    // Newest first, so the first copy met on a day or in a month is its newest.
    const QDate today = now.date();
    const QDate first_day = today.addDays(1 - kept_daily_copies);
    const QDate first_month = QDate(today.year(), today.month(), 1).addMonths(1 - kept_monthly_copies);
    QSet<qint64> days;
    QSet<int> months;
    for (size_t i = 0; i < copies.size(); ++i) {
        if (copies[i].future) continue;
        const QDate day = copies[i].time.date();
        if (day >= first_day && day <= today && !days.contains(day.toJulianDay())) {
            days.insert(day.toJulianDay());
            keep[i] = true;
        }
        const int month = day.year() * 12 + day.month();
        if (day >= first_month && day <= today && !months.contains(month)) {
            months.insert(month);
            keep[i] = true;
        }
    }
    for (size_t i = 0; i < copies.size(); ++i)
        if (!keep[i]) QFile::remove(copies[i].path);
}

std::optional<CopyOrigin> safety_copy_origin(const QString& path) {
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    if (folder.dirName() != QLatin1String("kopie")) return std::nullopt;
    static const QRegularExpression name(QStringLiteral("\\A(.+)-(\\d{4}-\\d{2}-\\d{2}-\\d{6})(?:-\\d+)?\\.db\\z"));
    const QRegularExpressionMatch match = name.match(info.fileName());
    if (!match.hasMatch()) return std::nullopt;
    const QDateTime made = QDateTime::fromString(match.captured(2), stamp_format);
    if (!made.isValid()) return std::nullopt;
    QDir parent = folder;
    if (!parent.cdUp()) return std::nullopt;
    // "baza-…" is a copy of baza.db; a register named without ".db" keeps its whole name.
    for (const QString& candidate : {match.captured(1) + QStringLiteral(".db"), match.captured(1)}) {
        const QFileInfo beside(parent.filePath(candidate));
        if (beside.isFile()) return CopyOrigin{beside.filePath(), made};
    }
    return std::nullopt;
}

void restore_safety_copy(const QString& copy_path, const QString& register_path) {
    auto open = [](const QString& path, int flags) {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
            sqlite3_close(db);
            throw SafetyCopyError(message);
        }
        sqlite3_busy_timeout(db, Database::busy_timeout_ms);
        return db;
    };
    sqlite3* source = open(copy_path, SQLITE_OPEN_READONLY);
    sqlite3* target = nullptr;
    try {
        target = open(register_path, SQLITE_OPEN_READWRITE);
    } catch (...) {
        sqlite3_close(source);
        throw;
    }
    int rc = SQLITE_ERROR;
    QString message;
    if (sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main")) {
        // One step: the register changes in one transaction of its own journal.
        rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        message = QString::fromUtf8(sqlite3_errstr(rc));
    } else {
        message = QString::fromUtf8(sqlite3_errmsg(target));
    }
    sqlite3_close(source);
    sqlite3_close(target);
    if (rc != SQLITE_DONE) throw SafetyCopyError(message);
}

}  // namespace mk
