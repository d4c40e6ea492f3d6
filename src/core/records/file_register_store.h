/*
 * Keeps a register in a SQLite file and holds nothing but its path. The methods that touch the
 * file open it anew on each call, so no connection or transaction outlives a call, except in the
 * import that begin_import hands out.
 */
#pragma once

#include "core/records/register_store.h"

namespace mk {

// A register in a SQLite file: the program's own embedded store.
class FileRegisterStore : public RegisterStore {
public:
    explicit FileRegisterStore(const QString& path) : path_(path) {}

    const QString& location() const override { return path_; }
    bool is_server() const override { return false; }

    bool holds_register() override;
    void require_register() override;
    void initialize() override;
    bool has_spouse_column() override;
    bool add_spouse_column(const SafetyCopyStep& copy) override;

    std::optional<QString> read_setting(const QString& key, const std::optional<QString>& default_value) override;
    QList<std::pair<QString, QString>> read_settings(const QStringList& keys) override;
    void write_settings(const QList<std::pair<QString, QString>>& pairs) override;

    void read_records(RecordSink& sink) override;
    std::optional<std::vector<DbValue>> find_record(const QString& id) override;

    WriteOutcome insert_record(const RecordData& data, qint64* new_id) override;
    // Without a `seen` version the update goes ahead whatever the row now holds; with one, a
    // differing row gives `stale`.
    WriteOutcome update_record(qint64 id, const RecordData& data, const std::optional<RowVersion>& seen) override;
    WriteOutcome delete_records(const QList<DeleteTarget>& targets, const SafetyCopyStep& copy) override;
    // Null when the copy step declines. Otherwise the import owns the connection, and its
    // transaction stays open until commit().
    std::unique_ptr<RegisterImport> begin_import(const SafetyCopyStep& copy) override;

    QString make_safety_copy(const QDateTime& now, const QStringList& in_use) override;

private:
    QString path_;
};

}  // namespace mk
