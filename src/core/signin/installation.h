#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>

class QSettings;

namespace mk {

// Settings of the installation (not of the user): the offline account, the
// connectivity probe, the identity service. Read from the INI file named by
// METRYKANT_INSTALLATION, else from the system-wide Metrykant.ini.
namespace installation {

inline constexpr const char* default_probe_url = "https://www.google.com/";
inline constexpr const char* default_identity_url = "https://identitytoolkit.googleapis.com";
inline constexpr int default_identity_timeout_ms = 15000;

// Keys of the INI file.
inline constexpr const char* key_offline_username = "offline/username";
inline constexpr const char* key_offline_password_hash = "offline/password_hash";
inline constexpr const char* key_probe_url = "network/probe_url";
inline constexpr const char* key_identity_url = "network/identity_url";
inline constexpr const char* key_identity_timeout_ms = "network/identity_timeout_ms";
inline constexpr const char* key_ca_file = "network/ca_file";
inline constexpr const char* key_register_server = "register/server";
inline constexpr const char* key_register_ca_file = "register/ca_file";

// The settings object of the installation file.
std::unique_ptr<QSettings> open_settings();

// A URL the program may talk to: https, or plain http for a loopback host
// only (local test services). Anything else is refused.
bool is_allowed_url(const QUrl& url);

// Probe URL; empty when the setting is not an allowed URL.
QUrl probe_url();
// Base of the identity service's REST paths (scheme, host, optional path
// prefix, no trailing slash); empty when the setting is not an allowed URL.
QUrl identity_url();
// How long one exchange with the identity service may take in all.
int identity_timeout_ms();
// Certificates the installation trusts in addition to the system's.
QList<QSslCertificate> extra_ca_certificates();

// The register server the installation offers (a location
// "postgresql://user@host:port/db?…", which also presets the connection
// dialog); empty when none is set, or when the setting is not such a
// location or holds a password: a password never belongs in a file that
// every user can read, and such a setting leaves servers switched off.
QString register_server();
// The CA file that register servers' certificates are checked against,
// when the installation names one; empty otherwise.
QString register_ca_file();

struct OfflineAccount {
    QString username;
    QString password_hash;  // see password_hash.h
};
// The configured offline account; empty username when there is none.
OfflineAccount offline_account();
// Writes the offline account; false when the file cannot be written.
bool write_offline_account(const QString& username, const QString& password_hash, QString* error);

}  // namespace installation
}  // namespace mk
