#include "gui/app.h"

#include "gui/parish_settings_page.h"

namespace mk {

// The tab's work is the page's; App runs it so that a failure is reported.
void App::load_settings() { run_command([this] { settings_page->load_settings(db_path); }); }

void App::choose_logo_file() { settings_page->choose_logo_file(); }

void App::update_logo_preview() { settings_page->update_logo_preview(); }

void App::save_settings() { run_command([this] { settings_page->save_settings(db_path); }); }

}  // namespace mk
