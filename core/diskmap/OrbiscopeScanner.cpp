#include "diskmap/OrbiscopeScanner.h"

#include "Error.h"
#include "files/SafetyRules.h"

#include <algorithm>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

template <size_t N> bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive name order ("a" < "B" < "c"); names equal but for case keep listing order
// through the stable sort.
bool nameLess(std::string_view a, std::string_view b) {
    size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        auto left = static_cast<unsigned char>(foldAscii(a[i]));
        auto right = static_cast<unsigned char>(foldAscii(b[i]));
        if (left != right)
            return left < right;
    }
    return a.size() < b.size();
}

bool hasPackageExtension(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return false;
    auto extension = name.substr(dot + 1);
    if (extension.size() > 16)
        return false;
    char lower[16];
    for (size_t i = 0; i < extension.size(); ++i)
        lower[i] = foldAscii(extension[i]);
    return contains(OrbiscopeScanner::packageExtensions, std::string_view(lower, extension.size()));
}

std::string childPath(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (folder != "/")
        path += '/';
    path += name;
    return path;
}

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool atOrUnder(std::string_view path, std::string_view folder) {
    return path.starts_with(folder) &&
           (path.size() == folder.size() || folder == "/" || path[folder.size()] == '/');
}

bool isDirectlyIn(std::string_view path, std::string_view folder) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return false;
    return path.substr(0, slash == 0 ? 1 : slash) == folder;
}

// The protected-path test costs a standardization per path; most folders hold no protected path
// directly and lie below none, so their children need no test at all.
bool childrenMayBeDenied(const std::string& folder) {
    const auto& home = SafetyRules::home();
    const auto& bundle = SafetyRules::programBundlePath();
    if (isDirectlyIn(home, folder) || (!bundle.empty() && isDirectlyIn(bundle, folder)))
        return true;
    for (const auto& prefix : SafetyRules::denyPrefixes())
        if (atOrUnder(folder, prefix) || isDirectlyIn(prefix, folder))
            return true;
    return false;
}

// The root as the walk names it: absolute, without "." and ".." steps or a trailing separator.
std::string standardizedRoot(const std::filesystem::path& root) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(root, error);
    std::string text = (error ? root : absolute).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

unsigned OrbiscopeScanner::defaultListingThreads() {
    // The walk and the node writer keep a core each; reading folders is nearly all system calls,
    // which run in parallel well up to about eight threads.
    unsigned cores = std::thread::hardware_concurrency();
    return cores <= 2 ? 1 : std::min(cores - 1, 8u);
}

OrbiscopeScanner::OrbiscopeScanner(std::shared_ptr<AppDatabase> db, unsigned listingThreads)
    : db_(db), tree_(std::move(db)), listingThreads_(listingThreads) {}

int64_t OrbiscopeScanner::scan(std::stop_token stop, const ScanSession& session,
                               const std::filesystem::path& root, Progress progress) {
    if (scanning_.exchange(true))
        throw ScanError(alreadyRunningMessage);
    using Steady = std::chrono::steady_clock;
    auto started = Steady::now();
    timings_ = {};
    struct Reset {
        OrbiscopeScanner& scanner;
        Steady::time_point started;
        ~Reset() {
            scanner.timings_.storing = scanner.tree_.storingTime();
            scanner.timings_.waitingForWrites = scanner.tree_.waitingTime();
            scanner.timings_.total = Steady::now() - started;
            scanner.report_ = nullptr;
            scanner.tree_.reset();
            scanner.seen_ = SeenInodes();
            scanner.prefetcher_ = nullptr;
            scanner.scanning_ = false;
        }
    } reset{*this, started};

    tree_.reset();
    nextHandle_ = 0;
    itemsSeen_ = 0;
    report_ = std::move(progress);
    stop_ = stop;
    sessionId_ = session.id;

    std::string rootPath = standardizedRoot(root);
    bool rootIsSlash = rootIsSlash_ = rootPath == "/";
    FolderPrefetcher prefetcher(
        listingThreads_, stop_,
        [rootIsSlash](const std::string& folderPath, int64_t depth, FolderPrefetcher::Listing& listing) {
            arrange(rootIsSlash, folderPath, depth, listing);
        });
    prefetcher_ = &prefetcher;
    // The scan's rows go in without the level index. A finished scan leaves the build to
    // completeLevelIndex(), once the map is shown; every other way out builds it here, so the
    // map never stays without it.
    struct LevelIndex {
        AppDatabase& db;
        bool leftToCaller = false;
        ~LevelIndex() {
            --writingScans_;
            if (leftToCaller)
                return;
            try {
                db.writeEvenIfCancelled(
                    [](Connection& connection) { SpaceTree::buildLevelIndex(connection); });
            } catch (const std::exception&) {
            }
        }
    };
    ++writingScans_;
    LevelIndex levelIndex{*db_};
    db_->writeEvenIfCancelled([](Connection& connection) { SpaceTree::dropLevelIndex(connection); });
    try {
        struct stat raw {};
        bool readable = fstatat(AT_FDCWD, rootPath.c_str(), &raw, AT_SYMLINK_NOFOLLOW) == 0;
        auto values = FolderPrefetcher::Attributes::of(raw);
        // The root is opened by its whole path.
        Entry entry{rootPath, rootPath, values, false, false, prefetcher.root(AT_FDCWD, rootPath)};
        visit(AT_FDCWD, entry, readable ? &values : nullptr, std::nullopt, 0);
        tree_.flush(stop_);
    } catch (const Cancelled&) {
        timings_.waitingForFolders = prefetcher.waitingTime();
        storeAfterStop();
        throw Cancelled();
    }
    timings_.waitingForFolders = prefetcher.waitingTime();
    // Every node and every folder's sum is stored: the roll-up would find no folder to complete.
    if (stop_.stop_requested())
        throw Cancelled();
    int64_t bytes = rootBytes(tree_.rowIDs().find(0));
    levelIndex.leftToCaller = true;
    return bytes;
}

