/*
 * Signs a user in by checking the typed name and password against the installation's single
 * offline account. The constructor builds the form and restores remembered credentials last, since
 * that needs the input fields and the checkbox to exist. On success authenticate_local fills
 * user_data, stores the credentials and accepts the dialog; on failure it shows a message in
 * status_label and the dialog stays open for another try.
 */
#include "gui/local_login_dialog.h"

#include "core/signin/installation.h"
#include "gui/login_form.h"
#include "core/signin/password_hash.h"
#include "core/base/diagnostic_line.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mk {

LocalLoginDialog::LocalLoginDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LocalLoginDialog"));
    login_form::set_up_window(*this, QStringLiteral("Logowanie Lokalne"), 350, 250);

    auto* layout = new QVBoxLayout(this);
    username_input = login_form::add_field(*layout, QStringLiteral("Nazwa użytkownika:"),
                                           QStringLiteral("Nazwa użytkownika"), "username_label",
                                           "username_input", false);
    password_input = login_form::add_field(*layout, QStringLiteral("Hasło:"), QStringLiteral("Hasło"),
                                           "password_label", "password_input", true);

    remember_checkbox = login_form::add_remember_checkbox(*this, *layout);

    status_label = login_form::make_status_label(this);
    layout->addWidget(status_label);

    login_form::add_buttons(*this, *layout, login_btn, cancel_btn);

    connect(login_btn, &QPushButton::clicked, this, &LocalLoginDialog::authenticate_local);

    user_data.reset();
    load_saved_credentials();
}

void LocalLoginDialog::authenticate_local() {
    // Blanks around the name are dropped, but the password is taken exactly as typed, since blanks
    // may belong to it.
    const QString username = username_input->text().trimmed();
    const QString password = password_input->text();
    if (username.isEmpty() || password.isEmpty()) {
        login_form::set_status(*status_label, QStringLiteral("Wprowadź nazwę użytkownika i hasło"));
        return;
    }
    installation::OfflineAccount account = installation::offline_account();
    // A count of 0 skips the range test, and the hash goes on to verify_password as it is.
    const long long iterations = stored_hash_iterations(account.password_hash);
    if (iterations && (iterations < password_hash_min_iterations || iterations > password_hash_max_iterations)) {
        // Such a count is either too weak or would freeze the window for
        // every attempt: the account counts as not configured.
        print_line(QStringLiteral("Konto offline pominięte: liczba iteracji skrótu hasła %1 poza zakresem %2–%3")
                       .arg(iterations)
                       .arg(password_hash_min_iterations)
                       .arg(password_hash_max_iterations));
        // The emptied account has no username, so the test below refuses the sign-in whatever was
        // typed.
        account = {};
    }
    // The hash is checked whatever the name, so that the time taken does not
    // tell whether the name was right.
    const bool password_ok = verify_password(password, account.password_hash);
    // One message covers all three cases, so the user is not told which part was wrong.
    if (account.username.isEmpty() || username != account.username || !password_ok) {
        login_form::set_status(*status_label, QStringLiteral("Nieprawidłowe dane logowania"));
        return;
    }
    // Only the username comes from the account; the full name and the admin role are the same for
    // every offline sign-in.
    user_data = UserData{{{QStringLiteral("username"), account.username},
                          {QStringLiteral("full_name"), QStringLiteral("Administrator")},
                          {QStringLiteral("role"), QStringLiteral("admin")}}};
    // Reached only after the check has passed, so a refused attempt leaves the remembered
    // credentials alone.
    save_credentials();
    accept();
}

void LocalLoginDialog::load_saved_credentials() {
    // The key must stay the same as in save_credentials, or a stored name would not be found
    // again.
    login_form::restore_remembered(QStringLiteral("username"), *username_input, *password_input, *remember_checkbox);
}

void LocalLoginDialog::save_credentials() {
    login_form::store_remembered(QStringLiteral("username"), *username_input, *password_input, *remember_checkbox);
}

}  // namespace mk
