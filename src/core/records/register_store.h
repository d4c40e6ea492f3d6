#pragma once

#include "core/records/record_store.h"
#include "core/records/row_version.h"
#include "core/store/database.h"
#include "core/store/safety_copy.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mk {

// One stored value as the grid shows it: a whole number's digits, a real
// number's shortest round-trip text, a text's UTF-8; no bytes for NULL.
// The bytes stay valid only for the call that hands them over.
struct StoredCell {
    ValueKind kind = ValueKind::null;
    const char* utf8 = nullptr;
    size_t size = 0;
};

// Where a fill puts the rows it reads, in id order.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // The 27 values of one entry in record column order; `version` is the
    // back end's own row version, or none when the sink is to compute it
    // from the values (row_version_of).
    virtual void row(const StoredCell* cells, std::optional<RowVersion> version) = 0;
};

// The writes of one import, in one transaction under the register's write
// lock, committed by `commit` and rolled back when dropped without it. Field
// values are the 26 fields' UTF-8 in column order (an empty view is the
// empty text).
class RegisterImport {
public:
    virtual ~RegisterImport() = default;
    // The highest id when the import began; none for an empty register.
    virtual std::optional<qint64> highest_id() = 0;
    // Deletes the entry; false when no entry had the id.
    virtual bool remove(qint64 id) = 0;
    // Overwrites the entry's fields; false when no entry had the id. An
    // update that cannot be written at all (an older register) throws, but
    // only for an entry that is there.
    virtual bool update(qint64 id, const QByteArrayView* fields) = 0;
    // Adds an entry and returns its new id.
    virtual qint64 insert(const QByteArrayView* fields) = 0;
    // True when the failure ends the whole import (the connection, the
    // disk, the lock), false when it is the one row's error.
    virtual bool ends_import(const DbError& error) const = 0;
    virtual void commit() = 0;
};

// A parish register, wherever it is kept: in a file (SQLite) or on a
// PostgreSQL server. Every call works on a connection of its own (opened,
// used, committed, closed), so a failed call leaves the register as it was;
// failures throw DbError, whose kind chooses the user's message.
class RegisterStore {
public:
    virtual ~RegisterStore() = default;

    // The location it was opened from: a file path or a server location.
    virtual const QString& location() const = 0;
    virtual bool is_server() const = 0;

    // True when it holds a register (table rekordy); only reads. A file
    // that does not exist throws.
    virtual bool holds_register() = 0;
    // Throws DbError unless it holds a register.
    virtual void require_register() = 0;
    // Creates the register, or upgrades an older one; prints its progress lines.
    virtual void initialize() = 0;
    // False when the register lacks a column that a write needs (an older
    // file register without id_malzonka); add_spouse_column adds it.
    virtual bool has_spouse_column() = 0;
    virtual bool add_spouse_column(const SafetyCopyStep& copy) = 0;

    // The settings table.
    virtual std::optional<QString> read_setting(const QString& key, const std::optional<QString>& default_value) = 0;
    // The values of the keys that are stored (a stored NULL as the empty text).
    virtual QList<std::pair<QString, QString>> read_settings(const QStringList& keys) = 0;
    // Every pair or none, into an existing register only.
    virtual void write_settings(const QList<std::pair<QString, QString>>& pairs) = 0;

    // Every entry in id order.
    virtual void read_records(RecordSink& sink) = 0;
    // One entry's 27 values in record column order, found by an id given as
    // text (the column's integer affinity makes "007" find 7); none when no
    // entry has it.
    virtual std::optional<std::vector<DbValue>> find_record(const QString& id) = 0;

    virtual WriteOutcome insert_record(const RecordData& data, qint64* new_id) = 0;
    virtual WriteOutcome update_record(qint64 id, const RecordData& data, const std::optional<RowVersion>& seen) = 0;
    virtual WriteOutcome delete_records(const QList<DeleteTarget>& targets, const SafetyCopyStep& copy) = 0;
    // Starts an import: takes the write lock, then runs `copy`; none when
    // the copy step said to stop (nothing changed).
    virtual std::unique_ptr<RegisterImport> begin_import(const SafetyCopyStep& copy) = 0;

    // A safety copy of the register as it is, on a connection of its own.
    virtual QString make_safety_copy(const QDateTime& now, const QStringList& in_use) = 0;
};

// The store for a location: a server location ("postgresql://…") or else a
// file path. Opening connects to nothing yet. Throws DbError for a server
// location that cannot be used (a password in it, no host).
std::unique_ptr<RegisterStore> open_store(const QString& location);

}  // namespace mk
