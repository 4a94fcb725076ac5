#include "clutter/ClutterScanner.h"

#include "database/AppDatabase.h"
#include "platform/FileInfo.h"
#include "platform/FileMetadata.h"
#include "platform/NoAtime.h"
#include "platform/Sha256.h"
#include "platform/Clock.h"
#include "UniqueDir.h"
#include "UniqueFd.h"
#include "clutter/ClutterSkipRules.h"
#include "clutter/DatalessCheck.h"
#include "files/FolderWalk.h"
#include "files/IgnoreList.h"
#include "files/PathText.h"
#include "files/SafetyRules.h"
#include "files/UserDirs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <thread>
#include <unordered_map>

namespace kestrova {
namespace {

using Json = nlohmann::ordered_json;

// One line of JSON without spaces; every string escaped as JSON requires, text that cannot be
// decoded as UTF-8 replaced rather than failing the scan.
std::string compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void report(const ScanProgress& progress, FindingCategory category, const std::string& message,
            int64_t bytes) {
    if (progress)
        progress(ScanProgressEvent{category, message, bytes});
}

// What one statx call tells of a regular file, kept small: the Downloads listing holds one per file.
struct Facts {
    int64_t size = 0;
    int64_t bytes = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t modifiedNs = 0;
    int64_t accessedNs = 0;
    int64_t bornNs = 0;
    int64_t changedNs = 0;
    // statx's mask, without STATX_BTIME where the file system reports the birth time as zero.
    uint32_t mask = 0;
};

int64_t nanosecondsOf(const statx_timestamp& stamp) {
    return FileIdentity::nanoseconds(FileInfo::dateOf(stamp));
}

Date dateOf(int64_t nanoseconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(nanoseconds)));
}

Facts factsOf(const struct statx& info) {
    Facts facts;
    facts.mask = info.stx_mask;
    facts.size = static_cast<int64_t>(info.stx_size);
    facts.bytes = (info.stx_mask & STATX_BLOCKS) ? static_cast<int64_t>(info.stx_blocks) * 512 : facts.size;
    facts.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    facts.inode = info.stx_ino;
    if (info.stx_mask & STATX_MTIME)
        facts.modifiedNs = nanosecondsOf(info.stx_mtime);
    if (info.stx_mask & STATX_ATIME)
        facts.accessedNs = nanosecondsOf(info.stx_atime);
    if ((info.stx_mask & STATX_BTIME) && (info.stx_btime.tv_sec != 0 || info.stx_btime.tv_nsec != 0))
        facts.bornNs = nanosecondsOf(info.stx_btime);
    else
        facts.mask &= ~static_cast<uint32_t>(STATX_BTIME);
    if (info.stx_mask & STATX_CTIME)
        facts.changedNs = nanosecondsOf(info.stx_ctime);
    return facts;
}

// Fills `entry` in place, so a stage that goes through a million files reuses one entry's strings.
void fillEntry(ClutterScanner::Entry& entry, std::string_view path, std::string_view name,
               const Facts& facts) {
    entry.path.assign(path);
    entry.name.assign(name);
    entry.size = facts.size;
    entry.bytes = facts.bytes;
    entry.device = facts.device;
    entry.inode.reset();
    entry.mtime.reset();
    entry.atime.reset();
    entry.ctime.reset();
    entry.identity = {};
    if (facts.mask & STATX_INO)
        entry.inode = static_cast<int64_t>(facts.inode);
    if (facts.mask & STATX_MTIME)
        entry.mtime = dateOf(facts.modifiedNs);
    if (facts.mask & STATX_ATIME)
        entry.atime = dateOf(facts.accessedNs);
    if (facts.mask & STATX_BTIME) {
        entry.ctime = dateOf(facts.bornNs);
        entry.identity.bornNs = facts.bornNs;
    } else if (facts.mask & STATX_CTIME) {
        entry.identity.changedNs = facts.changedNs;
    }
}

ClutterScanner::Entry makeEntry(std::string_view path, std::string_view name, const struct statx& info) {
    ClutterScanner::Entry entry;
    fillEntry(entry, path, name, factsOf(info));
    return entry;
}

bool readInfo(int dirFd, const char* name, struct statx& info) {
    return statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, ClutterScanner::walkKeys, &info) == 0;
}

Date wholeSeconds(const std::optional<Date>& date) {
    if (!date)
        return Date::min();
    return std::chrono::floor<std::chrono::seconds>(*date);
}

std::optional<std::string> optionalStamp(const std::optional<Date>& date) {
    if (!date)
        return std::nullopt;
    return Clock::string(*date);
}

// What the walk does with each entry; the folders are walked by a FolderWalk, at any depth.
class Walker : public FolderWalk::Visitor {
public:
    explicit Walker(const ClutterScanner::Visit& visit) : visit_(visit) {}

