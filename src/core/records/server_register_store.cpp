#include "core/records/server_register_store.h"

namespace mk {

namespace {
[[noreturn]] void not_yet() {
    throw DbError(ErrorKind::other, QStringLiteral("rejestr na serwerze"), 0,
                  QStringLiteral("Ta wersja programu nie otwiera jeszcze rejestru na serwerze."));
}
}  // namespace

ServerRegisterStore::ServerRegisterStore(const QString& location) {
    try {
        location_ = parse_server_location(location);
    } catch (const ServerLocationError& e) {
        throw DbError(ErrorKind::cannot_open, e.message(), 0, e.message());
    }
}

bool ServerRegisterStore::holds_register() { not_yet(); }
void ServerRegisterStore::require_register() { not_yet(); }
void ServerRegisterStore::initialize() { not_yet(); }
std::optional<QString> ServerRegisterStore::read_setting(const QString&, const std::optional<QString>&) { not_yet(); }
QList<std::pair<QString, QString>> ServerRegisterStore::read_settings(const QStringList&) { not_yet(); }
void ServerRegisterStore::write_settings(const QList<std::pair<QString, QString>>&) { not_yet(); }
void ServerRegisterStore::read_records(RecordSink&) { not_yet(); }
std::optional<std::vector<DbValue>> ServerRegisterStore::find_record(const QString&) { not_yet(); }
WriteOutcome ServerRegisterStore::insert_record(const RecordData&, qint64*) { not_yet(); }
WriteOutcome ServerRegisterStore::update_record(qint64, const RecordData&, const std::optional<RowVersion>&) {
    not_yet();
}
WriteOutcome ServerRegisterStore::delete_records(const QList<DeleteTarget>&, const SafetyCopyStep&) { not_yet(); }
std::unique_ptr<RegisterImport> ServerRegisterStore::begin_import(const SafetyCopyStep&) { not_yet(); }
QString ServerRegisterStore::make_safety_copy(const QDateTime&, const QStringList&) { not_yet(); }

}  // namespace mk
