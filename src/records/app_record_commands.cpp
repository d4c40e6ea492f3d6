/*
 * Defines the window's record commands with empty bodies: calling them does nothing.
 */
#include "app/app.h"

namespace mk {

void App::add_record() {}
void App::edit_record() {}
void App::copy_record() {}
void App::delete_record() {}

}  // namespace mk