    void run(const std::stop_token& stop, std::string rootPath, int rootFd, bool mustCheck) {
        FolderWalk walk(stop, std::move(rootPath));
        walk_ = &walk;
        mustCheck_.assign(1, mustCheck);
        walk.run(rootFd, *this);
    }

    bool entry(int fd, const char* name, unsigned char type) override {
        // Dot entries are hidden: never counted, never entered.
        if (name[0] == '.')
            return false;
        struct statx info {};
        bool haveInfo = false;
        if (type == DT_UNKNOWN || type == DT_REG) {
            if (!readInfo(fd, name, info))
                return false;
            haveInfo = true;
            type = S_ISREG(info.stx_mode)   ? DT_REG
                   : S_ISDIR(info.stx_mode) ? DT_DIR
                   : S_ISLNK(info.stx_mode) ? DT_LNK
                                            : DT_UNKNOWN;
        }
        if (type == DT_LNK)
            return false;
        path_.assign(walk_->folderPath());
        path_.push_back('/');
        path_.append(name);
        if (mustCheck_.back() && ClutterSkipRules::isSkippedForClutter(path_))
            return false;
        ++count_;
        if (ClutterSkipRules::isPackage(name))
            return false;
        if (type == DT_DIR) {
            childMustCheck_ = mayHoldSkipped(path_);
            return true;
        }
        if (type == DT_REG && haveInfo)
            visit_(makeEntry(path_, name, info), count_);
        return false;
    }
    void entered(int) override { mustCheck_.push_back(childMustCheck_); }
    void left(int, const char*) override { mustCheck_.pop_back(); }
    void abandoned() override { mustCheck_.pop_back(); }

    // Whether a protected or skipped path lies inside this folder, so its children need the full
    // test; elsewhere none of them can match and the test is left out of the hot loop.
    static bool mayHoldSkipped(std::string_view folder) {
        auto below = [&](std::string_view candidate) {
            return candidate.size() > folder.size() && candidate.starts_with(folder) &&
                   (folder == "/" || candidate[folder.size()] == '/');
        };
        if (folder == "/" || folder.starts_with("/private/"))
            return true;
        for (const auto& path : ClutterSkipRules::clutterSkipPaths())
            if (below(path))
                return true;
        for (const auto& path : SafetyRules::denyPrefixes())
            if (below(path))
                return true;
        return below(SafetyRules::home()) || below(SafetyRules::programBundlePath());
    }

private:
    const ClutterScanner::Visit& visit_;
    FolderWalk* walk_ = nullptr;
    // Per folder on the current path: whether its entries need the full skip test.
    std::vector<bool> mustCheck_;
    bool childMustCheck_ = false;
    std::string path_;
    int64_t count_ = 0;
};

// How many threads read metadata side by side: one per processor that other programs leave free,
// at least two. A range ends in a join that waits for its slowest thread; on a machine busy with
// other work, threads beyond the free processors only wait for one and hold the join back, and
// they take processor time from the thread that writes what they read.
std::size_t metadataThreads() {
    const unsigned processors = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    double load = 0;
    if (::getloadavg(&load, 1) != 1)
        load = 0;
    const auto busy = static_cast<std::size_t>(std::min<double>(load, processors));
    return std::max<std::size_t>(processors - busy, 2);
}

// Runs work(i) for every i in [begin, end) on a few threads of its own, each taking the next
// block of indexes; join() (or the end of the object) waits for all of them. The per-file system
// calls of a folder of a million files are what a scan of it waits on, and they run side by side.
class ParallelRange {
public:
    ParallelRange(std::size_t begin, std::size_t end, std::function<void(std::size_t)> work,
                  std::size_t maxThreads = metadataThreads())
        : next_(begin), end_(end), work_(std::move(work)) {
        const std::size_t blocks = (end - begin + blockSize - 1) / blockSize;
        const std::size_t threads = std::min<std::size_t>(maxThreads, blocks);
        for (std::size_t i = 0; i < threads; ++i)
            threads_.emplace_back([this] { run(); });
    }
    void join() { threads_.clear(); }

private:
    static constexpr std::size_t blockSize = 256;

    void run() {
        for (;;) {
            const std::size_t first = next_.fetch_add(blockSize);
            if (first >= end_)
                return;
            for (std::size_t i = first; i < std::min(end_, first + blockSize); ++i)
                work_(i);
        }
    }

    std::atomic<std::size_t> next_;
    std::size_t end_;
    std::function<void(std::size_t)> work_;
    std::vector<std::jthread> threads_;
};

// The files of the Downloads folder and of its direct non-package subfolders, held compactly: a
// folder of a million files must not cost a million entries with two strings each.
class DownloadsListing {
public:
    struct Item {
        std::size_t offset = 0; // in names_: the path below the folder ("a.zip", "sub/b.pdf")
        uint16_t length = 0;
        uint16_t nameAt = 0; // where the file's own name begins in it
        uint16_t type = 0;   // S_IFMT bits of the mode; 0 when it could not be read
        Facts facts;
    };

