#include "app/app.h"

namespace mk {

void App::load_settings() {}
void App::choose_logo_file() {}
void App::update_logo_preview() {}
void App::save_settings() {}

}  // namespace mk
