// One process at a time in a folder: an flock on a file of the folder's own, held for the rest of
// the process's life. An flock belongs to the open file, not to the process as POSIX record locks
// (SQLite's) do, so no close of another descriptor of any file, this one included, lets it go.
#pragma once

#include <filesystem>

namespace kestrova::FolderLock {

// Takes the lock on `file` (made 0600 where missing) for the life of the process; true as well where
// this process, or the one it was forked from, holds it already. False only where another process
// holds it, having made or changed nothing; it is never waited for here (an flock wait has no
// time-out), the caller asks again. A file system that keeps no such locks lets every process
// through, as does a file that cannot be made: the lock guards, it does not gate.
bool holdForLife(const std::filesystem::path& file);

// Lets go of the lock this process holds on `file`, for the end of the program once nothing of the
// folder is open any more: a process waiting for the folder need not wait for this one's exit.
// Nothing where it holds none.
void letGo(const std::filesystem::path& file);

} // namespace kestrova::FolderLock
