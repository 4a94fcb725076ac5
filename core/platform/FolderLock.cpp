#include "platform/FolderLock.h"

#include "UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <utility>

namespace kestrova::FolderLock {
namespace {

// By the file's device and inode. Two opens of one file in one process conflict as two processes
// would, so the process takes each lock once and keeps that descriptor.
struct Held {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, UniqueFd> files;
};

Held& held() {
    // Never destroyed: the locks last as long as the process does, past static destructors too.
    static auto* value = new Held;
    return *value;
}

} // namespace

bool holdForLife(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return true;
    auto& locks = held();
    std::lock_guard guard(locks.mutex);
    const std::pair key{st.st_dev, st.st_ino};
    if (locks.files.contains(key))
        return true;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return errno != EWOULDBLOCK;
    locks.files.emplace(key, std::move(fd));
    return true;
}

void letGo(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return;
    auto& locks = held();
    std::lock_guard guard(locks.mutex);
    // Closing the descriptor drops its lock.
    locks.files.erase({st.st_dev, st.st_ino});
}

} // namespace kestrova::FolderLock
