/*
 * Signs a user in online and requests password resets. The constructor builds the form from the
 * login_form helpers, connects the buttons and the link, and then loads remembered credentials. A
 * click on "Zaloguj" runs authenticate, which checks the input and passes it to login_user; that
 * either shows a message and leaves the dialog open, or fills user_data, stores the credentials
 * and accepts. The reset link runs reset_password, which reports through the same status label and
 * leaves the dialog open.
 */
#include "gui/online_login_dialog.h"

#include "gui/login_form.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mk {

OnlineLoginDialog::OnlineLoginDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OnlineLoginDialog"));
    login_form::set_up_window(*this, QStringLiteral("Logowanie Online"), 400, 280);
    firebase_auth = std::make_unique<FirebaseAuth>();

    // The layout is installed on the dialog at once, so the parentless labels and fields that
    // add_field creates are adopted as they are added.
    auto* layout = new QVBoxLayout(this);
    email_input = login_form::add_field(*layout, QStringLiteral("Email:"), QStringLiteral("Email"),
                                        "email_label", "email_input", false);
    password_input = login_form::add_field(*layout, QStringLiteral("Hasło:"), QStringLiteral("Hasło"),
                                           "password_label", "password_input", true);

    remember_checkbox = login_form::add_remember_checkbox(*this, *layout);

    forgot_password_link = new QLabel(QStringLiteral("<a href='#'>Zapomniałeś hasła?</a>"), this);
    forgot_password_link->setObjectName(QStringLiteral("forgot_password_link"));
    forgot_password_link->setAccessibleName(QStringLiteral("Zapomniałeś hasła?"));
    forgot_password_link->setTextFormat(Qt::RichText);
    // The link is only a trigger: with external opening off, QLabel emits linkActivated instead of
    // passing "#" to the desktop. The interaction flags below let the keyboard reach it as well as
    // the mouse.
    forgot_password_link->setOpenExternalLinks(false);
    forgot_password_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    layout->addWidget(forgot_password_link);

    status_label = login_form::make_status_label(this);
    layout->addWidget(status_label);

    login_form::add_buttons(*this, *layout, login_btn, cancel_btn);

    connect(login_btn, &QPushButton::clicked, this, &OnlineLoginDialog::authenticate);
    connect(forgot_password_link, &QLabel::linkActivated, this, [this] { reset_password(); });

    user_data.reset();
    // Comes last because it writes into the two fields and the checkbox, which must exist by now.
    load_saved_credentials();
}

OnlineLoginDialog::~OnlineLoginDialog() = default;

void OnlineLoginDialog::show_status(const QString& text) { login_form::set_status(*status_label, text); }

void OnlineLoginDialog::authenticate() {
    // The e-mail is trimmed, but the password is not, since spaces may belong to it. A password
    // made only of spaces therefore passes the empty check.
    const QString email = email_input->text().trimmed();
    const QString password = password_input->text();
    if (email.isEmpty() || password.isEmpty()) {
        show_status(QStringLiteral("Wprowadź email i hasło"));
        return;
    }
    login_user(email, password);
}

// The call returns its outcome directly, so everything below runs after the answer is known. Both
// error kinds return early, leaving user_data untouched and the dialog open for another try.
void OnlineLoginDialog::login_user(const QString& email, const QString& password) {
    const FirebaseAuth::Outcome outcome = firebase_auth->sign_in_with_password(email, password);
    switch (outcome.kind) {
    case FirebaseAuth::Outcome::service_error:
        // For a service error, outcome.text is compared as a code. Two codes get their own Polish
        // wording; others are shown as received after "Błąd logowania:".
        if (outcome.text == QLatin1String("EMAIL_NOT_FOUND"))
            show_status(QStringLiteral("Konto nie istnieje. Skontaktuj się z administratorem."));
        else if (outcome.text == QLatin1String("INVALID_PASSWORD"))
            show_status(QStringLiteral("Nieprawidłowe hasło"));
        else
            show_status(QStringLiteral("Błąd logowania: %1").arg(outcome.text));
        return;
    case FirebaseAuth::Outcome::failure:
        show_status(QStringLiteral("Błąd połączenia: %1").arg(outcome.text));
        return;
    case FirebaseAuth::Outcome::success:
        break;
    }
    // The part before the first "@" becomes the username: with "@" at index 4, left(4) keeps the
    // four characters before it. Without "@", indexOf gives -1 and the whole text is used.
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    user_data = UserData{{{QStringLiteral("uid"), outcome.local_id},
                          {QStringLiteral("email"), email},
                          {QStringLiteral("token"), outcome.id_token},
                          {QStringLiteral("refreshToken"), outcome.refresh_token},
                          {QStringLiteral("username"), at < 0 ? email : email.left(at)},
                          {QStringLiteral("role"), QStringLiteral("user")}}};
    // Runs only after a successful sign-in, so a rejected password is not stored from here. It
    // reads the widgets, not the arguments, and comes before accept so that storing is finished
    // when the dialog reports success.
    save_credentials();
    accept();
}

void OnlineLoginDialog::reset_password() {
    const QString email = email_input->text().trimmed();
    if (email.isEmpty()) {
        show_status(QStringLiteral("Wprowadź email do resetu hasła"));
        return;
    }
    // Needs only the e-mail field; the password field is neither read nor changed.
    const FirebaseAuth::Outcome outcome = firebase_auth->send_password_reset(email);
    switch (outcome.kind) {
    case FirebaseAuth::Outcome::service_error:
        if (outcome.text == QLatin1String("EMAIL_NOT_FOUND"))
            show_status(QStringLiteral("Konto z tym emailem nie istnieje"));
        else
            show_status(QStringLiteral("Błąd resetowania hasła: %1").arg(outcome.text));
        return;
    case FirebaseAuth::Outcome::failure:
        show_status(QStringLiteral("Błąd połączenia: %1").arg(outcome.text));
        return;
    case FirebaseAuth::Outcome::success:
        show_status(QStringLiteral("Email do resetu hasła został wysłany!"));
        // Green from now on, for every later message too.
        status_label->setStyleSheet(QStringLiteral("color: green;"));
        return;
    }
}

// The key "email" must be the same here and in save_credentials, or stored data would not be found
// again.
void OnlineLoginDialog::load_saved_credentials() {
    login_form::restore_remembered(QStringLiteral("email"), *email_input, *password_input, *remember_checkbox);
}

void OnlineLoginDialog::save_credentials() {
    login_form::store_remembered(QStringLiteral("email"), *email_input, *password_input, *remember_checkbox);
}

}  // namespace mk
