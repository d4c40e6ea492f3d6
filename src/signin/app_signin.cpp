#include "app/app.h"

namespace mk {

// Stand-in until sign-in exists: everyone counts as signed in offline.
bool App::show_login() {
    online_mode = false;
    current_user = UserData{{{QStringLiteral("username"), QStringLiteral("admin")},
                             {QStringLiteral("full_name"), QStringLiteral("Administrator")},
                             {QStringLiteral("role"), QStringLiteral("admin")}}};
    if (!check_and_setup_database()) {
        current_user.reset();
        return false;
    }
    return true;
}

bool App::check_internet_connection() { return false; }
void App::sync_data() {}

}  // namespace mk
