#include "junk/CleanupScanner.h"

#include "platform/Trash.h"

#include "Error.h"
#include "removal/MustStay.h"
#include "removal/RemovalTarget.h"
#include "database/AppDatabase.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/TextOrder.h"
#include "platform/FileInfo.h"
#include "platform/OpenFiles.h"
#include "files/DirectoryWalker.h"
#include "files/IgnoreList.h"
#include "files/PathText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <sys/stat.h>

namespace kestrova {
namespace {

using Json = nlohmann::ordered_json;

// The folder's direct children, hidden ones included, in display order; an unreadable folder
// has none.
std::vector<std::string> children(const std::string& folder) {
    auto names = DirectoryWalker::entryNames(folder).value_or(std::vector<std::string>());
    std::stable_sort(names.begin(), names.end(), TextOrder::less);
    return names;
}

// Depth below the system log folder at which rotated logs are still looked for; the logs of
// programs sit at most a few folders down.
constexpr int rotatedLogDepth = 4;

// The rotated logs below `folder`, as paths relative to it, in display order of those paths. Links
// are not followed, and folders the rules protect (the journal) are not entered.
void collectRotatedLogs(const std::string& folder, const std::string& relative, int depth,
                        std::vector<std::string>& found) {
    for (const auto& name : children(folder)) {
        const std::string path = PathText::join(folder, name);
        const std::string below = relative.empty() ? name : relative + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth < rotatedLogDepth && !SafetyRules::isDenied(path))
                collectRotatedLogs(path, below, depth + 1, found);
        } else if (S_ISREG(st.st_mode) && SafetyRules::isRotatedLog(name)) {
            found.push_back(below);
        }
    }
}

// What a root offers, relative to its folder: its direct children, except in the system log root,
// where only rotated logs are offered, wherever they lie below it (the live logs beside them are
// still written to).
std::vector<std::string> candidates(SafetyRules::JunkRoot root, const std::string& folder) {
    if (root != SafetyRules::JunkRoot::systemLogs)
        return children(folder);
    std::vector<std::string> found;
    collectRotatedLogs(folder, "", 0, found);
    std::stable_sort(found.begin(), found.end(), TextOrder::less);
    return found;
}

bool isLitter(std::string_view name) {
    // A removal's private folder is no item of the user's, in the Trash or anywhere: the next
    // start finishes or puts back what one holds.
    if (name.starts_with(RemovalTarget::stagingPrefix))
        return true;
    return std::find(CleanupScanner::neverListed.begin(), CleanupScanner::neverListed.end(), name) !=
           CleanupScanner::neverListed.end();
}

