#pragma once

#include "core/signin/user_data.h"

#include <functional>
#include <optional>

class QWidget;

namespace mk {

// The sign-in stage of one start: the connectivity probe chooses the online
// or the offline dialog; an accepted user passes the database gate
// (`database_gate`, false: the user gave up); online, the synchronisation
// notice follows. True when a user is signed in and a register is there.
bool run_signin_stage(std::optional<UserData>& current_user, bool& online_mode, QWidget* parent,
                      const std::function<bool()>& database_gate);

// One HTTPS request to the probe host; any answer counts.
bool probe_connectivity();

// Online: prints the synchronisation line; a failed write is told in a
// warning box parented to `parent`.
void print_sync_notice(QWidget* parent, bool online_mode);

}  // namespace mk
