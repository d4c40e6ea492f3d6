#include "app/app.h"

#include <QFileInfo>

namespace mk {

bool App::check_and_setup_database() { return QFileInfo::exists(db_path); }
void App::change_database_path() {}

}  // namespace mk
