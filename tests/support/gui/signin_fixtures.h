#pragma once

#include "support/core/signin_setup.h"
#include "support/gui/modal_driver.h"
#include "gui/local_login_dialog.h"

#include <QLineEdit>
#include <QPushButton>

namespace mk::test {

// For tests that construct the real App and care about what comes after the
// sign-in: the probe fails at once (a closed loopback port), the offline
// account is provisioned, and every offline dialog signs in.
inline ModalDriver& sign_in_offline(ModalDriver& driver) {
    provision_offline_account(QStringLiteral("admin"), QStringLiteral("haslo"));
    set_installation(installation::key_probe_url, QStringLiteral("http://127.0.0.1:1/"));
    return driver.every<LocalLoginDialog>([](LocalLoginDialog& dialog) {
        dialog.username_input->setText(QStringLiteral("admin"));
        dialog.password_input->setText(QStringLiteral("haslo"));
        dialog.login_btn->click();
    });
}

}  // namespace mk::test
