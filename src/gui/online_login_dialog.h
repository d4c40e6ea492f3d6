/*
 * Declares the online sign-in dialog, whose widgets and result are public members. A caller shows
 * the dialog and, once it is accepted, reads user_data for the identity and tokens.
 */
#pragma once

#include "core/signin/firebase_auth.h"
#include "core/signin/user_data.h"

#include <QDialog>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mk {

// Online sign-in with e-mail and password against the identity service,
// with a password-reset request.
class OnlineLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit OnlineLoginDialog(QWidget* parent = nullptr);
    ~OnlineLoginDialog() override;

    std::unique_ptr<FirebaseAuth> firebase_auth;
    // The widget pointers are set in the constructor and do not own: Qt's parent-child tree
    // deletes the widgets with the dialog.
    QLineEdit* email_input = nullptr;
    QLineEdit* password_input = nullptr;
    QCheckBox* remember_checkbox = nullptr;
    QPushButton* login_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QLabel* forgot_password_link = nullptr;
    QLabel* status_label = nullptr;
    // Empty until login_user succeeds, just before the dialog accepts.
    std::optional<UserData> user_data;

    void authenticate();
    void login_user(const QString& email, const QString& password);
    void reset_password();
    void load_saved_credentials();
    void save_credentials();

private:
    void show_status(const QString& text);
};

}  // namespace mk
