#pragma once

#include <QString>

namespace mk {

// What a sign-in dialog restores and stores: its own name key in the
// per-user "Login" settings ("username" offline, "email" online), the one
// shared password entry of the credential store, and the shared "remember"
// flag.
struct RememberedLogin {
    QString name;
    QString password;  // empty unless remembered
    bool remember = false;
};

RememberedLogin load_remembered_login(const QString& name_key);
void save_remembered_login(const QString& name_key, const RememberedLogin& login);

}  // namespace mk