    // Throws Cancelled when stopped.
    DownloadsListing(const std::stop_token& stop, std::string folder) : folder_(std::move(folder)) {
        if (folder_.ends_with('/'))
            folder_.pop_back(); // the root: its children are "/name"
        list(stop, {}, true);
        if (stop.stop_requested())
            throw Cancelled();
        std::sort(items_.begin(), items_.end(),
                  [this](const Item& a, const Item& b) { return relative(a) < relative(b); });
    }

    const std::vector<Item>& items() const { return items_; }
    std::string_view relative(const Item& item) const { return {names_.data() + item.offset, item.length}; }
    std::string_view name(const Item& item) const { return relative(item).substr(item.nameAt); }
    // The item's full path, written over `path`.
    void path(const Item& item, std::string& path) const {
        path.assign(folder_);
        path.push_back('/');
        path.append(relative(item));
    }

private:
    // The folder `prefix` (empty, or a subfolder's name and a slash) below the Downloads folder:
    // its names first, then their metadata on several threads, then what is kept, in listing order.
    void list(const std::stop_token& stop, const std::string& prefix, bool descend) {
        std::string path = folder_;
        if (!prefix.empty()) {
            path.push_back('/');
            path.append(prefix, 0, prefix.size() - 1);
        }
        UniqueDir dir = NoAtime::openDirectory(path.empty() ? std::string("/") : path);
        if (!dir)
            return;
        const int fd = dirfd(dir.get());
        const std::size_t first = items_.size();
        while (dirent* entry = readdir(dir.get())) {
            if (stop.stop_requested())
                throw Cancelled();
            if (entry->d_name[0] == '.')
                continue;
            Item item;
            item.offset = names_.size();
            item.nameAt = static_cast<uint16_t>(prefix.size());
            names_.append(prefix);
            names_.append(entry->d_name);
            item.length = static_cast<uint16_t>(names_.size() - item.offset);
            items_.push_back(item);
        }
        ParallelRange(first, items_.size(), [&](std::size_t i) {
            if (stop.stop_requested())
                return;
            Item& item = items_[i];
            char name[NAME_MAX + 1]{};
            const std::string_view text = this->name(item);
            text.copy(name, std::min<std::size_t>(text.size(), NAME_MAX));
            struct statx info {};
            if (readInfo(fd, name, info)) {
                item.type = static_cast<uint16_t>(info.stx_mode & S_IFMT);
                item.facts = factsOf(info);
            }
        }).join();
        if (stop.stop_requested())
            throw Cancelled();
        dir.reset();

        const std::size_t folderLength = path.size();
        std::vector<std::string> subfolders;
        std::size_t kept = first;
        for (std::size_t i = first; i < items_.size(); ++i) {
            const Item& item = items_[i];
            if (item.type == 0 || item.type == S_IFLNK)
                continue;
            path.resize(folderLength);
            path.push_back('/');
            path.append(name(item));
            if (SafetyRules::isDenied(path))
                continue;
            if (item.type == S_IFREG)
                items_[kept++] = item;
            else if (descend && item.type == S_IFDIR && !ClutterSkipRules::isPackage(name(item)))
                subfolders.push_back(std::string(name(item)) + "/");
        }
        items_.resize(kept);
        for (const auto& subfolder : subfolders)
            list(stop, subfolder, false);
    }

    std::string folder_;
    std::string names_;
    std::vector<Item> items_;
};

// The origin texts of the listed downloads, read on several threads a window of files ahead of
// the one asking, so the reads overlap the writing of the files before; memory holds two windows.
class OriginReader {
public:
    explicit OriginReader(const DownloadsListing& listing) : listing_(listing) {
        start(windows_[0], 0);
        windows_[0].reading->join();
        start(windows_[1], windows_[0].end);
    }

    // Item i's origins; i never goes down between calls.
    const std::vector<std::string>& at(std::size_t i) {
        while (i >= windows_[current_].end) {
            current_ ^= 1;
            windows_[current_].reading->join();
            start(windows_[current_ ^ 1], windows_[current_].end);
        }
        const Window& window = windows_[current_];
        return window.origins[i - window.begin];
    }

private:
    static constexpr std::size_t windowSize = 4096;
    // Reading a file's attribute list is one short call: two threads keep well ahead of the
    // writer, and more would only compete with it for a processor.
    static constexpr std::size_t readers = 2;

    struct Window {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::vector<std::vector<std::string>> origins;
        std::optional<ParallelRange> reading;
    };

