#pragma once

#include <minizip/ioapi.h>

#include <QIODevice>

namespace mk {

// minizip's file functions over an open QIODevice (a file or a buffer in
// memory), for unzOpen2_64 and zipOpen2_64 with the device as the path.
// The device stays the caller's: closing the archive leaves it open.
zlib_filefunc64_def zip_functions_of(QIODevice& device);

}  // namespace mk
