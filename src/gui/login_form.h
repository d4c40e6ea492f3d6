#pragma once

#include <QString>

class QBoxLayout;
class QCheckBox;
class QPushButton;
class QDialog;
class QLabel;
class QLineEdit;
class QWidget;

namespace mk::login_form {

// Pieces shared by both sign-in dialogs, so that they look and read alike.
void set_up_window(QDialog& dialog, const QString& title, int width, int height);
// A label with its field below it; the field is named and reads as its label.
QLineEdit* add_field(QBoxLayout& layout, const QString& label_text, const QString& placeholder,
                     const char* label_name, const char* field_name, bool password);
QCheckBox* add_remember_checkbox(QDialog& dialog, QBoxLayout& layout);
QLabel* make_status_label(QWidget* parent);
// The row of "Zaloguj" (the default button) and "Anuluj", which rejects.
void add_buttons(QDialog& dialog, QBoxLayout& layout, QPushButton*& login, QPushButton*& cancel);
void set_status(QLabel& status, const QString& text);
// The remembered name, password and flag under the dialog's name key, into
// its fields and back.
void restore_remembered(const QString& name_key, QLineEdit& name, QLineEdit& password, QCheckBox& remember);
void store_remembered(const QString& name_key, const QLineEdit& name, const QLineEdit& password,
                      const QCheckBox& remember);

}  // namespace mk::login_form
