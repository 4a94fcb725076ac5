// The disk-map scanner: walks the folder the user chose, turns it into a tree of nodes measured in
// allocated bytes and stores them while it walks, each folder with its sum once its walk ends.
#pragma once

#include "database/AppDatabase.h"
#include "models/ScanSession.h"
#include "files/DirectoryWalker.h"
#include "diskmap/FolderPrefetcher.h"
#include "diskmap/SpaceTree.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace kestrova {

class OrbiscopeScanner {
public:
    using ScanError = DiskMapScanError;
    using Pending = SpaceTree::Pending;
    // (items seen so far, path being worked on); called on the scanning thread.
    using Progress = std::function<void(int64_t count, const std::string& path)>;

    static constexpr int64_t maxDepth = 12;
    static constexpr size_t maxChildrenPerFolder = 4000;
    static constexpr size_t batchSize = SpaceTree::batchSize;
    static constexpr int64_t progressInterval = 200;
    static constexpr std::string_view otherItemsName = "Other items";
    // Folders directly under "/" that a scan of "/" shows as protected leaves sized whole.
    static constexpr std::array<std::string_view, 3> systemProtectedPaths{"/usr", "/bin", "/sbin"};
    // Kernel and memory file systems under "/": protected leaves that are never walked, since
    // what they list occupies no disk space (and /proc alone would list every process's files).
    static constexpr std::array<std::string_view, 4> pseudoFileSystemPaths{"/proc", "/sys", "/dev", "/run"};
    // Folder extensions (lower case) of bundles and libraries shown as one node, sized whole.
    static constexpr std::array<std::string_view, 20> packageExtensions{
        "app",       "photoslibrary", "bundle",     "framework",    "plugin",    "appex",     "kext",
        "xcodeproj", "xcworkspace",   "playground", "musiclibrary", "tvlibrary", "aplibrary", "lrlibrary",
        "lrcat",     "sparsebundle",  "pkg",        "mpkg",         "xcarchive", "docset"};
    static constexpr const char* alreadyRunningMessage =
        "A Orbiscope scan is already running on this scanner";

    // Where the last scan's time went, for the benchmarks. Folders are read on worker threads
    // and nodes stored on another while the walk goes on; the walk alone is the total less the
    // time the walk waited for folders and for the writer.
    struct Timings {
        std::chrono::nanoseconds total{};
        std::chrono::nanoseconds storing{};
        std::chrono::nanoseconds waitingForWrites{};
        std::chrono::nanoseconds waitingForFolders{};
    };

    // `listingThreads` read folders ahead of the walk; 0 walks on the caller's thread alone. The
    // stored tree is the same either way.
    explicit OrbiscopeScanner(std::shared_ptr<AppDatabase> db,
                              unsigned listingThreads = defaultListingThreads());
    static unsigned defaultListingThreads();

    // Measures `root` into the session's tree and returns the root's summed bytes (0 when the
    // root was never stored). A stop stores and rolls up what was measured, then throws Cancelled.
    // A finished scan leaves the level index to completeLevelIndex(), so the map can be shown as
    // soon as the rows are in; a scan that throws builds it before it does.
    int64_t scan(std::stop_token stop, const ScanSession& session, const std::filesystem::path& root,
                 Progress progress);

    // Builds the level index that a finished scan left out (a no-op when it is there, or while
    // a scan is writing, which leaves it to that scan's own ending). Until it is built the map's
    // levels are read by a pass over the stored rows, in the same order.
    static void completeLevelIndex(AppDatabase& db);

    const Timings& lastTimings() const { return timings_; }

    static std::vector<SpaceNode> children(AppDatabase& db, const std::string& sessionId,
                                           std::optional<int64_t> parentId) {
        return SpaceTree::children(db, sessionId, parentId);
    }
    static std::vector<SpaceNode> path(AppDatabase& db, int64_t nodeId) {
        return SpaceTree::path(db, nodeId);
    }

private:
    using Entry = FolderPrefetcher::Entry;

    // Visits one entry and what lies below it; returns the node's bytes, its sum for a folder.
    int64_t visit(int parentFd, Entry& entry, const FolderPrefetcher::Attributes* values,
                  std::optional<int64_t> parentHandle, int64_t depth);
    // Puts a read folder's entries in visit order and marks the folders to list; runs on the
    // prefetcher's threads.
    static void arrange(bool rootIsSlash, const std::string& folderPath, int64_t depth,
                        FolderPrefetcher::Listing& listing);
    static bool isLeafFolder(bool rootIsSlash, const std::string& path, int64_t depth, bool& systemLeaf);
    DirectorySize sizeLeaf(int parentFd, const char* entryName, const std::string& path);
    // A leaf sized by the prefetcher's threads; sized again here when it holds files with
    // several links, which count where the walk meets them first.
    DirectorySize sizedAhead(const FolderPrefetcher::Ticket& ticket, int parentFd,
                             const std::string& entryName, const std::string& path);
    void noteVisit(const std::string& path);
    int64_t spaceOf(const FolderPrefetcher::Attributes& values);
    uint64_t append(SpaceNode node, std::optional<int64_t> parentHandle, std::optional<int64_t> handle);
    void storeAfterStop();
    int64_t rootBytes(std::optional<int64_t> rootRow);

    std::shared_ptr<AppDatabase> db_;
    SpaceTree tree_;
    int64_t nextHandle_ = 0;
    int64_t itemsSeen_ = 0;
    bool rootIsSlash_ = false;
    unsigned listingThreads_;
    std::atomic<bool> scanning_{false};
    // Scans of this process writing rows, during which the level index is left out.
    static inline std::atomic<int> writingScans_{0};
    Progress report_;
    std::stop_token stop_;
    std::string sessionId_;
    // Hard-linked files are counted where the walk meets them first, as du counts them.
    SeenInodes seen_;
    Timings timings_;
    FolderPrefetcher* prefetcher_ = nullptr; // the scan's own, while it runs
};

} // namespace kestrova
