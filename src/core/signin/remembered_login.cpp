/*
 * Restores and stores what a sign-in dialog remembers, split between the "Login" settings, which
 * hold the name and the flag, and the credential store, which holds the password. Loading first
 * moves a password still found in the settings, then reads the name and flag, and hands out the
 * password only when the flag is set. Saving with the flag off clears name and password in both
 * places.
 */
#include "core/signin/remembered_login.h"

#include "core/signin/credential_store.h"

#include <QSettings>

namespace mk {

namespace {

const QString old_password_key = QStringLiteral("password");
const QString remember_key = QStringLiteral("remember");


}  // namespace

RememberedLogin load_remembered_login(const QString& name_key) {
    QSettings settings(QStringLiteral("Metrykant"), QStringLiteral("Login"));

    // Older versions kept the password in the settings file: move it into
    // the credential store, and drop it from the file only once it is there.
    std::optional<QString> migrated;
    if (settings.contains(old_password_key)) {
        migrated = settings.value(old_password_key).toString();
        // When the store refuses the password it stays in the file, so the next load tries again.
        if (credential_store::write_password(*migrated)) {
            settings.remove(old_password_key);
            settings.sync();
        }
    }

    const QString name = settings.value(name_key).toString();
    const bool remember = settings.value(remember_key, false).toBool();
    QString password;
    // The text just taken from the file is used even if the move failed, so this load does not
    // depend on the store.
    if (migrated) {
        password = *migrated;
    } else {
        const auto stored = credential_store::read_password();
        if (stored.status == credential_store::ReadStatus::found) password = stored.password;
    }

    RememberedLogin login;
    login.name = name;
    // The name comes back in either case. A set flag without a password counts as not remembered.
    if (remember && !password.isEmpty()) {
        login.password = password;
        login.remember = true;
    }
    return login;
}

void save_remembered_login(const QString& name_key, const RememberedLogin& login) {
    QSettings settings(QStringLiteral("Metrykant"), QStringLiteral("Login"));
    if (login.remember) {
        settings.setValue(name_key, login.name);
        credential_store::write_password(login.password);
        settings.setValue(remember_key, true);
    } else {
        settings.remove(name_key);
        // An old password left in the file would be moved back into the credential store by the
        // next load.
        settings.remove(old_password_key);
        credential_store::delete_password();
        settings.setValue(remember_key, false);
    }
    settings.sync();
}

}  // namespace mk
