#pragma once

class QApplication;

namespace mk {

// Makes the toolkit itself speak Polish: loads Qt's own Polish texts (file
// dialogs, message-box buttons, context menus), makes Polish the default
// locale (calendars, month and day names) and keeps file dialogs to Qt's own
// widget dialog. Returns whether Qt's Polish texts were found; without them
// the program still runs, with the toolkit's English button texts.
bool setup_localization(QApplication& application);

}  // namespace mk
