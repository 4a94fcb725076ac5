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
    // A folder reached through a link holds what lies below where it really is.
    std::string real;
    for (size_t i = 0; i < ignored.rules().size(); ++i) {
        const auto& rule = ignored.rules()[i];
        if (rule.kind == IgnoreList::pathKind) {
            if (real.empty())
                real = ignored.realPath(folder);
            for (const std::string_view where : {folder, std::string_view(real)}) {
                if (strictlyBelow(rule.value, where))
                    return true;
                for (const auto& place : ignored.places(i))
                    if (strictlyBelow(place, where))
                        return true;
            }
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
    // Named below the folder as the helper reaches it, whichever path the rule was given by.
    const std::string real = ignored_.realPath(folder);
    std::vector<std::string> paths;
    auto add = [&](const std::string& kept) {
        std::string path;
        if (strictlyBelow(kept, folder))
            path = kept;
        else if (real != folder && strictlyBelow(kept, real))
            path = std::string(folder) + kept.substr(real == "/" ? 0 : real.size());
        if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(std::move(path));
    };
    for (size_t i = 0; i < ignored_.rules().size(); ++i) {
        if (ignored_.rules()[i].kind != IgnoreList::pathKind)
            continue;
        add(ignored_.rules()[i].value);
        for (const auto& place : ignored_.places(i))
            add(place);
    }
    return paths;
}

std::string MustStay::keptNote(int64_t count, const std::string& first) {
    std::string note = keptText + first;
    if (count > 1)
        note += ", and " + std::to_string(count - 1) + " more";
    return note;
}

} // namespace kestrova
