/*
 * Runs sign-in from the connection probe to a usable database. The probe picks the online or the
 * local dialog, the accepted dialog's user data becomes current_user, and the database check comes
 * after it, so a true result means that both a user and a database are there.
 */
#include "gui/app.h"

#include "gui/prompts.h"
#include "core/signin/http_exchange.h"
#include "core/signin/installation.h"
#include "gui/local_login_dialog.h"
#include "gui/online_login_dialog.h"
#include "core/base/diagnostic_line.h"

namespace mk {

namespace {

constexpr int probe_time_out_ms = 5000;

template <class Dialog>
std::optional<UserData> run_dialog() {
    Dialog dialog;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.user_data;
}

}  // namespace

bool App::show_login() {
    const bool online = check_internet_connection();
    // Only ever cleared here: a probe that succeeds leaves online_mode as it was.
    if (!online) online_mode = false;
    current_user = online ? run_dialog<OnlineLoginDialog>() : run_dialog<LocalLoginDialog>();
    if (!current_user) return false;
    if (!check_and_setup_database()) {
        // A failed database step also drops the user, so that a false result never leaves someone
        // signed in.
        current_user.reset();
        return false;
    }
    if (online_mode) sync_data();
    return true;
}

bool App::check_internet_connection() {
    const QUrl url = installation::probe_url();
    return !url.isEmpty() && http_get(url, probe_time_out_ms).answered;
}

void App::sync_data() {
    if (!online_mode) return;
    const QString error = print_line(QStringLiteral("Synchronizacja danych..."));
    if (!error.isEmpty())
        Prompts::get().warning(this, QStringLiteral("Synchronizacja"),
                               QStringLiteral("Błąd synchronizacji: %1").arg(error));
}

}  // namespace mk
