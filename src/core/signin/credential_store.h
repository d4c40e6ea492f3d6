#pragma once

#include <QString>

#include <optional>

namespace mk::credential_store {

// The one entry of the platform's credential store (Secret Service on Linux)
// that holds the remembered sign-in password, shared by both sign-in dialogs.
inline constexpr const char* service_name = "Metrykant";
inline constexpr const char* entry_key = "Login/password";

// A store that does not answer within this time counts as failed.
inline constexpr int time_out_ms = 10000;

enum class ReadStatus { found, not_found, failed };
struct ReadResult {
    ReadStatus status = ReadStatus::failed;
    QString password;
};

ReadResult read_password();
bool write_password(const QString& password);
// True when the entry is gone afterwards (also when it never existed).
bool delete_password();

// Any entry of the program's service, by its key (the sign-in's is
// entry_key; see server_password_store.h for the others).
ReadResult read_entry(const QString& key);
bool write_entry(const QString& key, const QString& password);
bool delete_entry(const QString& key);

}  // namespace mk::credential_store
