/*
 * Handles modal dialogs from a timer, which keeps firing inside the event loop that a dialog's
 * exec runs. Each poll takes at most one visible dialog that is not in showing_, records it and
 * hands it to the first matching rule. While an act runs, busy_ stops polls from nested event
 * loops from starting another.
 */
#include "support/gui/modal_driver.h"

#include <QApplication>

namespace mk::test {

ModalDriver::ModalDriver() {
    clock_.start();
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalDriver::poll);
    timer_.start();
}

int ModalDriver::exec(QDialog& dialog, const std::function<void()>& act) {
    ModalDriver driver;
    QDialog* const target = &dialog;
    driver.every<QDialog>([&](QDialog& shown) {
        if (&shown == target) act();
        else shown.reject();
    });
    // An act that leaves the dialog open makes the result -1, because handle then closes it.
    return dialog.exec();
}

int ModalDriver::shown(const QMetaObject& type) const {
    int count = 0;
    for (const QMetaObject* t : shown_types_)
        if (t->inherits(&type)) ++count;
    return count;
}

void ModalDriver::poll() {
    if (busy_) return;  // an act runs event loops of its own
    // Dropping hidden and destroyed dialogs here lets the same dialog count as a new showing
    // later.
    showing_.removeIf([](const QPointer<QDialog>& d) { return !d || !d->isVisible(); });
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (!dialog || !dialog->isVisible() || showing_.contains(dialog)) continue;
        showing_.append(dialog);
        handle(*dialog);
        return;  // the list of windows may have changed meanwhile
    }
}

void ModalDriver::handle(QDialog& dialog) {
    if (first_ms < 0) first_ms = clock_.elapsed();
    classes << QString::fromLatin1(dialog.metaObject()->className());
    titles << dialog.windowTitle();
    shown_types_ << dialog.metaObject();
    QPointer<QDialog> guard(&dialog);
    busy_ = true;
    bool taken = false;
    for (qsizetype i = 0; i < rules_.size(); ++i) {
        if (!dialog.metaObject()->inherits(rules_[i].type)) continue;
        // Copied before removeAt destroys the stored function; the act may also add rules, which
        // can move the list's elements.
        const std::function<void(QDialog&)> act = rules_[i].act;
        if (rules_[i].once) rules_.removeAt(i);
        taken = true;
        act(dialog);
        break;
    }
    busy_ = false;
    if (!guard) return;
    if (!taken) {
        ++unexpected;
        guard->reject();
    } else if (guard->isVisible()) {
        ++left_open;
        guard->done(-1);
    }
    // Closed now, it may be shown again before the next look.
    showing_.removeAll(guard);
}

}  // namespace mk::test
