#include "core/store/safety_copy.h"

#include "core/base/diagnostic_line.h"
#include "core/store/database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace mk {

namespace {

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

QString sqlite_message(sqlite3* db, int rc) {
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

Connection open_connection(const QString& path, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection connection(db);
    if (rc != SQLITE_OK) throw SafetyCopyError(sqlite_message(db, rc));
    return connection;
}

// The register's name as the copies carry it: the file name without ".db".
QString copy_base_name(const QString& db_path) {
    QString name = QFileInfo(db_path).fileName();
    if (name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive)) name.chop(3);
    return name;
}

QRegularExpression copy_name_pattern(const QString& base) {
    return QRegularExpression(QStringLiteral("\\A%1-(\\d{4}-\\d{2}-\\d{2}-\\d{6})(?:-(\\d+))?\\.db\\z")
                                  .arg(QRegularExpression::escape(base)));
}

// Reserves a new file name in the folder by creating the file exclusively, so
// that no existing copy is ever overwritten.
QString reserve_copy_file(const QDir& folder, const QString& base, const QDateTime& now) {
    const QString stem = base + QLatin1Char('-') + now.toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    for (int n = 0; n < 10000; ++n) {
        const QString name = n == 0 ? stem + QStringLiteral(".db") : QStringLiteral("%1-%2.db").arg(stem).arg(n);
        const QString path = folder.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path;
        const QFileInfo taken(path);
        if (taken.exists() || taken.isSymLink()) continue;
        throw SafetyCopyError(QStringLiteral("nie można utworzyć pliku %1: %2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    throw SafetyCopyError(QStringLiteral("brak wolnej nazwy pliku kopii w folderze %1")
                              .arg(QDir::toNativeSeparators(folder.path())));
}

void copy_pages(const QString& db_path, const QString& copy_path) {
    // Read-only: a register that vanished is not created again.
    Connection source = open_connection(db_path, SQLITE_OPEN_READONLY);
    Connection target = open_connection(copy_path, SQLITE_OPEN_READWRITE);
    sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    if (!backup) throw SafetyCopyError(sqlite_message(target.get(), SQLITE_ERROR));
    // One step copies every page under one read lock: a consistent copy. A
    // locked file is retried for as long as the busy timeout of every other
    // operation.
    QElapsedTimer waited;
    waited.start();
    int rc = SQLITE_OK;
    for (;;) {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || waited.elapsed() >= Database::busy_timeout_ms) break;
        QThread::msleep(20);
    }
    sqlite3_backup_finish(backup);
    // The backup's result code is the cause; neither connection's last message
    // need be about it.
    if (rc != SQLITE_DONE) throw SafetyCopyError(QString::fromUtf8(sqlite3_errstr(rc)));
    // Make the copy's file complete before the command goes on to change the register.
    const int close_rc = sqlite3_close(target.release());
    if (close_rc != SQLITE_OK) throw SafetyCopyError(QString::fromUtf8(sqlite3_errstr(close_rc)));
}

void remove_partial_copy(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

// Removes this register's copies beyond the newest `kept_safety_copies`,
// newest by the time in their names; the copy just made always stays.
void rotate_copies(const QDir& folder, const QString& base, const QString& made) {
    const QRegularExpression pattern = copy_name_pattern(base);
    struct Copy {
        QString stamp;
        long long number;
        QString path;
    };
    std::vector<Copy> copies;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& info : entries) {
        if (info.isSymLink() || info.absoluteFilePath() == QFileInfo(made).absoluteFilePath()) continue;
        const QRegularExpressionMatch match = pattern.match(info.fileName());
        if (!match.hasMatch()) continue;
        copies.push_back({match.captured(1), match.captured(2).toLongLong(), info.absoluteFilePath()});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number;
    });
    for (size_t i = kept_safety_copies - 1; i < copies.size(); ++i) QFile::remove(copies[i].path);
}

}  // namespace

QString safety_copy_folder(const QString& db_path) {
    return QFileInfo(db_path).absoluteDir().filePath(QStringLiteral("kopie"));
}

QString make_safety_copy(const QString& db_path, const QDateTime& now) {
    const QString folder_path = safety_copy_folder(db_path);
    if (!QDir().mkpath(folder_path))
        throw SafetyCopyError(QStringLiteral("nie można utworzyć folderu %1").arg(QDir::toNativeSeparators(folder_path)));
    const QDir folder(folder_path);
    const QString base = copy_base_name(db_path);
    const QString copy_path = reserve_copy_file(folder, base, now);
    try {
        copy_pages(db_path, copy_path);
    } catch (...) {
        remove_partial_copy(copy_path);
        throw;
    }
    print_line(QStringLiteral("Kopia zapasowa: %1").arg(QDir::toNativeSeparators(copy_path)));
    rotate_copies(folder, base, copy_path);
    return copy_path;
}

}  // namespace mk
