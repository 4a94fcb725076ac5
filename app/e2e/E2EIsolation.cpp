/*
 * Points the XDG folders and TMPDIR of this process at a new temporary folder when KESTROVA_E2E is
 * set and KESTROVA_SCREENSHOTS isn't. isolateUserFolders must run before code that reads those
 * variables; isolatedFolder then returns the folder made.
 */
#include "e2e/E2EIsolation.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace kestrova::app::E2EMode {
namespace {

std::optional<std::filesystem::path>& folder() {
    static std::optional<std::filesystem::path> made;
    return made;
}

} // namespace

std::optional<std::filesystem::path> isolateUserFolders() {
    if (std::getenv("KESTROVA_E2E") == nullptr || std::getenv("KESTROVA_SCREENSHOTS") != nullptr)
        return std::nullopt;
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error)
        base = "/tmp";
    std::string pattern = (base / "kestrova-e2e-user.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::nullopt;
    // mkdtemp has replaced the X's inside pattern, so only now does it name the real folder.
    std::filesystem::path root(pattern);
    const std::pair<const char*, const char*> folders[] = {
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_CACHE_HOME", "cache"},
    };
    for (auto [variable, name] : folders) {
        std::filesystem::create_directory(root / name, error);
        ::setenv(variable, (root / name).c_str(), 1);
    }
    // The scans also look at what programs keep in the temporary folder (opened mail attachments).
    std::filesystem::create_directory(root / "tmp", error);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    // Stored last, so isolatedFolder() stays empty when isolation was skipped or mkdtemp failed.
    folder() = root;
    return root;
}

std::optional<std::filesystem::path> isolatedFolder() {
    return folder();
}

} // namespace kestrova::app::E2EMode
