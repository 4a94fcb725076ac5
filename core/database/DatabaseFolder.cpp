/*
 * Counts open on-disk databases under one mutex; once the end is announced, whichever of closed()
 * and letGoOnceClosed() finds the count at zero lets the lock go.
 */
#include "database/DatabaseFolder.h"

#include "database/AppDatabase.h"
#include "platform/FolderLock.h"

#include <mutex>

namespace kestrova::DatabaseFolder {
namespace {

struct State {
    std::mutex mutex;
    int openOnDisk = 0;
    bool ending = false;
};

State& state() {
    // Never destroyed: a database may close during the process's static destruction.
    static auto* value = new State;
    return *value;
}

} // namespace

void opened() {
    auto& s = state();
    std::lock_guard guard(s.mutex);
    ++s.openOnDisk;
}

void closed() {
    auto& s = state();
    std::lock_guard guard(s.mutex);
    // Each call must pair with an earlier opened(), or the count misses zero.
    if (--s.openOnDisk == 0 && s.ending)
        FolderLock::letGo(AppDatabase::folder() / AppDatabase::lockFileName);
}

bool letGoOnceClosed() {
    auto& s = state();
    std::lock_guard guard(s.mutex);
    // Stays set: with two databases open this returns false, and the second closed() lets go.
    s.ending = true;
    if (s.openOnDisk > 0)
        return false;
    FolderLock::letGo(AppDatabase::folder() / AppDatabase::lockFileName);
    return true;
}

} // namespace kestrova::DatabaseFolder
