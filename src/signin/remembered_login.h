#pragma once

#include <QString>

class QCheckBox;
class QLineEdit;

namespace mk {

// What a sign-in dialog restores and stores: its own name key in the
// per-user "Login" settings ("username" offline, "email" online), the one
// shared password entry of the credential store, and the shared "remember"
// flag.
struct RememberedLogin {
    QString name_key;
    QLineEdit* name_input;
    QLineEdit* password_input;
    QCheckBox* remember_checkbox;

    void load() const;
    void save() const;
};

}  // namespace mk