// The size of one candidate; nothing when it cannot be measured. Cancellation passes through.
// What the ignore list keeps inside it is not counted: a removal leaves it there.
std::optional<DirectorySize> measure(const std::string& path, const std::stop_token& stop,
                                     FindingCategory category, const int64_t& totalBefore,
                                     const ScanProgress& progress, const IgnoreList& ignored) {
    DirectoryWalker::Progress onProgress;
    if (progress)
        onProgress = [&](const std::string& at) { progress(ScanProgressEvent{category, at, totalBefore}); };
    DirectoryWalker::Options options;
    options.stop = stop;
    options.onProgress = onProgress ? &onProgress : nullptr;
    // Paths are only built and tested where a rule can keep something below the item.
    if (MustStay::mayKeepBelow(ignored, path))
        options.ignored = &ignored;
    try {
        return DirectoryWalker::size(path, options);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string kindOf(const std::string& path, bool isDir) {
    if (isDir)
        return std::string(CleanupScanner::folderKind);
    auto extension = PathText::extension(path);
    return extension.empty() ? "file" : std::string(extension);
}

std::string metadata(int64_t items, bool keepFolder, std::string_view key, const Json& last) {
    Json object{{"items", items}, {"keep_folder", keepFolder}};
    object[std::string(key)] = last;
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Finding makeFinding(const ScanSession& session, const FindingGroup& group, FindingCategory category,
                    const std::string& path, std::string displayName, int64_t bytes, bool preselected,
                    bool locked) {
    auto attributes = DirectoryWalker::attributes(path);
    Finding finding(session.id, group.id, category, path, std::move(displayName),
                    kindOf(path, attributes.isDir), bytes, attributes.inode, attributes.mtime,
                    attributes.atime, attributes.ctime, preselected && !locked,
                    preselected ? Finding::SelectionReason::smart : Finding::SelectionReason::none, locked);
    finding.recordIdentity(attributes.identity);
    return finding;
}

// An item in a Trash is known by where it came from, not by the name the Trash gave it: its
// display name is its original path, and its record's facts join the metadata. Without a readable
// record it keeps the Trash's name and says so.
void describeTrashed(Finding& finding) {
    Json object = Json::parse(finding.metadata, nullptr, false);
    if (!object.is_object())
        object = Json::object();
    if (auto record = Trash::recordOf(finding.path)) {
        finding.displayName = record->originalPath;
        object["original_path"] = record->originalPath;
        object["deleted_at"] = record->deletedAt;
        object["trash_record"] = true;
    } else {
        object["trash_record"] = false;
    }
    finding.metadata = object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void send(const ScanProgress& progress, FindingCategory category, std::string message, int64_t total) {
    if (progress)
        progress(ScanProgressEvent{category, std::move(message), total});
}

} // namespace

CleanupScanner::CleanupScanner(std::shared_ptr<AppDatabase> db) : db_(std::move(db)) {}

bool CleanupScanner::isLocked(SafetyRules::JunkRoot root, const std::string& path, HelperAccess helper) {
    switch (root.value()) {
    case SafetyRules::JunkRoot::userCaches:
        return SafetyRules::isLockedCache(path);
    case SafetyRules::JunkRoot::systemCaches:
    case SafetyRules::JunkRoot::systemLogs:
        return !helper.serves();
    default:
        return false;
    }
}

std::string CleanupScanner::rootMetadata(SafetyRules::JunkRoot root, int64_t items, HelperAccess helper) {
    const bool needsReason = root.needsHelper() && !helper.serves();
    return metadata(items, root != SafetyRules::JunkRoot::trash, "reason",
                    needsReason ? std::string(helper.lockReason()) : std::string());
}

void CleanupScanner::scan(std::stop_token stop, const ScanSession& session,
                          std::span<const SafetyRules::JunkRoot> roots, HelperAccess helper,
                          const std::string& home, const std::optional<std::vector<JunkSource>>& sources,
                          const std::set<FindingCategory>& excluded, const ScanProgress& progress) {
    const std::array categories{FindingCategory::systemJunk, FindingCategory::trash,
                                FindingCategory::mailAttachments, FindingCategory::aiClutter};
    const IgnoreList ignored = IgnoreList::load(*db_, categories);

    // Read once, and only when a log root is scanned: walking /proc is not free.
    std::optional<OpenFiles> open;
    int64_t total = 0;
    for (std::size_t index = 0; index < roots.size(); ++index) {
        const SafetyRules::JunkRoot root = roots[index];
        const FindingCategory category = root.category();
        if (excluded.contains(category))
            continue;
        if (stop.stop_requested())
            throw Cancelled();
        const std::string folder = root.path(home);
        if (!FileInfo::exists(folder) || SafetyRules::isDenied(folder))
            continue;

        FindingGroup group(session.id, category, std::string(root.groupName()), folder,
                           static_cast<int64_t>(index));
        std::vector<Finding> findings;
        const bool isTrash = root == SafetyRules::JunkRoot::trash;
        if (root.holdsLogs() && !open)
            open = OpenFiles::current();
        for (const auto& relative : candidates(root, folder)) {
            if (stop.stop_requested())
                throw Cancelled();
            const std::string name(PathText::lastComponent(relative));
            if (isLitter(name))
                continue;
            const std::string path = SafetyRules::standardize(PathText::join(folder, relative));
            if (SafetyRules::isDenied(path) || ignored.contains(path))
                continue;
            // A log a running program still writes to frees nothing when removed.
            if (root.holdsLogs() && open->holds(path))
                continue;
            const bool locked = isLocked(root, path, helper);
            auto size = measure(path, stop, category, total, progress, ignored);
            // An item is judged empty by what it holds, not by the blocks it occupies: an empty
            // folder or a link is not listed, except in the Trash, which lists all it holds.
            if (!size || (size->holdsNoFiles() && !isTrash))
                continue;
            const bool preselected = SafetyRules::smartSelect(category, group.name, locked);
            const bool needsHelper = root.needsHelper();
            Finding finding =
                makeFinding(session, group, category, path, std::string(PathText::lastComponent(path)),
                            size->bytes, preselected, locked);
            finding.needsHelper = needsHelper;
            finding.metadata = rootMetadata(root, size->items, helper);
            if (isTrash)
                describeTrashed(finding);
            total += finding.bytes;
            group.totalBytes += finding.bytes;
            group.itemCount += 1;
            findings.push_back(std::move(finding));
            send(progress, category, name, total);
        }
        store(stop, std::span(&group, 1), findings);
    }

    std::vector<JunkSource> kept;
    for (auto& source : sources ? *sources : JunkSource::all(home, JunkSource::mountedExternalVolumes()))
        if (!excluded.contains(source.category))
            kept.push_back(source);
    scanSources(stop, kept, session, ignored, total, progress);
}

void CleanupScanner::scanSources(std::stop_token stop, const std::vector<JunkSource>& sources,
                                 const ScanSession& session, const IgnoreList& ignored, int64_t startingAt,
                                 const ScanProgress& progress) {
    std::vector<const JunkSource*> ordered;
    for (const auto& source : sources)
        ordered.push_back(&source);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const JunkSource* a, const JunkSource* b) { return a->sortOrder < b->sortOrder; });

    std::map<std::string, std::size_t> byName;
    std::vector<FindingGroup> groups;
    std::vector<Finding> findings;
    int64_t total = startingAt;
    for (const JunkSource* source : ordered) {
        if (stop.stop_requested())
            throw Cancelled();
        if (source->onlyIfExists && !FileInfo::exists(*source->onlyIfExists))
            continue;
        if (!FileInfo::exists(source->directory) || SafetyRules::isDenied(source->directory))
            continue;
        const bool filters = std::string_view(source->groupName).starts_with(JunkSource::brokenLoginItems);
        for (const auto& name : children(source->directory)) {
            if (stop.stop_requested())
                throw Cancelled();
            if (isLitter(name))
                continue;
            if (source->only && !source->only->contains(name))
                continue;
            const std::string path = SafetyRules::standardize(PathText::join(source->directory, name));
            if (SafetyRules::isDenied(path) || ignored.contains(path))
                continue;
            const bool preselected = source->preselect ? source->preselect(path) : false;
            if (!preselected && filters)
                continue;
            auto size = measure(path, stop, source->category, total, progress, ignored);
            if (!size || (size->holdsNoFiles() && source->category != FindingCategory::trash))
                continue;
            auto [it, added] = byName.try_emplace(source->groupName, groups.size());
            if (added)
                groups.emplace_back(session.id, source->category, source->groupName, source->directory,
                                    source->sortOrder);
            FindingGroup& group = groups[it->second];
            std::string display(PathText::lastComponent(path));
            if (source->label)
                display = *source->label + std::string(labelSeparator) + display;
            Finding finding = makeFinding(session, group, source->category, path, std::move(display),
                                          size->bytes, preselected, false);
            finding.metadata = metadata(size->items, source->keepFolder, "smart", preselected);
            if (source->category == FindingCategory::trash)
                describeTrashed(finding);
            total += finding.bytes;
            group.totalBytes += finding.bytes;
            group.itemCount += 1;
            findings.push_back(std::move(finding));
            send(progress, source->category, name, total);
        }
    }
    store(stop, groups, findings);
}

void CleanupScanner::store(std::stop_token stop, std::span<const FindingGroup> groups,
                           std::span<const Finding> findings) {
    db_->writeInBatches(
        std::move(stop), findings.size(), storeBatchRows,
        [&](Connection& connection, size_t begin, size_t end) {
            if (begin == 0)
                for (const auto& group : groups)
                    connection.insert(group);
            for (size_t i = begin; i < end; ++i)
                connection.insert(findings[i]);
        });
}

} // namespace kestrova
