#pragma once

#include "signin/installation.h"
#include "signin/password_hash.h"

#include <QDialog>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QTimer>

namespace mk::test {

// Per-user remembered sign-in data, as the dialogs keep it.
inline QSettings login_settings() { return QSettings(QStringLiteral("Metrykant"), QStringLiteral("Login")); }

// An offline account with a cheap hash, so that many attempts stay quick.
inline void provision_offline_account(const QString& name, const QString& password) {
    QSettings ini(qEnvironmentVariable("METRYKANT_INSTALLATION"), QSettings::IniFormat);
    ini.setValue(QLatin1String(installation::key_offline_username), name);
    ini.setValue(QLatin1String(installation::key_offline_password_hash), hash_password(password, 1000));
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

// Runs a dialog modally, doing `act` once it is shown; a dialog still open
// afterwards is closed with -1. Returns exec's result.
template <class F>
int run_modal(QDialog& dialog, F&& act) {
    QTimer::singleShot(0, &dialog, [&] {
        // Closes the dialog even when a check inside `act` fails and returns.
        struct Closer {
            QDialog& d;
            ~Closer() {
                if (d.isVisible()) d.done(-1);
            }
        } closer{dialog};
        QTRY_VERIFY(dialog.isVisible());
        act();
    });
    return dialog.exec();
}

}  // namespace mk::test
