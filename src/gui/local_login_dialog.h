/*
 * Declares the dialog for signing in offline. Its widgets are created by the constructor and open
 * to callers, and user_data stays empty until authenticate_local has matched the typed name and
 * password, so it is read after acceptance.
 */
#pragma once

#include "core/signin/user_data.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mk {

// Offline sign-in against the installation's offline account.
class LocalLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LocalLoginDialog(QWidget* parent = nullptr);

    QLineEdit* username_input = nullptr;
    QLineEdit* password_input = nullptr;
    QCheckBox* remember_checkbox = nullptr;
    QPushButton* login_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QLabel* status_label = nullptr;
    std::optional<UserData> user_data;

    void authenticate_local();
    void load_saved_credentials();
    void save_credentials();
};

}  // namespace mk