    void start(Window& window, std::size_t begin) {
        const auto& items = listing_.items();
        window.reading.reset();
        window.begin = begin;
        window.end = std::min(items.size(), begin + windowSize);
        window.origins.assign(window.end - window.begin, {});
        window.reading.emplace(
            window.begin, window.end,
            [this, &window, &items](std::size_t i) {
                thread_local std::string path;
                listing_.path(items[i], path);
                // Most files carry no attributes at all: one call says so, where reading the two
                // origin attributes takes two. Origins that cannot be read count as none.
                try {
                    if (listxattr(path.c_str(), nullptr, 0) != 0)
                        window.origins[i - window.begin] = ClutterScanner::whereFroms(path);
                } catch (const std::exception&) {
                }
            },
            readers);
    }

    const DownloadsListing& listing_;
    std::array<Window, 2> windows_;
    std::size_t current_ = 0;
};

// Hashes a list of files on several threads, handing results out in list order so the caller
// can act as if it hashed them one after another. Each file is read up to the length the walk
// recorded; a stop of the scan, or the hasher going away, ends every read within one block.
class ParallelHasher {
public:
    struct File {
        std::string path;
        int64_t length = 0;
    };

    ParallelHasher(const std::stop_token& outer, std::vector<File> files, std::optional<uint64_t> limit)
        : files_(std::move(files)), limit_(limit), results_(files_.size()), ready_(files_.size(), 0),
          forward_(outer, [this] { halt_.request_stop(); }) {
        unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
        threads = static_cast<unsigned>(std::min<std::size_t>(threads, files_.size()));
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    }
    ~ParallelHasher() {
        halt_.request_stop();
        workers_.clear(); // joins
    }
    ParallelHasher(const ParallelHasher&) = delete;
    ParallelHasher& operator=(const ParallelHasher&) = delete;

    // Waits for the hash of file i.
    std::optional<std::string> get(std::size_t i) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return ready_[i] != 0; });
        return std::move(results_[i]);
    }

private:
    void work() {
        const std::stop_token halted = halt_.get_token();
        for (;;) {
            std::size_t i = next_.fetch_add(1);
            if (i >= files_.size())
                return;
            std::optional<std::string> result;
            // A stopped scan still marks its files done so nobody waits forever.
            if (!halted.stop_requested())
                result = ClutterScanner::hash(files_[i].path, limit_, files_[i].length, halted);
            {
                std::lock_guard lock(mutex_);
                results_[i] = std::move(result);
                ready_[i] = 1;
            }
            done_.notify_all();
        }
    }

    std::vector<File> files_;
    std::optional<uint64_t> limit_;
    std::vector<std::optional<std::string>> results_;
    std::vector<char> ready_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::atomic<std::size_t> next_{0};
    std::stop_source halt_;
    std::stop_callback<std::function<void()>> forward_;
    std::vector<std::jthread> workers_;
};

// Splits `indexes` (into `entries`) by key, groups in order of first appearance, each in input order.
template <class Key>
std::vector<std::vector<std::size_t>> groupBy(const std::vector<std::size_t>& indexes,
                                              const std::vector<Key>& keys) {
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<std::string, std::size_t> position;
    for (std::size_t i : indexes) {
        if (!keys[i])
            continue;
        auto [it, added] = position.try_emplace(*keys[i], groups.size());
        if (added)
            groups.emplace_back();
        groups[it->second].push_back(i);
    }
    return groups;
}

} // namespace

ClutterScanner::ClutterScanner(std::shared_ptr<AppDatabase> db, std::optional<std::string> downloadsFolder)
    : db_(std::move(db)), downloadsFolder_(downloadsFolder ? std::move(*downloadsFolder)
                                                           : UserDirs::downloads(SafetyRules::home())) {}

void ClutterScanner::walk(std::stop_token stop, const std::string& root, const Visit& visit) const {
    std::string path = SafetyRules::standardize(root);
    UniqueDir dir = NoAtime::openDirectory(path);
    if (!dir)
        return;
    if (path == "/")
        path.clear(); // children are "/name"
    const bool mustCheck =
        path.empty() || Walker::mayHoldSkipped(path) || ClutterSkipRules::isSkippedForClutter(path + "/x");
    Walker walker(visit);
    walker.run(stop, path, dirfd(dir.get()), mustCheck);
}

std::vector<ClutterScanner::Entry> ClutterScanner::downloadsEntries(std::stop_token stop) const {
    DownloadsListing listing(stop, SafetyRules::standardize(downloadsFolder_));
    std::vector<Entry> result(listing.items().size());
    std::string path;
    for (std::size_t i = 0; i < result.size(); ++i) {
        const auto& item = listing.items()[i];
        listing.path(item, path);
        fillEntry(result[i], path, listing.name(item), item.facts);
    }
    return result;
}

