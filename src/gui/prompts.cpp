/*
 * Provides the modal dialogs behind the Prompts interface and decides which implementation callers
 * get. Prompts::get returns the object installed with set, or else a shared DesktopPrompts. The
 * desktop versions block until the user answers and turn the result into a plain value: a path, a
 * bool, an Answer or an optional text. Closing or cancelling a dialog leads to the harmless
 * answer, so callers need no separate check for how it was closed.
 */
#include "gui/prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace mk {

namespace {
// Not owned. Whoever installs an object must keep it alive until set is called again, for example
// with nullptr.
Prompts* installed = nullptr;
}

Prompts& Prompts::get() {
    // Created on the first call and kept until the program ends. Call get afresh at each use: a
    // stored reference would not follow a later set.
    static DesktopPrompts desktop;
    return installed ? *installed : desktop;
}

void Prompts::set(Prompts* prompts) { installed = prompts; }

QString DesktopPrompts::open_file(QWidget* parent, const QString& title, const QString& directory,
                                  const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, directory, filter);
}

QString DesktopPrompts::save_file(QWidget* parent, const QString& title, const QString& directory,
                                  const QString& filter) {
    // Built by hand only to name its button "Zapisz": Qt's Polish
    // translation calls it "Zachowaj".
    QFileDialog dialog(parent, title, directory, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile also accepts a name that does not exist yet, which saving a new file needs.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Zapisz"));
    // A cancelled dialog and an empty selection both become an empty string, the interface's sign
    // for "cancelled".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

namespace {

// Message texts carry file contents, paths and error descriptions from
// outside: they are shown as plain text, never as markup.
void show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text) {
    // Ok is the only button, so there is no result to pass on.
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void DesktopPrompts::warning(QWidget* parent, const QString& title, const QString& text) {
    show_box(QMessageBox::Warning, parent, title, text);
}

void DesktopPrompts::critical(QWidget* parent, const QString& title, const QString& text) {
    show_box(QMessageBox::Critical, parent, title, text);
}

void DesktopPrompts::information(QWidget* parent, const QString& title, const QString& text) {
    show_box(QMessageBox::Information, parent, title, text);
}

void DesktopPrompts::information_with_details(QWidget* parent, const QString& title, const QString& text,
                                              const QString& details) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    // Texts and details carry error descriptions from outside: plain text, never markup.
    box.setTextFormat(Qt::PlainText);
    // Qt adds the button that unfolds the details only when this text is not empty.
    box.setDetailedText(details);
    box.exec();
}

bool DesktopPrompts::question(QWidget* parent, const QString& title, const QString& text) {
    // The box starts without standard buttons, so the captions "Tak" and "Nie" are set here and do
    // not depend on a translation.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("Tak"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Nie"), QMessageBox::NoRole);
    // "Nie" answers both Enter on the freshly opened box and Escape, so a hasty key press cannot
    // confirm.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    // The clicked button is compared because the value exec returns is not meaningful for custom
    // buttons.
    return box.clickedButton() == yes;
}

Prompts::Answer DesktopPrompts::question_yes_no_cancel(QWidget* parent, const QString& title,
                                                       const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("Tak"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Nie"), QMessageBox::NoRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Anuluj"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == yes) return Answer::yes;
    if (box.clickedButton() == no) return Answer::no;
    // Anything other than the first two buttons counts as cancel. Escape, for example, makes
    // "Anuluj" the clicked button, both comparisons fail, and control arrives here.
    return Answer::cancel;
}

std::optional<QString> DesktopPrompts::password(QWidget* parent, const QString& title, const QString& label) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Anuluj"));
    // No value means cancelled, while OK on an empty field returns an empty string. Callers must
    // keep the two apart.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

void DesktopPrompts::open_url(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace mk
