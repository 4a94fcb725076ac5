// The Cleanup scan: the direct children of the five junk roots and of the junk source folders
// become findings, sized, locked where the rules say, pre-selected, grouped per root and per
// source group. Each root is stored on its own, a batch of findings at a time; all source groups
// together at the end.
#pragma once

#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/ScanSession.h"
#include "helperclient/HelperAccess.h"
#include "junk/JunkSource.h"
#include "files/SafetyRules.h"
#include "models/ScanProgressEvent.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class AppDatabase;
class IgnoreList;

class CleanupScanner {
public:
    // Shown on the system roots' findings while the helper cannot remove them.
    static constexpr std::string_view helperReason = HelperAccess::offReason;
    // Folder-view files other systems' file managers leave in copied folders; never offered.
    static constexpr std::array<std::string_view, 2> neverListed{".DS_Store", ".localized"};
    static constexpr std::string_view labelSeparator = " › ";
    // The kind of a finding that is a folder; files carry their extension, or "file".
    static constexpr std::string_view folderKind = "folder";

    explicit CleanupScanner(std::shared_ptr<AppDatabase> db);

    // Scans `roots` in order under `home` (no trailing "/"), then the sources (the built-in table
    // when absent) without those of an excluded category. Throws Cancelled, or the error of
    // loading the ignore rules or of a write; roots written before stay,
    // except where the disk had no room for what was found (AppDatabase::DiskFull): then none do.
    void scan(std::stop_token stop, const ScanSession& session, std::span<const SafetyRules::JunkRoot> roots,
              HelperAccess helper, const std::string& home,
              const std::optional<std::vector<JunkSource>>& sources,
              const std::set<FindingCategory>& excluded, const ScanProgress& progress);

    // The source half of a scan, counting bytes on from `startingAt`; writes nothing when cancelled.
    void scanSources(std::stop_token stop, const std::vector<JunkSource>& sources, const ScanSession& session,
                     const IgnoreList& ignored, int64_t startingAt, const ScanProgress& progress);

    // Whether an item of a root is locked: named caches in the user's caches, everything in the
    // system roots while the helper does not serve this user.
    static bool isLocked(SafetyRules::JunkRoot root, const std::string& path, HelperAccess helper);
    // The metadata object of a root's finding.
    static std::string rootMetadata(SafetyRules::JunkRoot root, int64_t items, HelperAccess helper);

    // Findings stored between two looks at the disk's room: a batch of rows and the index pages
    // they touch take a few megabytes of the write-ahead log at most.
    static constexpr size_t storeBatchRows = 1000;

private:
    // Stores `groups` and their `findings`, a batch at a time; a disk too full for them leaves
    // nothing of the session stored and throws AppDatabase::DiskFull.
    void store(std::stop_token stop, std::span<const FindingGroup> groups, std::span<const Finding> findings);

    std::shared_ptr<AppDatabase> db_;
};

} // namespace kestrova