std::optional<std::string> ClutterScanner::hash(const std::string& path, std::optional<uint64_t> limit,
                                                std::optional<int64_t> length, const std::stop_token& stop) {
    if (!DatalessCheck::isOnDisk(path))
        return std::nullopt;
    auto digest =
        length ? Sha256::ofFileOfLength(path, *length, limit, stop) : Sha256::ofFile(path, limit, stop);
    if (!digest)
        return std::nullopt;
    return Sha256::hex(*digest);
}

std::vector<ClutterScanner::DuplicateSet> ClutterScanner::duplicateSets(std::stop_token stop,
                                                                        const Candidates& candidates,
                                                                        const ScanProgress& progress) const {
    // Every file of a size shared with another, in map order; lists hold index ranges into it. A
    // file and its hard links are one file: removing a link frees nothing, so only the first name
    // met of each (device, inode) stays a candidate.
    std::vector<const Entry*> files;
    std::vector<std::pair<std::size_t, std::size_t>> lists;
    std::vector<const Entry*> distinct;
    for (const auto& [size, list] : candidates) {
        if (list.size() < 2)
            continue;
        distinct.clear();
        std::set<std::pair<uint64_t, int64_t>> seen;
        for (const auto& entry : list)
            if (!entry.inode || seen.emplace(entry.device, *entry.inode).second)
                distinct.push_back(&entry);
        if (distinct.size() < 2)
            continue;
        lists.emplace_back(files.size(), files.size() + distinct.size());
        files.insert(files.end(), distinct.begin(), distinct.end());
    }
    if (stop.stop_requested())
        throw Cancelled();
    if (files.empty())
        return {};

    std::vector<ParallelHasher::File> paths;
    paths.reserve(files.size());
    for (const auto* file : files)
        paths.push_back({file->path, file->size});

    std::vector<std::optional<std::string>> partial(files.size());
    {
        ParallelHasher hasher(stop, paths, partialHashBytes);
        for (std::size_t i = 0; i < files.size(); ++i)
            partial[i] = hasher.get(i);
    }
    if (stop.stop_requested())
        throw Cancelled();

    // The whole-file pass, in the order hashing one file after another would take.
    std::vector<std::size_t> fullOrder;
    std::vector<std::size_t> listEnds; // position in fullOrder where each list's files end
    for (auto [begin, end] : lists) {
        std::vector<std::size_t> indexes(end - begin);
        for (std::size_t i = begin; i < end; ++i)
            indexes[i - begin] = i;
        for (const auto& group : groupBy(indexes, partial))
            if (group.size() >= 2)
                fullOrder.insert(fullOrder.end(), group.begin(), group.end());
        listEnds.push_back(fullOrder.size());
    }

    std::vector<ParallelHasher::File> fullPaths;
    fullPaths.reserve(fullOrder.size());
    for (std::size_t i : fullOrder)
        fullPaths.push_back(paths[i]);
    std::vector<std::optional<std::string>> full(files.size());
    std::vector<DuplicateSet> result;
    int64_t total = 0;
    ParallelHasher hasher(stop, std::move(fullPaths), std::nullopt);
    std::size_t position = 0;
    for (std::size_t list = 0; list < lists.size(); ++list) {
        std::vector<std::size_t> hashed;
        for (; position < listEnds[list]; ++position) {
            if (stop.stop_requested())
                throw Cancelled();
            std::size_t index = fullOrder[position];
            report(progress, FindingCategory::duplicate, files[index]->path, total);
            full[index] = hasher.get(position);
            hashed.push_back(index);
        }
        for (const auto& group : groupBy(hashed, full)) {
            if (group.size() < 2)
                continue;
            DuplicateSet set{*full[group.front()], {}};
            for (std::size_t k = 0; k < group.size(); ++k) {
                set.files.push_back(*files[group[k]]);
                if (k > 0)
                    total += files[group[k]]->bytes;
            }
            result.push_back(std::move(set));
        }
    }

    auto sum = [](const DuplicateSet& set) {
        int64_t bytes = 0;
        for (const auto& file : set.files)
            bytes += file.bytes;
        return bytes;
    };
    std::stable_sort(result.begin(), result.end(), [&](const DuplicateSet& a, const DuplicateSet& b) {
        int64_t x = sum(a), y = sum(b);
        return x != y ? x > y : a.hash < b.hash;
    });
    return result;
}

std::vector<std::string> ClutterScanner::whereFroms(const std::string& path) {
    return FileMetadata::whereFroms(path);
}