void OrbiscopeScanner::completeLevelIndex(AppDatabase& db) {
    db.writeEvenIfCancelled([](Connection& connection) {
        if (writingScans_ == 0)
            SpaceTree::buildLevelIndex(connection);
    });
}

void OrbiscopeScanner::storeAfterStop() {
    auto rest = tree_.takePending();
    try {
        SpaceTree::insert({}, rest, tree_.rowIDs(), *db_);
    } catch (const std::exception&) {
    }
    // The folders whose walk the stop cut short, and those whose sums were still on their way,
    // hold only their own space: the roll-up completes them from the rows below.
    try {
        db_->writeEvenIfCancelled([&](Connection& connection) {
            SpaceTree::buildLevelIndex(connection);
            SpaceTree::rollUp(sessionId_, connection);
        });
    } catch (const std::exception&) {
    }
}

int64_t OrbiscopeScanner::rootBytes(std::optional<int64_t> rootRow) {
    if (!rootRow)
        return 0;
    return db_->read([&](Connection& connection) {
        return connection.scalar<int64_t>("SELECT bytes FROM space_node WHERE id = ?", *rootRow).value_or(0);
    });
}

void OrbiscopeScanner::noteVisit(const std::string& path) {
    ++itemsSeen_;
    if (itemsSeen_ % progressInterval == 0 && report_)
        report_(itemsSeen_, path);
}

int64_t OrbiscopeScanner::spaceOf(const FolderPrefetcher::Attributes& values) {
    if (!S_ISDIR(values.mode) && values.links > 1 && !seen_.firstTime(values.device, values.inode))
        return 0;
    return values.blocks * 512;
}

uint64_t OrbiscopeScanner::append(SpaceNode node, std::optional<int64_t> parentHandle,
                                  std::optional<int64_t> handle) {
    return tree_.append(stop_, Pending{std::move(node), parentHandle, handle});
}

bool OrbiscopeScanner::isLeafFolder(bool rootIsSlash, const std::string& path, int64_t depth,
                                    bool& systemLeaf) {
    systemLeaf = depth == 1 && rootIsSlash &&
                 (contains(systemProtectedPaths, path) || contains(pseudoFileSystemPaths, path));
    return systemLeaf || hasPackageExtension(path) || depth >= maxDepth;
}

void OrbiscopeScanner::arrange(bool rootIsSlash, const std::string& folderPath, int64_t depth,
                               FolderPrefetcher::Listing& listing) {
    auto& entries = listing.entries;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return nameLess(a.name, b.name); });
    bool rootOfSlash = depth == 0 && rootIsSlash;
    bool mayBeDenied = childrenMayBeDenied(folderPath);
    // A protected path stays on the map, measured and locked: leaving it out would shrink its
    // parent's total by whatever it holds.
    for (auto& child : entries) {
        child.path = childPath(folderPath, child.name);
        if (rootOfSlash &&
            (contains(systemProtectedPaths, child.path) || contains(pseudoFileSystemPaths, child.path)))
            continue;
        child.denied = mayBeDenied && SafetyRules::isDenied(child.path);
    }
    size_t withNodes = std::min(entries.size(), maxChildrenPerFolder);
    for (size_t i = 0; i < withNodes; ++i) {
        auto& child = entries[i];
        if (!S_ISDIR(child.values.mode))
            continue;
        bool systemLeaf = false;
        if (child.denied)
            child.toSize = true;
        else if (!isLeafFolder(rootIsSlash, child.path, depth + 1, systemLeaf))
            child.toList = true;
        else
            child.toSize = !(systemLeaf && contains(pseudoFileSystemPaths, child.path));
    }
}

