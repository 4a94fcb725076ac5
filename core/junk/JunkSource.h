// The junk locations of a Cleanup scan besides its five fixed roots: each names one folder whose
// direct children become findings, with their group, category and pre-selection. The built-in
// table is rebuilt from the scan home and the mounted volumes at the start of every scan.
#pragma once

#include "models/FindingCategory.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

struct JunkSource {
    // Asked once per child with the child's path; callable from any thread.
    using Preselect = std::function<bool(const std::string& path)>;

    FindingCategory category{};
    std::string groupName;
    std::string directory;
    Preselect preselect;
    bool keepFolder = false;
    int64_t sortOrder = 0;
    std::optional<std::string> onlyIfExists;
    std::optional<std::set<std::string>> only;
    std::optional<std::string> label;

    JunkSource(FindingCategory category, std::string groupName, std::string directory, bool keepFolder,
               int64_t sortOrder, std::optional<std::string> onlyIfExists,
               std::optional<std::set<std::string>> only, std::optional<std::string> label,
               Preselect preselect);

    static constexpr std::string_view brokenLoginItems = "Broken Login Items";
    static constexpr std::string_view mailDownloads = "Mail Downloads";
    static constexpr std::string_view aiClutter = "AI Clutter";
    // Package and build caches of developer tools, which a download or a rebuild refills.
    static constexpr std::string_view developerCaches = "Developer Caches";
    // The Chromium caches Electron programs keep in their configuration folder.
    static constexpr std::string_view appCaches = "App Caches";
    static constexpr std::array<std::string_view, 4> electronCacheNames{"Cache", "Code Cache", "GPUCache",
                                                                        "CachedData"};
    static constexpr std::string_view volumeTrashPrefix = "Trash on ";

    // The fixed rows for the scan home `home` (absolute, no trailing "/"): autostart entries whose
    // program is gone, the mail programs' copies of opened attachments, the assistants' caches and
    // the developer tools' caches; then one row per Electron program found in the home's
    // configuration folder, by name; then one Trash row per volume in the given order (never
    // ticked: a run deletes what it holds for good).
    static std::vector<JunkSource> all(const std::string& home, const std::vector<std::string>& volumes);
    // The mounted removable volumes that get a Trash row; empty when none can be read.
    static std::vector<std::string> mountedExternalVolumes();
    // True when the autostart entry cannot be read as one or names a program that does not
    // exist (a bare name is looked for on PATH); false when it names none.
    static bool autostartEntryIsBroken(const std::string& path);
};

} // namespace kestrova