std::string ClutterScanner::originName(const std::vector<std::string>& whereFroms) {
    const std::string unknown(unknownSource);
    if (whereFroms.empty())
        return unknown;
    std::string_view url = whereFroms.front();
    // scheme ":" "//" authority: anything without an authority has no host.
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return unknown;
    auto isSchemeChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '-' || c == '.';
    };
    if (!std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeChar) ||
        !((url[0] >= 'a' && url[0] <= 'z') || (url[0] >= 'A' && url[0] <= 'Z')))
        return unknown;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}')
            return unknown;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//"))
        return unknown;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (host.starts_with("[")) {
        auto close = host.find(']');
        if (close == std::string_view::npos)
            return unknown;
        host = host.substr(0, close + 1);
    } else if (auto port = host.rfind(':'); port != std::string_view::npos) {
        host = host.substr(0, port);
    }
    if (host.starts_with("www."))
        host.remove_prefix(4);
    return host.empty() ? unknown : std::string(host);
}

std::vector<std::string> ClutterScanner::smartSelect(std::span<const Finding> group) {
    if (group.size() < 2)
        return {};
    auto rank = [](const std::optional<std::string>& text) {
        return Clock::date(text).value_or(Date::min());
    };
    std::size_t keeper = 0;
    for (std::size_t i = 1; i < group.size(); ++i) {
        const Finding& k = group[keeper];
        const Finding& f = group[i];
        Date kc = rank(k.createdAtFs), fc = rank(f.createdAtFs);
        bool higher = false;
        if (fc != kc) {
            higher = fc > kc;
        } else {
            Date km = rank(k.mtime), fm = rank(f.mtime);
            higher = fm != km ? fm > km : f.path < k.path;
        }
        if (higher)
            keeper = i;
    }
    std::vector<std::string> ids;
    for (const auto& finding : group)
        if (finding.id != group[keeper].id)
            ids.push_back(finding.id);
    return ids;
}

bool ClutterScanner::isOlder(const Entry& a, const Entry& b) {
    // Whole seconds, as the stored dates the selection rule later compares.
    Date ac = wholeSeconds(a.ctime), bc = wholeSeconds(b.ctime);
    if (ac != bc)
        return ac < bc;
    Date am = wholeSeconds(a.mtime), bm = wholeSeconds(b.mtime);
    if (am != bm)
        return am < bm;
    return b.path < a.path;
}

std::string ClutterScanner::uniqueName(const std::string& name, std::unordered_set<std::string>& used) {
    std::string candidate = name;
    for (int counter = 2; used.contains(candidate); ++counter)
        candidate = name + " (" + std::to_string(counter) + ")";
    used.insert(candidate);
    return candidate;
}

std::string ClutterScanner::kindOf(std::string_view path, const TypeArgument& type) {
    std::string_view extension = PathText::extension(path);
    std::optional<UniformType> resolved = type ? *type : UniformTypes::forExtension(extension);
    if (resolved)
        return std::string(resolved->identifier);
    if (!extension.empty())
        return PathText::lowered(extension);
    return "file";
}

void ClutterScanner::fill(Finding& finding, const ScanSession& session, const FindingGroup& group,
                          FindingCategory category, const Entry& entry, std::string_view kind) {
    finding.id = newOrderedID();
    finding.sessionId = session.id;
    finding.groupId = group.id;
    finding.category = category;
    finding.path = entry.path;
    finding.displayName = entry.name;
    finding.kind = kind;
    finding.bytes = entry.bytes;
    finding.inode = entry.inode;
    finding.mtime = optionalStamp(entry.mtime);
    finding.lastAccessedAt = optionalStamp(entry.atime);
    finding.createdAtFs = optionalStamp(entry.ctime);
    finding.recordIdentity(entry.identity);
    finding.selected = false;
    finding.selectionReason = Finding::SelectionReason::none;
    finding.locked = false;
    finding.keepSuggested = false;
    finding.needsHelper = false;
    finding.createdAt = Clock::now();
}

Finding ClutterScanner::finding(const ScanSession& session, const FindingGroup& group,
                                FindingCategory category, const Entry& entry, const TypeArgument& type) {
    Finding finding;
    fill(finding, session, group, category, entry, kindOf(entry.path, type));
    return finding;
}

std::vector<FindingGroup> ClutterScanner::reordered(std::vector<FindingGroup> groups) {
    std::stable_sort(groups.begin(), groups.end(), [](const FindingGroup& a, const FindingGroup& b) {
        return a.totalBytes != b.totalBytes ? a.totalBytes > b.totalBytes : a.name < b.name;
    });
    for (std::size_t i = 0; i < groups.size(); ++i)
        groups[i].sortOrder = static_cast<int64_t>(i);
    return groups;
}

std::string_view ClutterScanner::bucket(const std::optional<UniformType>& type) {
    namespace T = UniformTypes;
    if (!type)
        return "Other";
    if (type->conforms(T::diskImage))
        return "Disk Images";
    if (auto installer = T::withIdentifier(T::installerPackage);
        installer && type->conforms(installer->identifier))
        return "Installers";
    if (type->conforms(T::archive))
        return "Archives";
    if (type->conforms(T::image))
        return "Images";
    if (type->conforms(T::movie) || type->conforms(T::video))
        return "Video";
    if (type->conforms(T::audio))
        return "Audio";
    for (auto family : {T::text, T::pdf, T::presentation, T::spreadsheet, T::compositeContent, T::sourceCode})
        if (type->conforms(family))
            return "Documents";
    return "Other";
}

