/*
 * Builds the widgets for the sign-in dialogs and moves remembered login data between storage and
 * their fields. A dialog calls set_up_window first, then adds fields, checkbox, status label and
 * buttons to its own layout in the order they should appear. No state is kept here: the dialog
 * holds the returned pointers and passes them back to set_status, restore_remembered and
 * store_remembered.
 */
#include "gui/login_form.h"
#include "gui/app_icon.h"
#include "core/signin/remembered_login.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mk::login_form {

void set_up_window(QDialog& dialog, const QString& title, int width, int height) {
    dialog.setWindowTitle(title);
    dialog.setAccessibleName(title);
    dialog.setFixedSize(width, height);
    dialog.setWindowIcon(app_icon());
}

// Label and field start without a parent. The layout gives them one in addWidget, so it must
// already be installed on the dialog for Qt to own and delete them.
QLineEdit* add_field(QBoxLayout& layout, const QString& label_text, const QString& placeholder,
                     const char* label_name, const char* field_name, bool password) {
    auto* label = new QLabel(label_text);
    label->setObjectName(QLatin1String(label_name));
    auto* field = new QLineEdit;
    field->setObjectName(QLatin1String(field_name));
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(label_text);
    if (password) field->setEchoMode(QLineEdit::Password);
    label->setBuddy(field);
    layout.addWidget(label);
    layout.addWidget(field);
    return field;
}

QCheckBox* add_remember_checkbox(QDialog& dialog, QBoxLayout& layout) {
    auto* box = new QCheckBox(QStringLiteral("Zapamiętaj dane logowania"), &dialog);
    box->setObjectName(QStringLiteral("remember_checkbox"));
    box->setAccessibleName(box->text());
    layout.addWidget(box);
    return box;
}

// Only "Anuluj" is connected here. The caller gets both pointers through the reference parameters
// and must connect "Zaloguj" itself after this call.
void add_buttons(QDialog& dialog, QBoxLayout& layout, QPushButton*& login, QPushButton*& cancel) {
    auto* buttons = new QHBoxLayout;
    login = new QPushButton(QStringLiteral("Zaloguj"), &dialog);
    login->setObjectName(QStringLiteral("login_btn"));
    login->setAccessibleName(login->text());
    login->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Anuluj"), &dialog);
    cancel->setObjectName(QStringLiteral("cancel_btn"));
    cancel->setAccessibleName(cancel->text());
    // An auto-default button would take over Enter while focused. With this off, Enter still
    // presses "Zaloguj".
    cancel->setAutoDefault(false);
    buttons->addWidget(login);
    buttons->addWidget(cancel);
    layout.addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
}

QLabel* make_status_label(QWidget* parent) {
    auto* status = new QLabel(parent);
    status->setObjectName(QStringLiteral("status_label"));
    status->setAccessibleName(QStringLiteral("Komunikat"));
    status->setStyleSheet(QStringLiteral("color: red;"));
    status->setWordWrap(true);
    // It shows the service's own words and error descriptions: never markup.
    status->setTextFormat(Qt::PlainText);
    return status;
}

// The accessible name stays "Komunikat", so the message also goes into the description, where
// assistive tools can read it.
void set_status(QLabel& status, const QString& text) {
    status.setText(text);
    status.setAccessibleDescription(text);
}

void restore_remembered(const QString& name_key, QLineEdit& name, QLineEdit& password, QCheckBox& remember) {
    const RememberedLogin remembered = load_remembered_login(name_key);
    // The name comes back even when the flag is off; the password needs the flag. The box is only
    // ticked here and never cleared, so this expects freshly built widgets.
    if (!remembered.name.isEmpty()) name.setText(remembered.name);
    if (remembered.remember) {
        password.setText(remembered.password);
        remember.setChecked(true);
    }
}

void store_remembered(const QString& name_key, const QLineEdit& name, const QLineEdit& password,
                      const QCheckBox& remember) {
    save_remembered_login(name_key, {name.text(), password.text(), remember.isChecked()});
}

}  // namespace mk::login_form
