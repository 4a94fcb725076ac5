/*
 * Gathers the shared files of each added finding into one record per path and compares their users
 * with the ids of the findings added. Both totals depend on everything added so far, so add every
 * leaving application before asking: a file that stays at first may go once its last user is
 * added.
 */
#include "apps/SharedFiles.h"

#include "apps/ApplicationsScanner.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kestrova {

std::vector<SharedFiles::File> SharedFiles::of(const Finding& app) {
    std::vector<File> files;
    auto list = app.metaValue("shared");
    if (!list || !list->is_array())
        return files;
    for (const auto& entry : *list) {
        if (!entry.is_object() || !entry.contains("path") || !entry.contains("users"))
            continue;
        const auto& path = entry.at("path");
        const auto& users = entry.at("users");
        if (!path.is_string() || !users.is_array())
            continue;
        File file{path.get<std::string>(), 0, {}};
        // A missing or non-integer size leaves 0, and a negative one is raised to 0.
        if (entry.contains("bytes") && entry.at("bytes").is_number_integer())
            file.bytes = std::max<int64_t>(entry.at("bytes").get<int64_t>(), 0);
        for (const auto& user : users)
            if (user.is_string())
                file.users.insert(user.get<std::string>());
        files.push_back(std::move(file));
    }
    return files;
}

void SharedFiles::add(const Finding& app) {
    if (auto id = ApplicationsScanner::bundleId(app))
        leaving_.insert(*id);
    auto files = of(app);
    if (files.empty()) {
        unlisted_ += ApplicationsScanner::sharedFiles(app);
        return;
    }
    for (auto& file : files) {
        // The first record of a path keeps its size; later ones only add users. If A lists a file
        // used by B, and B lists it used by A, the users become A and B, both leaving.
        auto [known, added] = files_.try_emplace(file.path, file);
        if (!added)
            known->second.users.insert(file.users.begin(), file.users.end());
    }
}

int64_t SharedFiles::staying() const {
    int64_t count = unlisted_;
    for (const auto& [path, file] : files_)
        if (std::any_of(file.users.begin(), file.users.end(),
                        [&](const std::string& user) { return !leaving_.contains(user); }))
            ++count;
    return count;
}

int64_t SharedFiles::goingBytes() const {
    int64_t bytes = 0;
    // A file without users counts here and not in `staying()`, since `all_of` holds for an empty
    // set.
    for (const auto& [path, file] : files_)
        if (std::all_of(file.users.begin(), file.users.end(),
                        [&](const std::string& user) { return leaving_.contains(user); }))
            bytes += file.bytes;
    return bytes;
}

} // namespace kestrova
