#include "apps/LeftoverFinder.h"

#include "Error.h"
#include "platform/Clock.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "platform/FileInfo.h"
#include "UniqueFd.h"
#include "files/DirectoryWalker.h"
#include "files/IgnoreList.h"
#include "files/PathText.h"
#include "files/SafetyRules.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unordered_set>

namespace kestrova {

const std::array<LeftoverFinder::Location, 12> LeftoverFinder::locations{{
    {"Application Support", AppResource::Kind::support, true},
    {"Caches", AppResource::Kind::cache, true},
    {"Preferences", AppResource::Kind::preferences, false},
    {"Containers", AppResource::Kind::container, false},
    {"Group Containers", AppResource::Kind::container, false},
    {"Logs", AppResource::Kind::log, true},
    {"Saved Application State", AppResource::Kind::savedState, false},
    {"WebKit", AppResource::Kind::webkit, false},
    {"HTTPStorages", AppResource::Kind::cache, false},
    {"Application Scripts", AppResource::Kind::other, false},
    {"Cookies", AppResource::Kind::other, false},
    {"LaunchAgents", AppResource::Kind::launchAgent, false},
}};

namespace {

constexpr std::string_view libraryFolder = "Library";
constexpr std::string_view preferencesFolder = "Preferences/";
constexpr std::string_view preferencesSuffix = ".plist";
constexpr std::string_view savedStateFolder = "Saved Application State/";
constexpr std::string_view savedStateSuffix = ".savedState";

// The name without its last extension; a leading dot starts no extension.
std::string_view withoutExtension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Control characters cannot stand raw inside a JSON string.
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
}

} // namespace

LeftoverFinder::LeftoverFinder(std::shared_ptr<AppDatabase> db)
    : LeftoverFinder(std::move(db), SafetyRules::home()) {}

LeftoverFinder::LeftoverFinder(std::shared_ptr<AppDatabase> db, const std::filesystem::path& home)
    : db_(std::move(db)), home_(SafetyRules::standardize(home.string())) {}

std::string LeftoverFinder::metadata(std::string_view bundleId, AppResource::Kind kind) {
    std::string text = "{\"bundle_id\":\"";
    appendEscaped(text, bundleId);
    text += "\",\"resource_kind\":\"";
    text += rawValue(kind);
    text += "\"}";
    return text;
}

std::vector<AppResource> LeftoverFinder::collectResources(std::stop_token stop, const std::string& bundleId,
                                                          const std::string& appName) const {
    const std::string library = home_ + "/" + std::string(libraryFolder);
    const std::string stamp = Clock::now();
    const std::string identifier = PathText::lowered(bundleId);
    const std::string displayKey = PathText::lowered(PathText::trimmed(appName));
    std::unordered_set<std::string> taken;
    std::vector<AppResource> found;

    auto take = [&](const std::string& rawPath, AppResource::Kind kind) {
        if (stop.stop_requested())
            throw Cancelled();
        std::string path = SafetyRules::standardize(rawPath);
        if (taken.contains(path) || SafetyRules::isDenied(path) || !FileInfo::exists(path))
            return;
        taken.insert(path);
        int64_t bytes = 0;
        try {
            bytes = DirectoryWalker::size(rawPath).bytes;
        } catch (const Cancelled&) {
            throw;
        } catch (const Error&) {
            bytes = 0;
        }
        found.emplace_back(bundleId, path, kind, bytes, false, stamp);
    };

    for (const auto& location : locations) {
        std::string folder = library + "/" + std::string(location.folder);
        auto names = DirectoryWalker::entryNames(folder);
        if (!names)
            continue;
        bool byName = location.matchesAppName && !displayKey.empty();
        bool isGroupContainers = location.folder == groupContainers;
        for (const auto& name : *names) {
            if (name.starts_with('.'))
                continue;
            std::string entry = PathText::lowered(name);
            bool matches = entry == identifier || entry.starts_with(identifier + ".") ||
                           withoutExtension(entry) == identifier ||
                           (isGroupContainers && entry.ends_with("." + identifier)) ||
                           (byName && entry == displayKey);
            if (matches)
                take(folder + "/" + name, location.kind);
        }
    }
    take(library + "/" + std::string(preferencesFolder) + bundleId + std::string(preferencesSuffix),
         AppResource::Kind::preferences);
    take(library + "/" + std::string(savedStateFolder) + bundleId + std::string(savedStateSuffix),
         AppResource::Kind::savedState);
    return found;
}

