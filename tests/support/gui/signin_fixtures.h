#pragma once

#include "support/core/signin_setup.h"

#include <QDialog>
#include <QTest>
#include <QTimer>

namespace mk::test {

// Runs a dialog modally, doing `act` once it is shown; a dialog still open
// afterwards is closed with -1. Returns exec's result.
template <class F>
int run_modal(QDialog& dialog, F&& act) {
    QTimer::singleShot(0, &dialog, [&] {
        // Closes the dialog even when a check inside `act` fails and returns.
        struct Closer {
            QDialog& d;
            ~Closer() {
                if (d.isVisible()) d.done(-1);
            }
        } closer{dialog};
        QTRY_VERIFY(dialog.isVisible());
        act();
    });
    return dialog.exec();
}

}  // namespace mk::test

#include "gui/local_login_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace mk::test {

// Signs in offline whenever the offline dialog opens, for tests that
// construct the real App and care about what comes after the sign-in: the
// probe fails at once (a closed loopback port) and the account is provisioned.
class AutoOfflineSignIn {
public:
    AutoOfflineSignIn() {
        provision_offline_account(QStringLiteral("admin"), QStringLiteral("haslo"));
        set_installation(installation::key_probe_url, QStringLiteral("http://127.0.0.1:1/"));
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<LocalLoginDialog*>(w);
                if (!dialog || !dialog->isVisible() || dialog->property("mk_signed").toBool()) continue;
                dialog->setProperty("mk_signed", true);
                dialog->username_input->setText(QStringLiteral("admin"));
                dialog->password_input->setText(QStringLiteral("haslo"));
                dialog->login_btn->click();
            }
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

}  // namespace mk::test