bool ClutterScanner::isLargeAndOld(const Entry& entry, Date cutoff) {
    return entry.size >= largeThreshold && (!entry.atime || *entry.atime < cutoff);
}

void ClutterScanner::scan(std::stop_token stop, const ScanSession& session, const std::string& location,
                          const std::set<Kind>& kinds, const ScanProgress& progress) {
    const Date cutoff = std::chrono::system_clock::now() - std::chrono::days(oldAfterDays);
    const std::array categories{FindingCategory::largeOld, FindingCategory::duplicate,
                                FindingCategory::download};
    const IgnoreList ignored = IgnoreList::load(*db_, categories);
    const bool anyIgnored = !ignored.rules().empty();
    const bool wantLarge = kinds.contains(Kind::largeOld);
    const bool wantDuplicates = kinds.contains(Kind::duplicates);

    std::vector<Entry> largeOld;
    Candidates duplicates;
    int64_t largeBytes = 0;
    if (wantLarge || wantDuplicates) {
        walk(stop, location, [&](const Entry& entry, int64_t count) {
            if (count % progressEvery == 0)
                report(progress, FindingCategory::largeOld, entry.path, largeBytes);
            if (anyIgnored && ignored.contains(entry.path))
                return;
            if (wantLarge && isLargeAndOld(entry, cutoff)) {
                largeOld.push_back(entry);
                largeBytes += entry.bytes;
            }
            if (wantDuplicates && entry.size >= duplicateMinBytes)
                duplicates[entry.size].push_back(entry);
        });
    }

    std::unordered_set<std::string> listed;

    if (wantDuplicates) {
        auto sets = duplicateSets(stop, duplicates, progress);
        std::vector<FindingGroup> groups;
        std::vector<Finding> findings;
        std::unordered_set<std::string> usedNames;
        for (std::size_t i = 0; i < sets.size(); ++i) {
            std::vector<const Entry*> taken;
            for (const auto& file : sets[i].files)
                if (!listed.contains(file.path))
                    taken.push_back(&file);
            if (taken.size() < 2)
                continue;
            const Entry* keeper = taken.front();
            for (const Entry* file : taken)
                if (isOlder(*keeper, *file))
                    keeper = file;
            FindingGroup group(session.id, FindingCategory::duplicate, uniqueName(keeper->name, usedNames),
                               keeper->path, static_cast<int64_t>(i));
            Json metadata{{"hash", sets[i].hash}, {"group_size", taken.size()}};
            const std::string text = compact(metadata);
            for (const Entry* file : taken) {
                Finding item = finding(session, group, FindingCategory::duplicate, *file);
                item.metadata = text;
                findings.push_back(std::move(item));
                listed.insert(file->path);
                group.totalBytes += file->bytes;
                group.itemCount += 1;
            }
            groups.push_back(std::move(group));
        }
        write(stop, reordered(std::move(groups)), findings);
    }

    if (wantLarge) {
        std::stable_sort(largeOld.begin(), largeOld.end(),
                         [](const Entry& a, const Entry& b) { return a.bytes > b.bytes; });
        std::map<std::string_view, FindingGroup> groups;
        std::vector<Finding> findings;
        for (const auto& entry : largeOld) {
            if (listed.contains(entry.path))
                continue;
            std::optional<UniformType> type = UniformTypes::forExtension(PathText::extension(entry.path));
            std::string_view name = bucket(type);
            auto it = groups.find(name);
            if (it == groups.end()) {
                auto position =
                    std::find(largeOldBuckets.begin(), largeOldBuckets.end(), name) - largeOldBuckets.begin();
                it = groups
                         .emplace(name, FindingGroup(session.id, FindingCategory::largeOld, std::string(name),
                                                     std::nullopt, static_cast<int64_t>(position)))
                         .first;
            }
            FindingGroup& group = it->second;
            Finding item = finding(session, group, FindingCategory::largeOld, entry, TypeArgument(type));
            item.metadata = compact(Json{{"kind", type ? type->identifier : UniformTypes::data}});
            findings.push_back(std::move(item));
            listed.insert(entry.path);
            group.totalBytes += entry.bytes;
            group.itemCount += 1;
            if (!group.representativePath)
                group.representativePath = entry.path;
        }
        std::vector<FindingGroup> ordered;
        for (auto& [name, group] : groups)
            ordered.push_back(std::move(group));
        std::stable_sort(ordered.begin(), ordered.end(), [](const FindingGroup& a, const FindingGroup& b) {
            return a.sortOrder < b.sortOrder;
        });
        write(stop, ordered, findings);
    }

    if (kinds.contains(Kind::downloads)) {
        if (stop.stop_requested())
            throw Cancelled();
        writeDownloads(stop, session, listed, ignored, progress);
    }
}

