/*
 * Reads the descriptor out of SQLite's own file object through a struct that mirrors its first
 * members. Each check guards the next step, and any failure returns -1.
 */
#include "core/store/sqlite_file_descriptor.h"

#include <sqlite3.h>

#include <cstring>
#include <sys/stat.h>

namespace mk {

namespace {

// The head of the unix VFS's file object (os_unix.c, unchanged since 2008).
struct UnixFileHead {
    const sqlite3_io_methods* methods;
    sqlite3_vfs* vfs;
    void* inode;
    int h;
};

}  // namespace

int sqlite_main_file_descriptor(sqlite3* db) {
    sqlite3_vfs* vfs = nullptr;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || !vfs || !vfs->zName)
        return -1;
    if (std::strncmp(vfs->zName, "unix", 4) != 0) return -1;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file) return -1;
    const char* name = sqlite3_db_filename(db, "main");
    // In-memory and temporary databases have no file name to compare the descriptor with.
    if (!name || !*name) return -1;
    const auto* head = reinterpret_cast<const UnixFileHead*>(file);
    // The second pointer must be the VFS reported above before h is taken as a descriptor.
    if (head->vfs != vfs) return -1;
    struct stat by_name {}, by_descriptor {};
    if (head->h < 0 || ::stat(name, &by_name) != 0 || ::fstat(head->h, &by_descriptor) != 0) return -1;
    if (by_name.st_dev != by_descriptor.st_dev || by_name.st_ino != by_descriptor.st_ino) return -1;
    return head->h;
}

}  // namespace mk
