/*
 * Signs a user in through an online or a local dialog, picked by one probe request, and keeps that
 * user only if the database gate then agrees. The caller's online flag can only be turned off
 * here, so the notice at the end needs both an answered probe and a caller that came in online.
 */
#include "gui/signin_stage.h"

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

bool run_signin_stage(std::optional<UserData>& current_user, bool& online_mode, QWidget* parent,
                      const std::function<bool()>& database_gate) {
    const bool online = probe_connectivity();
    if (!online) online_mode = false;
    current_user = online ? run_dialog<OnlineLoginDialog>() : run_dialog<LocalLoginDialog>();
    if (!current_user) return false;
    if (!database_gate()) {
        // A stage that returns false leaves no user behind for the caller.
        current_user.reset();
        return false;
    }
    if (online_mode) print_sync_notice(parent, online_mode);
    return true;
}

bool probe_connectivity() {
    const QUrl url = installation::probe_url();
    // An empty URL counts as offline, without a request.
    return !url.isEmpty() && http_get(url, probe_time_out_ms).answered;
}

void print_sync_notice(QWidget* parent, bool online_mode) {
    if (!online_mode) return;
    const QString error = print_line(QStringLiteral("Synchronizacja danych..."));
    if (!error.isEmpty())
        Prompts::get().warning(parent, QStringLiteral("Synchronizacja"),
                               QStringLiteral("Błąd synchronizacji: %1").arg(error));
}

}  // namespace mk
