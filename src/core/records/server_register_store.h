#pragma once

#include "core/records/register_store.h"
#include "core/store/server_location.h"

namespace mk {

// A register on a PostgreSQL server, shared by the office's workstations.
// Writers take the register's write lock one at a time (5 s limit, then the
// busy failure); readers never wait. Each row's version is the server's own
// (xmin), so an entry changed on another workstation is seen as stale.
class ServerRegisterStore : public RegisterStore {
public:
    // Throws DbError for a location that cannot be used.
    explicit ServerRegisterStore(const QString& location);

    const QString& location() const override { return location_.text; }
    bool is_server() const override { return true; }

    bool holds_register() override;
    void require_register() override;
    void initialize() override;
    bool has_spouse_column() override { return true; }
    bool add_spouse_column(const SafetyCopyStep&) override { return true; }

    std::optional<QString> read_setting(const QString& key, const std::optional<QString>& default_value) override;
    QList<std::pair<QString, QString>> read_settings(const QStringList& keys) override;
    void write_settings(const QList<std::pair<QString, QString>>& pairs) override;

    void read_records(RecordSink& sink) override;
    std::optional<std::vector<DbValue>> find_record(const QString& id) override;

    WriteOutcome insert_record(const RecordData& data, qint64* new_id) override;
    WriteOutcome update_record(qint64 id, const RecordData& data, const std::optional<RowVersion>& seen) override;
    WriteOutcome delete_records(const QList<DeleteTarget>& targets, const SafetyCopyStep& copy) override;
    std::unique_ptr<RegisterImport> begin_import(const SafetyCopyStep& copy) override;

    QString make_safety_copy(const QDateTime& now, const QStringList& in_use) override;

private:
    ServerLocation location_;
};

}  // namespace mk
