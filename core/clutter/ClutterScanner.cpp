#include "clutter/ClutterScanner.h"

#include "database/AppDatabase.h"
#include "platform/FileInfo.h"
#include "platform/FileMetadata.h"
#include "platform/NoAtime.h"
#include "platform/Sha256.h"
#include "UniqueDir.h"
#include "UniqueFd.h"
#include "clutter/ClutterSkipRules.h"
#include "clutter/DatalessCheck.h"
#include "files/FolderWalk.h"
#include "files/IgnoreList.h"
#include "files/PathText.h"
#include "files/SafetyRules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/sysmacros.h>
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

ClutterScanner::Entry makeEntry(std::string path, std::string_view name, const struct statx& info) {
    ClutterScanner::Entry entry;
    entry.path = std::move(path);
    entry.name = std::string(name);
    entry.size = static_cast<int64_t>(info.stx_size);
    entry.bytes = (info.stx_mask & STATX_BLOCKS) ? static_cast<int64_t>(info.stx_blocks) * 512 : entry.size;
    entry.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    if (info.stx_mask & STATX_INO)
        entry.inode = static_cast<int64_t>(info.stx_ino);
    if (info.stx_mask & STATX_MTIME)
        entry.mtime = FileInfo::dateOf(info.stx_mtime);
    if (info.stx_mask & STATX_ATIME)
        entry.atime = FileInfo::dateOf(info.stx_atime);
    if ((info.stx_mask & STATX_BTIME) && (info.stx_btime.tv_sec != 0 || info.stx_btime.tv_nsec != 0)) {
        entry.ctime = FileInfo::dateOf(info.stx_btime);
        entry.identity.bornNs = FileIdentity::nanoseconds(*entry.ctime);
    } else if (info.stx_mask & STATX_CTIME) {
        entry.identity.changedNs = FileIdentity::nanoseconds(FileInfo::dateOf(info.stx_ctime));
    }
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

void listFolder(const std::stop_token& stop, const std::string& folder, bool descend,
                std::vector<ClutterScanner::Entry>& result) {
    UniqueDir dir = NoAtime::openDirectory(folder);
    if (!dir)
        return;
    const int fd = dirfd(dir.get());
    std::vector<std::string> subfolders;
    while (dirent* item = readdir(dir.get())) {
        if (stop.stop_requested())
            throw Cancelled();
        const char* name = item->d_name;
        if (name[0] == '.')
            continue;
        struct statx info {};
        if (!readInfo(fd, name, info) || S_ISLNK(info.stx_mode))
            continue;
        std::string path = PathText::join(folder, name);
        if (SafetyRules::isDenied(path))
            continue;
        if (S_ISREG(info.stx_mode))
            result.push_back(makeEntry(path, name, info));
        else if (descend && S_ISDIR(info.stx_mode) && !ClutterSkipRules::isPackage(name))
            subfolders.push_back(std::move(path));
    }
    dir.reset();
    for (const auto& subfolder : subfolders)
        listFolder(stop, subfolder, false, result);
}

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
    : db_(std::move(db)),
      downloadsFolder_(downloadsFolder ? std::move(*downloadsFolder) : SafetyRules::home() + "/Downloads") {}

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
    std::vector<Entry> result;
    listFolder(stop, SafetyRules::standardize(downloadsFolder_), true, result);
    std::sort(result.begin(), result.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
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

Finding ClutterScanner::finding(const ScanSession& session, const FindingGroup& group,
                                FindingCategory category, const Entry& entry, const TypeArgument& type) {
    std::string_view extension = PathText::extension(entry.path);
    std::optional<UniformType> resolved = type ? *type : UniformTypes::forExtension(extension);
    std::string kind;
    if (resolved)
        kind = std::string(resolved->identifier);
    else if (!extension.empty())
        kind = PathText::lowered(extension);
    else
        kind = "file";
    Finding finding;
    finding.id = newID();
    finding.sessionId = session.id;
    finding.groupId = group.id;
    finding.category = category;
    finding.path = entry.path;
    finding.displayName = entry.name;
    finding.kind = std::move(kind);
    finding.bytes = entry.bytes;
    finding.inode = entry.inode;
    finding.mtime = optionalStamp(entry.mtime);
    finding.lastAccessedAt = optionalStamp(entry.atime);
    finding.createdAtFs = optionalStamp(entry.ctime);
    finding.recordIdentity(entry.identity);
    finding.selected = false;
    finding.selectionReason = Finding::SelectionReason::none;
    finding.createdAt = Clock::now();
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
        std::map<std::string, std::size_t> byName;
        std::vector<FindingGroup> groups;
        std::vector<Finding> findings;
        int64_t total = 0;
        for (const auto& entry : downloadsEntries(stop)) {
            if (stop.stop_requested())
                throw Cancelled();
            if (listed.contains(entry.path) || (anyIgnored && ignored.contains(entry.path)))
                continue;
            auto origins = whereFroms(entry.path);
            std::string name = originName(origins);
            auto [it, added] = byName.try_emplace(name, groups.size());
            if (added)
                groups.emplace_back(session.id, FindingCategory::download, name, entry.path, 0);
            FindingGroup& group = groups[it->second];
            Finding item = finding(session, group, FindingCategory::download, entry);
            item.metadata = compact(Json{{"where_from", origins.empty() ? std::string() : origins.front()}});
            findings.push_back(std::move(item));
            listed.insert(entry.path);
            group.totalBytes += entry.bytes;
            group.itemCount += 1;
            total += entry.bytes;
            report(progress, FindingCategory::download, entry.path, total);
        }
        write(stop, reordered(std::move(groups)), findings);
    }
}

void ClutterScanner::write(const std::stop_token& stop, const std::vector<FindingGroup>& groups,
                           const std::vector<Finding>& findings) {
    if (groups.empty())
        return;
    if (stop.stop_requested())
        throw Cancelled();
    // Past this check a batch is written whole: groups first, then findings in bounded chunks.
    db_->writeEvenIfCancelled([&](Connection& connection) {
        for (const auto& group : groups)
            connection.insert(group);
    });
    for (std::size_t begin = 0; begin < findings.size(); begin += findingsPerTransaction) {
        std::size_t end = std::min(findings.size(), begin + findingsPerTransaction);
        db_->writeEvenIfCancelled([&](Connection& connection) {
            for (std::size_t i = begin; i < end; ++i)
                connection.insert(findings[i]);
        });
    }
}

} // namespace kestrova
