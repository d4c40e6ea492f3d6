#pragma once

#include "core/signin/installation.h"
#include "core/signin/password_hash.h"

#include <QFile>
#include <QSettings>

namespace mk::test {

// Per-user remembered sign-in data, as the dialogs keep it.
inline QSettings login_settings() { return QSettings(QStringLiteral("Metrykant"), QStringLiteral("Login")); }

// An offline account with the cheapest hash the program accepts, so that
// many attempts stay quick.
inline void provision_offline_account(const QString& name, const QString& password) {
    QSettings ini(qEnvironmentVariable("METRYKANT_INSTALLATION"), QSettings::IniFormat);
    ini.setValue(QLatin1String(installation::key_offline_username), name);
    ini.setValue(QLatin1String(installation::key_offline_password_hash), hash_password(password, password_hash_min_iterations));
}

inline void set_installation(const char* key, const QVariant& value) {
    QSettings ini(qEnvironmentVariable("METRYKANT_INSTALLATION"), QSettings::IniFormat);
    ini.setValue(QLatin1String(key), value);
}

// firebase_config.json in the working directory with the given web API key.
inline void write_firebase_config(const QString& api_key) {
    QFile file(QStringLiteral("firebase_config.json"));
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral(R"({"FIREBASE_CONFIG": {"apiKey": "%1", "authDomain": "demo-metrykant.firebaseapp.com",
 "projectId": "demo-metrykant", "storageBucket": "", "messagingSenderId": "", "appId": ""},
 "SERVICE_ACCOUNT_PATH": "serviceAccountKey.json"})")
                   .arg(api_key)
                   .toUtf8());
}

}  // namespace mk::test
