#include "support/core/test_env.h"

#include "core/records/record_columns.h"
#include "core/store/database.h"
#include "core/store/schema.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QSettings>
#include <QStandardPaths>

namespace mk::test {

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        qputenv(name_.constData(), *old_);
    else
        qunsetenv(name_.constData());
}

TestEnv::TestEnv()
    : dir_(std::make_unique<QTemporaryDir>()),
      old_cwd_(QDir::currentPath()),
      config_home_("XDG_CONFIG_HOME", path(QStringLiteral("config")).toUtf8()),
      installation_("METRYKANT_INSTALLATION", installation_file().toUtf8()) {
    const QString config = path(QStringLiteral("config"));
    QDir().mkpath(config);
    QStandardPaths::setTestModeEnabled(false);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    QDir::setCurrent(dir_->path());
}

TestEnv::~TestEnv() { QDir::setCurrent(old_cwd_); }

QString TestEnv::path(const QString& name) const {
    return name.isEmpty() ? dir_->path() : dir_->filePath(name);
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

void make_register(const QString& db_path) { initialize_database(db_path); }

void make_register_without_spouse_column(const QString& db_path) {
    QStringList cols;
    for (int i = 1; i < 26; ++i) cols << QString::fromLatin1(record_columns[size_t(i)].name) + " TEXT";
    exec_sql(db_path, "CREATE TABLE rekordy (id INTEGER PRIMARY KEY AUTOINCREMENT, " + cols.join(", ") + ")");
}

QStringList register_column_definitions() {
    QStringList definitions;
    for (const RecordColumn& column : record_columns) {
        const QString name = QString::fromLatin1(column.name);
        if (column.kind == ColumnKind::id) definitions << name + " INTEGER PRIMARY KEY AUTOINCREMENT";
        else if (column.kind == ColumnKind::spouse_id) definitions << name + " INTEGER";
        else if (name == "nazwisko" || name == "imiona") definitions << name + " TEXT NOT NULL";
        else definitions << name + " TEXT";
    }
    return definitions;
}

void make_foreign_register(const QString& db_path, const QStringList& columns) {
    exec_sql(db_path, "CREATE TABLE rekordy (" + columns.join(", ") + ")");
    exec_sql(db_path, "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT)");
}

QList<QStringList> query(const QString& db_path, const QString& sql) {
    Database db(db_path);
    const QByteArray utf8 = sql.toUtf8();
    auto q = db.prepare(utf8.constData());
    QList<QStringList> rows;
    while (q.step()) {
        QStringList row;
        for (int c = 0; c < q.column_count(); ++c)
            row << (q.is_null(c) ? QStringLiteral("<NULL>") : q.text(c));
        rows << row;
    }
    return rows;
}

void exec_sql(const QString& db_path, const QString& sql) {
    Database db(db_path);
    db.exec(sql.toUtf8().constData());
}

}  // namespace mk::test
