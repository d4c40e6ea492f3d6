/*
 * Chooses the store by the form of the location: whatever is not a server location is taken as a
 * file path.
 */
#include "core/records/register_store.h"

#include "core/records/file_register_store.h"
#include "core/records/server_register_store.h"
#include "core/store/server_location.h"

namespace mk {

std::unique_ptr<RegisterStore> open_store(const QString& location) {
    if (is_server_location(location)) return std::make_unique<ServerRegisterStore>(location);
    return std::make_unique<FileRegisterStore>(location);
}

}  // namespace mk