void ClutterScanner::writeDownloads(const std::stop_token& stop, const ScanSession& session,
                                    const std::unordered_set<std::string>& listed, const IgnoreList& ignored,
                                    const ScanProgress& progress) {
    const DownloadsListing listing(stop, SafetyRules::standardize(downloadsFolder_));
    const auto& items = listing.items();
    const bool anyIgnored = !ignored.rules().empty();
    static const std::string noOrigin = compact(Json{{"where_from", ""}});

    // Each download is written as soon as it is built, its group just before its first finding,
    // so memory holds the listing and one transaction's rows, never a million findings. The
    // groups' totals and order are known at the end only; what is committed by then (all of it,
    // or what a stop or an error left) gets them in one last transaction.
    OriginReader originReader(listing);
    std::vector<FindingGroup> groups;
    std::vector<FindingGroup> committed;
    std::unordered_map<std::string, std::size_t> byName;
    std::unordered_map<std::string, std::string> kinds; // by extension
    Entry entry;
    Finding item;
    std::string path;
    int64_t total = 0;
    std::size_t next = 0;
    auto settle = [&] {
        if (committed.empty())
            return;
        auto ordered = reordered(committed);
        db_->writeEvenIfCancelled([&](Connection& connection) {
            for (const auto& group : ordered)
                connection.update(group);
        });
    };
    try {
        while (next < items.size()) {
            // Every row refers to the session and to a group; the look-ups SQLite would make for
            // each are made here once: the session is checked in the transaction, and a group is
            // either written in it or committed before with that session (groups go only with it).
            db_->writeWithoutForeignKeyChecks(stop, [&](Connection& connection) {
                if (!connection.scalar<int64_t>("SELECT 1 FROM scan_session WHERE id = ?", session.id))
                    throw SQLite::Exception("FOREIGN KEY constraint failed", SQLITE_CONSTRAINT_FOREIGNKEY);
                RecordInserter<Finding> insert(connection);
                for (std::size_t written = 0; next < items.size() && written < findingsPerTransaction;
                     ++next) {
                    if (stop.stop_requested())
                        throw Cancelled();
                    const auto& listedItem = items[next];
                    listing.path(listedItem, path);
                    if (listed.contains(path) || (anyIgnored && ignored.contains(path)))
                        continue;
                    fillEntry(entry, path, listing.name(listedItem), listedItem.facts);
                    const auto& origins = originReader.at(next);
                    auto [it, added] = byName.try_emplace(originName(origins), groups.size());
                    if (added) {
                        groups.emplace_back(session.id, FindingCategory::download, it->first, path, 0);
                        connection.insert(groups.back());
                    }
                    FindingGroup& group = groups[it->second];
                    const std::string_view extension = PathText::extension(path);
                    auto kind = kinds.find(std::string(extension));
                    if (kind == kinds.end())
                        kind = kinds.emplace(extension, kindOf(path)).first;
                    fill(item, session, group, FindingCategory::download, entry, kind->second);
                    if (origins.empty())
                        item.metadata = noOrigin;
                    else
                        item.metadata = compact(Json{{"where_from", origins.front()}});
                    insert.insert(item);
                    group.totalBytes += entry.bytes;
                    group.itemCount += 1;
                    total += entry.bytes;
                    ++written;
                    report(progress, FindingCategory::download, path, total);
                }
            });
            committed = groups;
        }
    } catch (...) {
        // The first failure is the one the caller sees; the totals are put right as far as the
        // database still allows.
        try {
            settle();
        } catch (...) {
        }
        throw;
    }
    settle();
}

void ClutterScanner::write(const std::stop_token& stop, const std::vector<FindingGroup>& groups,
                           const std::vector<Finding>& findings) {
    if (groups.empty())
        return;
    if (stop.stop_requested())
        throw Cancelled();
    // Past this check a batch is written whole: groups first, then findings in bounded chunks.
    db_->writeEvenIfCancelled([&](Connection& connection) {
        RecordInserter<FindingGroup> insert(connection);
        for (const auto& group : groups)
            insert.insert(group);
    });
    for (std::size_t begin = 0; begin < findings.size(); begin += findingsPerTransaction) {
        std::size_t end = std::min(findings.size(), begin + findingsPerTransaction);
        db_->writeEvenIfCancelled([&](Connection& connection) {
            RecordInserter<Finding> insert(connection);
            for (std::size_t i = begin; i < end; ++i)
                insert.insert(findings[i]);
        });
    }
}

} // namespace kestrova
