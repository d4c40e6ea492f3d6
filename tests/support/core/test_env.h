#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <QStringList>

#include "core/store/database.h"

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
// settings folder (XDG_CONFIG_HOME), the per-user data folder
// (XDG_DATA_HOME: a server register's safety copies) and the home of the
// installation settings file (METRYKANT_INSTALLATION). Restores the working
// directory and the variables on destruction.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();

    QString path(const QString& name = QString()) const;
    QString installation_file() const { return path(QStringLiteral("installation.ini")); }
    // Where a register for this test goes: the file path(name), or in a
    // server run (server_register_run) a fresh database of its own on the
    // test server, dropped with this environment. Nothing is created yet.
    QString register_location(const QString& name);

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QStringList server_databases_;
    QString old_cwd_;
    ScopedEnv config_home_;
    ScopedEnv data_home_;
    ScopedEnv installation_;
};

// A file's bytes ("<missing>" when it cannot be read, so that a vanished file
// never compares equal to an empty one), and writing them; a failed write
// fails the current test.
QByteArray read_file(const QString& path);
void write_file(const QString& path, const QByteArray& bytes);

// True when the register tests run against the PostgreSQL test server
// (METRYKANT_TEST_REGISTER=server): each fixture's register is then a
// database of its own there. Such a run without a test server exits at
// start with code 77, which CTest counts as skipped.
bool server_register_run();

// Creates an empty register with both tables: a file, or at a server
// location through the program's own store (open_store → initialize).
void make_register(const QString& location);
// Creates a register as older versions left it: table rekordy of text
// columns without id_malzonka, and no settings table.
void make_register_without_spouse_column(const QString& db_path);

// The definitions of the 27 columns of the program's own rekordy, in order
// ("id INTEGER PRIMARY KEY AUTOINCREMENT", "nazwisko TEXT NOT NULL", ...).
QStringList register_column_definitions();
// Creates a register as another program might have made it: table rekordy
// of the given column definitions in the given order, and table settings.
void make_foreign_register(const QString& db_path, const QStringList& columns);

// Stores one setting of an existing register (write_setting for a file,
// the program's store on the server).
void store_setting(const QString& location, const QString& key, const QString& value);
// Inserts one entry of the 27 values in record column order, id kept, as
// the file stores them (the spouse id through INTEGER affinity; on the
// server the id sequence moves past the id).
void insert_values(const QString& location, const std::vector<DbValue>& values);

// What a test compares to see that a failed command changed nothing: a
// file's bytes; on the server every row of both tables and the id
// sequence, as text.
QByteArray register_state(const QString& location);
// From now on the register refuses writes: a file by its write-version byte
// (SQLite then treats it as read-only, also for root), a server database by
// default_transaction_read_only for every new connection.
void make_register_read_only(const QString& location);

// Runs SQL on the register and returns the rows as text lists (NULL as
// "<NULL>", numbers as their digits). At a server location simple SQLite
// test SQL is carried over: "SELECT *" and id_malzonka name the file's one
// spouse column (its three typed columns on the server, read back as one
// text), typeof() answers as SQLite would, an insert naming ids keeps them
// and moves the id sequence past them as AUTOINCREMENT does.
QList<QStringList> query(const QString& location, const QString& sql);
void exec_sql(const QString& location, const QString& sql);

}  // namespace mk::test

// Skips a test case in a server run: what it checks exists only for a
// register in a file (the file's bytes, modes, SQLite's own pragmas).
#define MK_FILE_REGISTER_ONLY(reason)                                       \
    do {                                                                    \
        if (mk::test::server_register_run()) QSKIP("file register only: " reason); \
    } while (false)
