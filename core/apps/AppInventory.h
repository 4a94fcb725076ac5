// Keeps the table of installed applications in step with the application folders: one row per
// bundle identifier with the facts read from its bundle, and the files of applications that have
// gone away flagged as leftovers.
#pragma once

#include "database/AppDatabase.h"
#include "platform/Clock.h"
#include "models/InstalledApp.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class AppInventory {
public:
    struct Root {
        std::filesystem::path url;
        // The folder of the operating system's own applications.
        bool isSystem = false;
        // Also search the folder's sub-folders, one level down.
        bool oneLevelDeep = false;
        bool operator==(const Root&) const = default;
    };

    struct SigningInfo {
        std::optional<std::string> vendor;
        std::optional<std::string> teamId;
    };

    using Progress = std::function<void(const std::string& name)>;

    static constexpr std::string_view bundleExtension = "app";
    static constexpr std::string_view infoPlist = "Contents/Info.plist";
    static constexpr std::string_view storeReceipt = "Contents/_MASReceipt/receipt";
    static constexpr std::string_view executableFolder = "Contents/MacOS";

    // "/Applications", the real home's "Applications", "/System/Applications"; the two system
    // folders below the system folder override when one is set.
    static std::vector<Root> defaultRoots();
    // Moves the folder that stands for "/" in the system roots (the end-to-end run's stand-in
    // below its throw-away home, where its applications may be written); nothing: "/" again.
    // Takes effect for inventories made afterwards.
    static void overrideSystemFolder(std::optional<std::string> folder);
    // A path as the rules that name system places see it: below the override folder, the path
    // from "/" it stands for; any other path unchanged.
    static std::string systemPath(std::string_view path);
    // The bundle identifier of the running program.
    static const std::optional<std::string>& ownBundleIdentifier();

    explicit AppInventory(std::shared_ptr<AppDatabase> db);
    AppInventory(std::shared_ptr<AppDatabase> db, std::vector<Root> roots,
                 std::optional<std::string> ownBundleId);

    // Reads every bundle of the roots, saves one row per bundle identifier (the last found wins)
    // and drops the rows of applications no longer found, flagging their files as leftovers.
    // Calls `progress` with the name of every application kept. Returns the number of rows saved.
    // Throws Cancelled (writing nothing) and the database's errors.
    int refresh(std::stop_token stop, const Progress& progress = {});

    // The facts of one bundle, or nothing when the folder is no bundle or has no identifier.
    static std::optional<InstalledApp> inspect(const std::filesystem::path& bundle, bool isSystem,
                                               const std::string& stamp);
    // The ".app" folders of a root (and of its sub-folders when asked), sorted by name.
    static std::vector<std::filesystem::path> bundles(const Root& root);
    // When the application was last started: the access time of its main executable (named
    // `executable` in Contents/MacOS), which starting it moves and our own reads leave alone; the
    // bundle folder's when there is no such file.
    static std::optional<Date> lastOpenedDate(const std::filesystem::path& bundle,
                                              const std::string& executable);
    static SigningInfo signingInfo(const std::filesystem::path& bundle);
    static std::optional<std::string> vendorName(std::optional<std::string_view> commonName,
                                                 std::optional<std::string_view> teamId);

    const std::vector<Root>& roots() const { return roots_; }

private:
    // As bundles(in:); `listed` tells whether the root folder itself could be read.
    static std::vector<std::filesystem::path> bundles(const Root& root, bool& listed);

    std::shared_ptr<AppDatabase> db_;
    std::vector<Root> roots_;
    std::optional<std::string> ownBundleId_;
};

} // namespace kestrova
