/*
 * Works out the user's folders from the environment, falling back to the home folder and the
 * password database. Nothing is cached, so a changed variable shows in the next call, and no
 * folder is created or checked for existence.
 */
#include "platform/SystemFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kestrova::SystemFolders {
namespace {

// An XDG variable counts only when it holds an absolute path; relative values are ignored.
std::filesystem::path xdg(const char* variable, const char* fallbackBelowHome) {
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    return home() / fallbackBelowHome;
}

} // namespace

std::filesystem::path home() {
    if (const char* value = std::getenv("HOME"); value && value[0] == '/')
        return value;
    // sysconf gives -1 when it has no figure to offer; 16,384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // A missing entry returns 0 with a null result, so both are tested. The strings lie in buffer
    // and are copied out before it goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

uid_t uid() {
    return getuid();
}

std::string userName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name)
        return result->pw_name;
    return {};
}

std::filesystem::path applicationSupport() {
    return xdg("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path logs() {
    // The program's own name is added below $XDG_STATE_HOME too, not only below the default.
    return xdg("XDG_STATE_HOME", ".local/state") / "Wox Quorvanel";
}

std::filesystem::path config() {
    return xdg("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path caches() {
    return xdg("XDG_CACHE_HOME", ".cache");
}

} // namespace kestrova::SystemFolders
