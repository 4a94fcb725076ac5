// The POSIX record locks (fcntl) a process holds on a file, as /proc/locks lists them: SQLite's own
// locks are of this kind, and the kernel drops every one of them on a file when the process closes
// any descriptor of it.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::test {

// How many record locks `pid` holds on `file` (by its inode); 0 where the file is missing.
inline int recordLocks(const std::filesystem::path& file, pid_t pid = ::getpid()) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return 0;
    std::ifstream locks("/proc/locks");
    int held = 0;
    // "1: POSIX  ADVISORY  READ 1234 08:01:567 1073741826 1073742335"; a waiter's line has "->"
    // after its number.
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, access, owner, where;
        fields >> number >> kind;
        if (kind == "->")
            continue;
        fields >> advisory >> access >> owner >> where;
        const auto inode = where.substr(where.rfind(':') + 1);
        if (kind == "POSIX" && owner == std::to_string(pid) && inode == std::to_string(st.st_ino))
            ++held;
    }
    return held;
}

} // namespace kestrova::test
