/*
 * Finds out how much disk space a snap's images take and which version is current, using only
 * files on disk. Both queries first check the instance name, because it becomes part of a path or
 * is matched against file names. The size is summed over the image files of that instance, and the
 * version is taken from the text of its metadata file.
 */
#include "software/Snaps.h"

#include "files/PathText.h"
#include "platform/NoAtime.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace kestrova::Snaps {
namespace {

bool isNamePart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Empty text is refused, as all_of alone would accept it.
bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<instance>_<revision>.snap", the revision a number, or "x" and a number for a snap installed
// from a file.
bool isImageOf(std::string_view file, std::string_view instance) {
    constexpr std::string_view suffix = ".snap";
    // The length test comes first: it leaves room for at least one revision character and keeps
    // the index below in range.
    if (file.size() <= instance.size() + 1 + suffix.size() || !file.starts_with(instance) ||
        file[instance.size()] != '_' || !file.ends_with(suffix))
        return false;
    std::string_view revision = file.substr(instance.size() + 1);
    revision.remove_suffix(suffix.size());
    if (revision.starts_with('x'))
        revision.remove_prefix(1);
    // "firefox_4173.snap" leaves "4173" and "firefox_x1.snap" leaves "1", so both count for
    // "firefox". "firefox_work_12.snap" leaves "work_12" and is refused, as it belongs to the
    // instance "firefox_work".
    return isDigits(revision);
}

} // namespace

bool isInstanceName(std::string_view name) {
    auto underscore = name.find('_');
    // Without an underscore the position is npos, and substr then takes the whole name. Dots and
    // slashes are refused, so a name can't lead to another folder.
    std::string_view snap = name.substr(0, underscore);
    if (snap.empty() || !std::all_of(snap.begin(), snap.end(), isNamePart))
        return false;
    if (underscore == std::string_view::npos)
        return true;
    // Limited to ten characters without hyphens. A second underscore ends up in the key and is
    // refused there.
    std::string_view key = name.substr(underscore + 1);
    return !key.empty() && key.size() <= 10 &&
           std::all_of(key.begin(), key.end(), [](char c) { return c != '-' && isNamePart(c); });
}

int64_t bytes(const std::string& instance, const std::filesystem::path& system) {
    if (!isInstanceName(instance))
        return 0;
    int64_t total = 0;
    const auto images = system / "var/lib/snapd/snaps";
    for (const auto& name : NoAtime::names(images.string()).value_or(std::vector<std::string>())) {
        if (!isImageOf(name, instance))
            continue;
        struct stat info {};
        // lstat doesn't follow links, so only real image files count. st_blocks is in units of 512
        // bytes and gives allocated space, not file length: 8 blocks are 4096 bytes.
        if (::lstat((images / name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            total += static_cast<int64_t>(info.st_blocks) * 512;
    }
    return total;
}

std::optional<std::string> version(const std::string& instance, const std::filesystem::path& system) {
    if (!isInstanceName(instance))
        return std::nullopt;
    std::ifstream yaml(system / "snap" / instance / "current/meta/snap.yaml");
    for (std::string line; std::getline(yaml, line);) {
        std::string_view text(line);
        // Matches only at the start of a line, so an indented key of the same name is passed over.
        if (!text.starts_with("version:"))
            continue;
        text = PathText::trimmed(text.substr(8));
        // Needs two characters, so that a lone quote isn't treated as both the opening and the
        // closing one.
        if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
            text = text.substr(1, text.size() - 2);
        if (text.empty())
            return std::nullopt;
        return std::string(text);
    }
    return std::nullopt;
}

} // namespace kestrova::Snaps