void LeftoverFinder::scanLeftovers(std::stop_token stop, const ScanSession& session) const {
    std::vector<AppResource> rows;
    std::set<std::string> installed;
    db_->read([&](Connection& connection) {
        rows = connection.fetchAll<AppResource>("WHERE is_leftover = 1 ORDER BY app_bundle_id, path");
        for (auto& bundleId : connection.column<std::string>("SELECT bundle_id FROM installed_app"))
            installed.insert(std::move(bundleId));
    });
    const FindingCategory categories[] = {FindingCategory::leftover};
    auto ignore = IgnoreList::load(*db_, categories);

    // std::map keeps the identifiers in code-point order; each keeps its rows in path order.
    std::map<std::string, std::vector<const AppResource*>> byBundle;
    for (const auto& row : rows)
        byBundle[row.appBundleId].push_back(&row);

    std::unordered_set<std::string> used;
    std::vector<FindingGroup> groups;
    std::vector<Finding> findings;
    std::vector<std::string> vanished;
    int64_t position = -1;
    for (const auto& [bundleId, bundleRows] : byBundle) {
        ++position;
        if (stop.stop_requested())
            throw Cancelled();
        if (ignore.containsBundle(bundleId))
            continue;
        // A flag left from before the application came back: its files are live data again, not
        // leftovers, whatever the flag says.
        if (installed.contains(bundleId))
            continue;
        FindingGroup group(session.id, FindingCategory::leftover, bundleId, std::nullopt, position);
        size_t firstFinding = findings.size();
        for (const AppResource* row : bundleRows) {
            if (SafetyRules::isDenied(row->path) || used.contains(row->path) || ignore.contains(row->path))
                continue;
            if (!FileInfo::exists(row->path)) {
                vanished.push_back(row->id);
                continue;
            }
            used.insert(row->path);
            auto attributes = DirectoryWalker::attributes(row->path);
            int64_t bytes = row->bytes;
            try {
                bytes = DirectoryWalker::size(row->path).bytes;
            } catch (const Cancelled&) {
                throw;
            } catch (const Error&) {
                bytes = row->bytes;
            }
            bool locked = SafetyRules::isLockedCache(row->path);
            // The extension as written, capitals kept.
            std::string_view extension = PathText::extension(row->path);
            std::string kind = attributes.isDir    ? "folder"
                               : extension.empty() ? "file"
                                                   : std::string(extension);
            Finding finding(session.id, group.id, FindingCategory::leftover, row->path,
                            std::string(PathText::lastComponent(row->path)), kind, bytes, attributes.inode,
                            attributes.mtime, attributes.atime, attributes.ctime, !locked,
                            Finding::SelectionReason::smart, locked);
            finding.recordIdentity(attributes.identity);
            finding.metadata = metadata(bundleId, row->kind);
            findings.push_back(std::move(finding));
            group.totalBytes += bytes;
            group.itemCount += 1;
        }
        if (findings.size() > firstFinding)
            groups.push_back(std::move(group));
    }

    db_->write(stop, [&](Connection& connection) {
        for (const auto& id : vanished)
            connection.execute("DELETE FROM app_resource WHERE id = ?", id);
        for (const auto& group : groups)
            connection.insert(group);
        for (const auto& finding : findings)
            connection.insert(finding);
    });
}

} // namespace kestrova
