#include "removal/MustStay.h"

#include <algorithm>

namespace kestrova {
namespace {

bool strictlyBelow(std::string_view path, std::string_view folder) {
    if (folder == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

// The text of a pattern before its first special character: every path it matches begins so.
std::string_view literalPrefix(std::string_view pattern) {
    return pattern.substr(0, std::min(pattern.size(), pattern.find_first_of("*?[\\")));
}

} // namespace

bool MustStay::keeps(std::string_view path) const {
    return ignored_.contains(path);
}

bool MustStay::mayKeepBelow(const IgnoreList& ignored, std::string_view folder) {
    const std::string below = folder == "/" ? std::string("/") : std::string(folder) + "/";
    for (const auto& rule : ignored.rules()) {
        if (rule.kind == IgnoreList::pathKind) {
            if (strictlyBelow(rule.value, folder))
                return true;
        } else if (rule.kind == IgnoreList::globKind) {
            // A path below the folder begins with "folder/"; a pattern whose fixed start agrees
            // with that as far as both go may match it ("*" crosses "/").
            const std::string_view prefix = literalPrefix(rule.value);
            if (prefix.size() <= below.size() ? std::string_view(below).starts_with(prefix)
                                              : prefix.starts_with(below))
                return true;
        }
    }
    return false;
}

std::vector<std::string> MustStay::pathsBelow(std::string_view folder) const {
    std::vector<std::string> paths;
    for (const auto& rule : ignored_.rules())
        if (rule.kind == IgnoreList::pathKind && strictlyBelow(rule.value, folder))
            paths.push_back(rule.value);
    return paths;
}

std::string MustStay::keptNote(int64_t count, const std::string& first) {
    std::string note = keptText + first;
    if (count > 1)
        note += ", and " + std::to_string(count - 1) + " more";
    return note;
}

} // namespace kestrova
