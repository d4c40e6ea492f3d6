#pragma once

struct sqlite3;

namespace mk {

// The descriptor on which SQLite's unix VFS has the main file of `db` open,
// or -1. SQLite has no call for it; the unix VFS keeps it right after three
// pointers at the start of its file object, and the descriptor found there is
// used only when it names the very file (device and inode) and the VFS is a
// unix one, so a different layout just gives -1. A second descriptor of our
// own is no way out: closing it would drop the locks SQLite holds on the
// file. With it the safety copy goes through copy_file_range, one copy in the
// kernel instead of two through user memory: BM_safety_copy/50000 from
// 27-44 ms to 18 ms (11 ms CPU from 18-37), its floor 17-20 ms. The plain
// reads through SQLite stay the fallback.
int sqlite_main_file_descriptor(sqlite3* db);

}  // namespace mk
