// The Heapwise scan of one chosen folder and the user's Downloads: large files not opened for a
// month, sets of files with identical content, and downloads grouped by the site they came from.
// Each file is listed once, duplicates first, then large and old files, then downloads.
#pragma once

#include "platform/Clock.h"
#include "platform/FileIdentity.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/ScanSession.h"
#include "platform/UniformTypes.h"
#include "models/ScanProgressEvent.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

namespace kestrova {

class AppDatabase;
class IgnoreList;

class ClutterScanner {
public:
    enum class Kind { largeOld, downloads, duplicates };

    // One regular file as the walk or the Downloads listing found it.
    struct Entry {
        std::string path;
        std::string name;
        int64_t size = 0; // logical length
        // Allocated on disk: a sparse file with no blocks frees nothing and counts 0. The logical
        // length only when the file system reports no block count at all.
        int64_t bytes = 0;
        uint64_t device = 0;
        std::optional<int64_t> inode;
        std::optional<Date> mtime;
        std::optional<Date> atime;
        std::optional<Date> ctime; // creation (birth) time where the file system records it
        // At full precision, without the generation: reading it costs an open per file.
        FileIdentity identity;

        bool operator==(const Entry&) const = default;
    };

    // Files with one content, in the order they were found.
    struct DuplicateSet {
        std::string hash;
        std::vector<Entry> files;
    };

    using Visit = std::function<void(const Entry& entry, int64_t count)>;
    // Duplicate candidates by logical size, each list in walk order.
    using Candidates = std::map<int64_t, std::vector<Entry>>;
    // Not given (looked up from the extension), or given as a type or as no type.
    using TypeArgument = std::optional<std::optional<UniformType>>;

    static constexpr int64_t largeThreshold = 50'000'000;
    static constexpr int oldAfterDays = 30;
    static constexpr int64_t duplicateMinBytes = 100'000;
    static constexpr int64_t progressEvery = 2000;
    static constexpr std::array<std::string_view, 8> largeOldBuckets{
        "Documents", "Images", "Video", "Audio", "Archives", "Disk Images", "Installers", "Other"};
    static constexpr std::string_view unknownSource = "Unknown source";
    static constexpr uint64_t partialHashBytes = 65'536;
    // Every commit rewrites the last page of each of the finding table's indexes, so a folder of a
    // million files is written in large transactions rather than in thousands of small ones.
    static constexpr std::size_t findingsPerTransaction = 10'000;
    // What the walk and the Downloads listing read of every item.
    static constexpr unsigned walkKeys = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BLOCKS |
                                         STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME;

    // Without a Downloads folder, the real user's HOME/Downloads is listed.
    explicit ClutterScanner(std::shared_ptr<AppDatabase> db,
                            std::optional<std::string> downloadsFolder = std::nullopt);

    const std::string& downloadsFolder() const { return downloadsFolder_; }

    // Writes the session's clutter groups and findings, one kind at a time. Throws Cancelled,
    // or the error of loading the ignore rules or of a write; batches written before stay.
    void scan(std::stop_token stop, const ScanSession& session, const std::string& location,
              const std::set<Kind>& kinds, const ScanProgress& progress);

    // The stages of a scan, callable alone.
    // Every regular file under `root` that the skip rules let through, with the running count of
    // items examined (folders and packages included). Throws Cancelled or what `visit` throws.
    void walk(std::stop_token stop, const std::string& root, const Visit& visit) const;
    // Files directly in the Downloads folder and in its direct non-package subfolders, by path.
    // Throws Cancelled when stopped.
    std::vector<Entry> downloadsEntries(std::stop_token stop = {}) const;
    // Sets of identical files among same-size candidates, most space to gain first. Files are
    // hashed on several threads; the result and the progress events are those of hashing one
    // file after another. Throws Cancelled.
    std::vector<DuplicateSet> duplicateSets(std::stop_token stop, const Candidates& candidates,
                                            const ScanProgress& progress) const;

    // SHA-256 of the first `limit` bytes (all when absent) as lowercase hex; nothing when the file
    // is not on the local disk, is not a regular file or cannot be read. With `length`, the file
    // must still have the length the walk recorded, before and after: at most that much is read,
    // and a file that changed size is no longer a candidate. A stop ends the read at once.
    static std::optional<std::string> hash(const std::string& path,
                                           std::optional<uint64_t> limit = std::nullopt,
                                           std::optional<int64_t> length = std::nullopt,
                                           const std::stop_token& stop = {});
    static std::vector<std::string> whereFroms(const std::string& path);
    // The group name of a download: the host of its first origin without a leading "www.".
    static std::string originName(const std::vector<std::string>& whereFroms);
    // Of one duplicate group, the identifiers to remove: all but the newest copy.
    static std::vector<std::string> smartSelect(std::span<const Finding> group);
    // Whether a was made before b: creation, then modification in whole seconds, then path.
    static bool isOlder(const Entry& a, const Entry& b);
    static std::string uniqueName(const std::string& name, std::unordered_set<std::string>& used);
    static Finding finding(const ScanSession& session, const FindingGroup& group, FindingCategory category,
                           const Entry& entry, const TypeArgument& type = std::nullopt);
    // Largest total first, then by name; sortOrder renumbered from 0.
    static std::vector<FindingGroup> reordered(std::vector<FindingGroup> groups);
    static std::string_view bucket(const std::optional<UniformType>& type);
    // At least largeThreshold long and not accessed since `cutoff` (or never recorded).
    static bool isLargeAndOld(const Entry& entry, Date cutoff);

private:
    // A finding's kind: the type's identifier, else the extension lowercased, else "file".
    static std::string kindOf(std::string_view path, const TypeArgument& type = std::nullopt);
    // Every field of a finding but its metadata, written over `finding` to reuse its storage.
    static void fill(Finding& finding, const ScanSession& session, const FindingGroup& group,
                     FindingCategory category, const Entry& entry, std::string_view kind);

    void write(const std::stop_token& stop, const std::vector<FindingGroup>& groups,
               const std::vector<Finding>& findings);
    // The downloads, grouped by origin, written while they are built. A stop or an error keeps
    // the transactions committed before it, with their groups' totals and order made right.
    void writeDownloads(const std::stop_token& stop, const ScanSession& session,
                        const std::unordered_set<std::string>& listed, const IgnoreList& ignored,
                        const ScanProgress& progress);

    std::shared_ptr<AppDatabase> db_;
    std::string downloadsFolder_;
};

} // namespace kestrova
