/*
 * Both definitions ignore their argument and return without doing anything.
 */
#include "app/app.h"

namespace mk {

void App::export_data(const QString&) {}
void App::import_data(const QString&) {}

}  // namespace mk
