#include "database/DatabaseFolder.h"

#include "database/AppDatabase.h"
#include "platform/FolderLock.h"

#include <atomic>

namespace kestrova::DatabaseFolder {
namespace {

std::atomic<int>& openOnDisk() {
    static std::atomic<int> count{0};
    return count;
}

} // namespace

void opened() {
    ++openOnDisk();
}

void closed() {
    --openOnDisk();
}

bool letGo() {
    if (openOnDisk() > 0)
        return false;
    FolderLock::letGo(AppDatabase::folder() / AppDatabase::lockFileName);
    return true;
}

} // namespace kestrova::DatabaseFolder
