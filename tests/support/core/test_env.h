#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace mk::test {

// Sets an environment variable for its lifetime and then puts back what was
// there before (also "unset"), so that a failed check cannot leak it into
// the next test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray name_;
    std::optional<QByteArray> old_;
};

// A fresh temporary folder that becomes the working directory, the per-user
// settings folder (XDG_CONFIG_HOME) and the home of the installation
// settings file (METRYKANT_INSTALLATION). Restores the working directory and
// both variables on destruction.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();

    QString path(const QString& name = QString()) const;
    QString installation_file() const { return path(QStringLiteral("installation.ini")); }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString old_cwd_;
    ScopedEnv config_home_;
    ScopedEnv installation_;
};

// A file's bytes ("<missing>" when it cannot be read, so that a vanished file
// never compares equal to an empty one), and writing them; a failed write
// fails the current test.
QByteArray read_file(const QString& path);
void write_file(const QString& path, const QByteArray& bytes);

// Creates an empty register with both tables.
void make_register(const QString& db_path);
// Creates a register as older versions left it: table rekordy of text
// columns without id_malzonka, and no settings table.
void make_register_without_spouse_column(const QString& db_path);

// The definitions of the 27 columns of the program's own rekordy, in order
// ("id INTEGER PRIMARY KEY AUTOINCREMENT", "nazwisko TEXT NOT NULL", ...).
QStringList register_column_definitions();
// Creates a register as another program might have made it: table rekordy
// of the given column definitions in the given order, and table settings.
void make_foreign_register(const QString& db_path, const QStringList& columns);

// Runs SQL on the file and returns the rows as text lists (NULL as "<NULL>").
QList<QStringList> query(const QString& db_path, const QString& sql);
void exec_sql(const QString& db_path, const QString& sql);

}  // namespace mk::test
