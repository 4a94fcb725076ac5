// Knows where an application keeps its files in the user's Library folder: lists them for an
// installed application, and turns the recorded files of removed applications into leftover
// findings of a scan.
#pragma once

#include "database/AppDatabase.h"
#include "models/AppResource.h"
#include "models/ScanSession.h"

#include <array>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class LeftoverFinder {
public:
    struct Location {
        // A folder directly inside HOME/Library.
        std::string_view folder;
        AppResource::Kind kind;
        // Entries may also match by the application's display name.
        bool matchesAppName;
    };

    static const std::array<Location, 12> locations;
    static constexpr std::string_view groupContainers = "Group Containers";

    // The logged-in user's real home, never a scripted run's folder.
    explicit LeftoverFinder(std::shared_ptr<AppDatabase> db);
    LeftoverFinder(std::shared_ptr<AppDatabase> db, const std::filesystem::path& home);

    // The items under HOME/Library that belong to the application, each path once, in the order
    // of `locations`, then its preferences file and its saved state. Reads the file system only;
    // throws Cancelled.
    std::vector<AppResource> collectResources(std::stop_token stop, const std::string& bundleId,
                                              const std::string& appName) const;

    // Writes one group per removed application (named by its bundle identifier) with a finding
    // for each of its recorded files still present, and deletes the records of files that are
    // gone; all in one transaction at the end. Throws Cancelled and the database's errors.
    void scanLeftovers(std::stop_token stop, const ScanSession& session) const;

    // The finding metadata: {"bundle_id":"...","resource_kind":"..."}.
    static std::string metadata(std::string_view bundleId, AppResource::Kind kind);

    const std::string& home() const { return home_; }

private:
    std::shared_ptr<AppDatabase> db_;
    std::string home_;
};

} // namespace kestrova
