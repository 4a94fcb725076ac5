// The scan of the Applications module: brings the inventory up to date, offers every installed
// application with the files it keeps in the user's folders as one finding each, records those
// files, and lets the leftover finder offer the files of removed applications.
#pragma once

#include "database/AppDatabase.h"
#include "platform/Clock.h"
#include "models/Finding.h"
#include "models/FindingCategory.h"
#include "models/InstalledApp.h"
#include "models/ScanSession.h"
#include "apps/AppInventory.h"
#include "apps/LeftoverFinder.h"
#include "apps/SharedFiles.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>

namespace kestrova {

class ApplicationsScanner {
public:
    using Progress = std::function<void(const std::string& name)>;
    using Now = std::function<Date()>;

    static constexpr std::string_view allApplicationsGroup = "All Applications";
    static constexpr std::string_view groupRepresentativePath = "/usr/share/applications";
    // 182 days: an application last opened longer ago than this counts as unused.
    static constexpr std::chrono::seconds unusedAfter{15'724'800};

    // The inventory's default folders and the real home's configuration, data, cache and state
    // folders.
    explicit ApplicationsScanner(std::shared_ptr<AppDatabase> db);
    // For fixtures: the folders searched, the identifier never listed, the home whose folders
    // are read, the clock that stamps the scan and the package database.
    ApplicationsScanner(std::shared_ptr<AppDatabase> db, std::vector<AppInventory::Root> roots,
                        std::optional<std::string> ownBundleId, const std::filesystem::path& home, Now now,
                        Packages packages = Packages());

    // Only "app" and "leftover" of `excluded` matter. Throws Cancelled and the database's errors;
    // when it returns, everything of the scan is committed.
    void scan(std::stop_token stop, const ScanSession& session, const std::set<FindingCategory>& excluded,
              const Progress& progress = {});

    // The eleven-key metadata of an application finding: compact, keys sorted, "/" escaped. An
    // entry whose removal takes its launcher only, the program it starts staying, also carries
    // "launcher_only":true, so the question and the outcome can say so; one whose recorded files
    // another installed application also uses carries how many as "shared_files" and each of them
    // as "shared", with its bytes and those other applications: the file stays unless they leave
    // in the same run.
    static std::string metadata(const InstalledApp& app, int64_t resourcesBytes, bool unused,
                                bool launcherOnly = false, std::span<const SharedFiles::File> shared = {});
    // Whether an application finding's removal takes its launcher only ("launcher_only").
    static bool isLauncherOnly(const Finding& finding);
    // How many of an application finding's files another application uses.
    static int64_t sharedFiles(const Finding& finding);
    // The "bundle_id" of an application or leftover finding's metadata; nothing when it is not a
    // JSON object holding that key as a string.
    static std::optional<std::string> bundleId(const Finding& finding);

private:
    std::shared_ptr<AppDatabase> db_;
    AppInventory inventory_;
    LeftoverFinder leftovers_;
    Now now_;
};

} // namespace kestrova
