#include "e2e/E2EGuard.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kestrova::app::E2EGuard {
namespace {

// Absolute, with "." and ".." resolved and symbolic links followed as far as the path exists, so
// "/home/me/../me" and a link to the home compare equal to the home.
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path, error);
    auto out = (error ? path : canonical).lexically_normal();
    if (out.has_filename() || out == out.root_path())
        return out;
    return out.parent_path(); // "/a/b/" -> "/a/b"
}

// True when `folder` is `inside` itself or one of its ancestors.
bool isSameOrAncestor(const std::filesystem::path& folder, const std::filesystem::path& inside) {
    auto f = folder.begin(), i = inside.begin();
    for (; f != folder.end(); ++f, ++i) {
        if (i == inside.end() || *f != *i)
            return false;
    }
    return true;
}

const std::string prefix = "refused to start: ";

// The run removes its scan home with everything in it: a folder that exists must be empty or
// carry the marker of an earlier run, whatever lies inside (as root, even /etc would be taken).
std::optional<std::string> foreignFolderRefusal(const std::filesystem::path& home, const std::string& text) {
    namespace fs = std::filesystem;
    std::error_code error;
    auto status = fs::symlink_status(home, error);
    if (status.type() == fs::file_type::not_found)
        return std::nullopt;
    if (error)
        return prefix + "KESTROVA_E2E_HOME cannot be examined (" + error.message() + "): " + text;
    if (status.type() != fs::file_type::directory)
        return prefix + "KESTROVA_E2E_HOME is not a folder: " + text;
    fs::directory_iterator entries(home, error);
    if (error)
        return prefix + "KESTROVA_E2E_HOME cannot be read (" + error.message() + "): " + text;
    if (entries == fs::directory_iterator())
        return std::nullopt;
    auto marker = fs::symlink_status(home / std::string(homeMarker), error);
    if (marker.type() == fs::file_type::regular)
        return std::nullopt;
    return prefix + "KESTROVA_E2E_HOME holds files an earlier run did not leave (no " +
           std::string(homeMarker) + " in it): " + text;
}

std::optional<std::string> runDirectoryRefusal(const Inputs& inputs) {
    if (!inputs.runDirectory)
        return prefix + "KESTROVA_E2E is not set";
    if (inputs.runDirectory->empty())
        return prefix + "KESTROVA_E2E is empty";
    if (!std::filesystem::path(*inputs.runDirectory).is_absolute())
        return prefix + "KESTROVA_E2E is relative: " + *inputs.runDirectory;
    // The run empties a "clutter" folder inside its directory and writes its report there: on the
    // home or above it, those would be files of the user's own.
    const auto runFolder = resolved(*inputs.runDirectory);
    if (runFolder == runFolder.root_path())
        return prefix + "KESTROVA_E2E is the root folder: " + *inputs.runDirectory;
    for (const auto& realHome : inputs.realHomes)
        if (!realHome.empty() && isSameOrAncestor(runFolder, resolved(realHome)))
            return prefix + "KESTROVA_E2E is the user's home or a folder above it: " + *inputs.runDirectory;
    return std::nullopt;
}

} // namespace

bool runDirectoryUsable(const Inputs& inputs) {
    return !runDirectoryRefusal(inputs);
}

std::optional<std::string> refusal(const Inputs& inputs) {
    if (auto refused = runDirectoryRefusal(inputs))
        return refused;
    if (!inputs.scanHome)
        return prefix + "KESTROVA_E2E_HOME is not set, and the run would refill and remove the user's home";
    if (inputs.scanHome->empty())
        return prefix + "KESTROVA_E2E_HOME is empty";
    std::filesystem::path home(*inputs.scanHome);
    if (!home.is_absolute())
        return prefix + "KESTROVA_E2E_HOME is relative: " + *inputs.scanHome;
    auto folder = resolved(home);
    if (folder == folder.root_path())
        return prefix + "KESTROVA_E2E_HOME is the root folder: " + *inputs.scanHome;
    for (const auto& realHome : inputs.realHomes) {
        if (realHome.empty())
            continue;
        if (isSameOrAncestor(folder, resolved(realHome)))
            return prefix + "KESTROVA_E2E_HOME is the user's home or a folder above it: " + *inputs.scanHome;
    }
    return foreignFolderRefusal(home, *inputs.scanHome);
}

Inputs fromEnvironment() {
    auto variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    Inputs inputs{variable("KESTROVA_E2E"), variable("KESTROVA_E2E_HOME"), {}};
    if (auto home = variable("HOME"); home && !home->empty())
        inputs.realHomes.emplace_back(*home);
    if (const passwd* account = getpwuid(getuid()); account && account->pw_dir && *account->pw_dir)
        inputs.realHomes.emplace_back(account->pw_dir);
    return inputs;
}

} // namespace kestrova::app::E2EGuard