int64_t OrbiscopeScanner::visit(int parentFd, Entry& entry, const FolderPrefetcher::Attributes* values,
                                std::optional<int64_t> parentHandle, int64_t depth) {
    if (stop_.stop_requested())
        throw Cancelled();
    noteVisit(entry.path);
    int64_t handle = nextHandle_++;
    bool isDir = values && S_ISDIR(values->mode);
    std::string name = depth == 0 ? lastComponent(entry.path) : std::move(entry.name);
    if (depth == 0 && name.empty())
        name = entry.path;
    SpaceNode node(sessionId_, std::nullopt, std::move(entry.path), std::move(name), isDir, 0, 0, depth,
                   false, false);
    // The entry's name in `parentFd`: the whole path for the root.
    const std::string& nameInParent = depth == 0 ? entry.name : node.name;

    if (!isDir) {
        node.bytes = values ? spaceOf(*values) : 0;
        node.protected_ = entry.denied;
        int64_t bytes = node.bytes;
        append(std::move(node), parentHandle, handle);
        return bytes;
    }

    bool systemLeaf = false;
    if (entry.denied || isLeafFolder(rootIsSlash_, node.path, depth, systemLeaf)) {
        node.protected_ = systemLeaf || entry.denied;
        if (!(systemLeaf && contains(pseudoFileSystemPaths, node.path))) {
            try {
                auto size = entry.toSize && entry.ticket
                                ? sizedAhead(entry.ticket, parentFd, nameInParent, node.path)
                                : sizeLeaf(parentFd, nameInParent.c_str(), node.path);
                node.bytes = size.bytes;
                node.childCount = size.items;
                // Folders inside that could not be read count as empty: the node says so.
                node.protected_ = node.protected_ || size.unreadable > 0;
            } catch (const Cancelled&) {
                throw;
            } catch (const std::exception&) {
                node.bytes = 0;
                node.childCount = 0;
                node.protected_ = true;
            }
        }
        int64_t bytes = node.bytes;
        append(std::move(node), parentHandle, handle);
        return bytes;
    }

    auto listing = prefetcher_->take(entry.ticket);
    entry.ticket = nullptr;
    // A folder's node starts with its own space and that of the links in it, which get no nodes;
    // its children's are added once they are walked. That way the totals are those du reports.
    node.bytes = spaceOf(*values);
    if (!listing.fd) {
        // Listed by nobody: shown as a protected leaf holding only the folder's own space.
        node.protected_ = true;
        int64_t bytes = node.bytes;
        append(std::move(node), parentHandle, handle);
        return bytes;
    }
    for (const auto& link : listing.links)
        node.bytes += spaceOf(link); // never followed
    int64_t total = node.bytes;
    std::string folderPath = node.path;
    uint64_t position = append(std::move(node), parentHandle, handle);
    if (report_)
        report_(itemsSeen_, folderPath);

    auto& children = listing.entries;
    int dir = listing.fd->get();
    size_t withNodes = std::min(children.size(), maxChildrenPerFolder);
    for (size_t i = 0; i < withNodes; ++i) {
        auto childValues = children[i].values;
        total += visit(dir, children[i], &childValues, handle, depth + 1);
    }
    int64_t rows = static_cast<int64_t>(withNodes);
    if (withNodes < children.size()) {
        // The children beyond the limit share one node, sized whole.
        SpaceNode other(sessionId_, std::nullopt, folderPath + "/" + std::string(otherItemsName),
                        std::string(otherItemsName), true, 0, 0, depth + 1, true, false);
        int64_t items = 0;
        for (size_t i = withNodes; i < children.size(); ++i) {
            if (stop_.stop_requested())
                throw Cancelled();
            try {
                auto size = sizeLeaf(dir, children[i].name.c_str(), children[i].path);
                other.bytes += size.bytes;
                items += size.items;
                other.protected_ = other.protected_ || size.unreadable > 0;
            } catch (const std::exception&) {
                // An entry that cannot be sized adds nothing, and the node says so.
                other.protected_ = true;
            }
        }
        auto overflow = static_cast<int64_t>(children.size() - withNodes);
        other.childCount = std::max(items, overflow);
        itemsSeen_ += overflow;
        total += other.bytes;
        ++rows;
        append(std::move(other), handle, std::nullopt);
    }
    if (rows > 0)
        tree_.settle(position, handle, total, rows);
    return total;
}

DirectorySize OrbiscopeScanner::sizedAhead(const FolderPrefetcher::Ticket& ticket, int parentFd,
                                           const std::string& entryName, const std::string& path) {
    int64_t noted = itemsSeen_;
    auto sized = prefetcher_->takeSize(ticket);
    if (sized.metLinks)
        return sizeLeaf(parentFd, entryName.c_str(), path);
    if (report_) {
        std::string prefix = path.substr(0, path.size() - entryName.size());
        for (const auto& relative : sized.progress)
            report_(noted, prefix + relative);
    }
    return sized.size;
}

DirectorySize OrbiscopeScanner::sizeLeaf(int parentFd, const char* entryName, const std::string& path) {
    int64_t noted = itemsSeen_;
    // The walker names what it works on relative to the measured entry.
    std::string prefix = path.substr(0, path.size() - std::string_view(entryName).size());
    DirectoryWalker::Progress onProgress;
    if (report_)
        onProgress = [this, noted, &prefix](const std::string& relative) {
            report_(noted, prefix + relative);
        };
    DirectoryWalker::Options options;
    options.stop = stop_;
    options.onProgress = report_ ? &onProgress : nullptr;
    options.seen = &seen_;

    return DirectoryWalker::sizeAt(parentFd, entryName, options);
}

} // namespace kestrova
