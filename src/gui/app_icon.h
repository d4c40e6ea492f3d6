#pragma once

#include <QIcon>

namespace mk {

// The icon of the main window and of every dialog: "icon.svg" in the working
// directory when it is there, otherwise the installed themed icon
// "metrykant" (a packaged program started from the menu runs in the home
// folder). Null when neither exists: the platform's default then stays.
QIcon app_icon();

}  // namespace mk
