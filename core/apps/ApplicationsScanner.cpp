/*
 * Turns the table of installed applications into one finding group per scan session, with a
 * finding for each listed application, and brings the stored resource rows up to date. The work
 * runs in phases: the inventory is refreshed, the applications are walked and their findings held
 * in memory, orphaned files are sought, and a single write call then stores the results. The
 * refresh has to come first because the rows and the details() read later come from it. Sizes and
 * metadata are settled only inside the write, where files shared between applications can be told
 * apart. The small static readers take single values back out of the metadata that a finding
 * stores.
 */
#include "apps/ApplicationsScanner.h"

#include "Error.h"
#include "apps/FilesInUse.h"
#include "models/FindingGroup.h"
#include "models/TextOrder.h"
#include "platform/FileInfo.h"
#include "files/DirectoryWalker.h"
#include "files/IgnoreList.h"
#include "files/PathText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace kestrova {
namespace {

Date systemNow() {
    return std::chrono::system_clock::now();
}

// An absent text becomes a JSON null and not a missing key, so the optional fields keep their
// place in the metadata.
nlohmann::json optionalText(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

} // namespace

ApplicationsScanner::ApplicationsScanner(std::shared_ptr<AppDatabase> db)
    : db_(db), inventory_(db), leftovers_(db), now_(systemNow) {}

// An empty `now` falls back to the system clock, so scan() can call now_ without checking it.
ApplicationsScanner::ApplicationsScanner(std::shared_ptr<AppDatabase> db,
                                         std::vector<AppInventory::Root> roots,
                                         std::optional<std::string> ownBundleId,
                                         const std::filesystem::path& home, Now now, Packages packages)
    : db_(db), inventory_(db, std::move(roots), std::move(ownBundleId), std::move(packages)),
      leftovers_(db, home), now_(now ? std::move(now) : Now(systemNow)) {}

// `resourcesBytes` is what removal would free, so the caller has already taken shared files out of
// it. The launcher and shared-file keys are written only when they apply; isLauncherOnly() and
// sharedFiles() read their absence as false and 0.
std::string ApplicationsScanner::metadata(const InstalledApp& app, int64_t resourcesBytes, bool unused,
                                          bool launcherOnly, std::span<const SharedFiles::File> shared) {
    // nlohmann's objects keep their keys sorted, which is the order the readers expect.
    nlohmann::json object = {
        {"bundle_bytes", app.bundleBytes},
        {"bundle_id", app.bundleId},
        {"is_32bit", app.is32bit},
        {"is_system", app.isSystem},
        {"last_opened_at", optionalText(app.lastOpenedAt)},
        {"resources_bytes", resourcesBytes},
        {"store", std::string(rawValue(app.store))},
        {"team_id", optionalText(app.teamId)},
        {"unused", unused},
        {"vendor", optionalText(app.vendor)},
        {"version", optionalText(app.version)},
    };
    if (launcherOnly)
        object["launcher_only"] = true;
    if (!shared.empty()) {
        object["shared_files"] = static_cast<int64_t>(shared.size());
        nlohmann::json files = nlohmann::json::array();
        for (const auto& file : shared)
            files.push_back({{"bytes", file.bytes}, {"path", file.path}, {"users", file.users}});
        object["shared"] = std::move(files);
    }
    std::string text;
    // The strict handler throws on text that is not valid UTF-8, which a Linux file name may well
    // contain. The finding then carries an empty object, and bundleId() gives nothing for it.
    try {
        text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
    // A "/" can only occur inside strings of compact JSON; the stored form writes it escaped.
    std::string escaped;
    // Escaping lengthens the text by one character per slash: "/usr/bin" becomes "\/usr\/bin". A
    // JSON parser reads both forms as the same string.
    escaped.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::optional<std::string> ApplicationsScanner::bundleId(const Finding& finding) {
    auto value = finding.metaValue("bundle_id");
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

bool ApplicationsScanner::isLauncherOnly(const Finding& finding) {
    auto value = finding.metaValue("launcher_only");
    return value && value->is_boolean() && value->get<bool>();
}

// A missing or non-integer value counts as 0, and a negative one is raised to 0, so callers can
// use the result as a count.
int64_t ApplicationsScanner::sharedFiles(const Finding& finding) {
    auto value = finding.metaValue("shared_files");
    return value && value->is_number_integer() ? std::max<int64_t>(value->get<int64_t>(), 0) : 0;
}

// Excluding the app category only empties the list to walk: the inventory is still refreshed,
// orphans are still sought unless leftovers are excluded too, and the group is stored with a count
// of zero.
void ApplicationsScanner::scan(std::stop_token stop, const ScanSession& session,
                               const std::set<FindingCategory>& excluded, const Progress& progress) {
    inventory_.refresh(stop, progress);

    std::vector<InstalledApp> apps;
    if (!excluded.contains(FindingCategory::app)) {
        apps = db_->read([](Connection& connection) { return connection.fetchAll<InstalledApp>(); });
        // The order also decides which application is listed when two share a path: the first by
        // name. Equal names keep the order in which the database returned them.
        std::stable_sort(apps.begin(), apps.end(), [](const InstalledApp& a, const InstalledApp& b) {
            return TextOrder::less(a.name, b.name);
        });
    }

    // The clock is read once, so all rows this scan touches carry the same stamp. The deletion of
    // outdated resource rows below depends on that.
    const Date now = std::chrono::time_point_cast<std::chrono::seconds>(now_());
    const std::string stamp = Clock::string(now);
    const Date cutoff = now - unusedAfter;
    const FindingCategory appCategory[] = {FindingCategory::app};
    auto ignore = IgnoreList::load(*db_, appCategory);

    FindingGroup group(session.id, FindingCategory::app, std::string(allApplicationsGroup),
                       std::string(groupRepresentativePath), 0);
    // A finding's metadata and bytes wait for the write: what of its files another application
    // uses is known once every application's files are recorded.
    struct Pending {
        Finding finding;
        // Points into `apps`, which must not grow, shrink or be reordered until the write has
        // finished.
        const InstalledApp* app;
        bool unused;
        bool launcherOnly;
        std::vector<std::pair<std::string, int64_t>> files;
    };
    std::vector<Pending> findings;
    std::vector<AppResource> collected;
    std::map<std::string, int64_t> resourceBytes;
    std::unordered_set<std::string> usedPaths;

    for (const auto& app : apps) {
        // Cancelling here discards only what the loop has gathered in memory; what the refresh
        // saved stays.
        if (stop.stop_requested())
            throw Cancelled();
        if (progress)
            progress(app.name);
        // The rules name system places from "/", also when the system roots stand elsewhere.
        const std::string systemPath = AppInventory::systemPath(app.path);
        // A skipped application gets no entry in resourceBytes, so the write below neither prunes
        // its resource rows nor changes its stored total.
        if (usedPaths.contains(app.path) || !FileInfo::exists(app.path) || ignore.contains(app.path) ||
            (systemPath != app.path && ignore.contains(systemPath)) || ignore.containsBundle(app.bundleId))
            continue;
        usedPaths.insert(app.path);

        LeftoverFinder::Hints hints;
        bool launcherOnly = false;
        if (auto details = inventory_.details().find(app.bundleId); details != inventory_.details().end()) {
            hints.programName = details->second.programName;
            hints.icon = details->second.icon;
            hints.integratedEntry = details->second.integratedEntry;
            hints.program = details->second.ownProgram;
            // With no program of its own to go along, removing a directly installed application
            // takes away just its desktop entry.
            launcherOnly = app.store == InstalledApp::Store::direct && !details->second.ownProgram;
        }
        auto resources = leftovers_.collectResources(stop, app.bundleId, app.name, hints, &ignore);
        int64_t sum = 0;
        std::vector<std::pair<std::string, int64_t>> files;
        for (auto& resource : resources) {
            sum += resource.bytes;
            // Path and size are copied before the next statement moves the resource away.
            files.emplace_back(resource.path, resource.bytes);
            collected.push_back(std::move(resource));
        }
        // Set even when the sum is 0, so an application whose files have all gone still has its
        // old rows deleted and its total reset.
        resourceBytes[app.bundleId] = sum;

        auto attributes = DirectoryWalker::attributes(app.path);
        auto lastOpened = Clock::date(app.lastOpenedAt);
        // An application with no known opening time counts as unused, a system application never
        // does, and one opened exactly at the cutoff is still in use.
        bool unused = !app.isSystem && (!lastOpened || *lastOpened < cutoff);
        // Moving or deleting a file takes write permission on the folder holding it, not on the
        // file itself, so the parent is tested.
        bool writable = ::access(PathText::parent(app.path).c_str(), W_OK) == 0;

        // The size given here is provisional; the write replaces it once shared files are known.
        Finding finding(session.id, group.id, FindingCategory::app, app.path, app.name, std::string("app"),
                        app.bundleBytes + sum, attributes.inode, attributes.mtime, lastOpened,
                        attributes.ctime, false, Finding::SelectionReason::none, app.isSystem);
        finding.recordIdentity(attributes.identity);
        // A package manager or Flatpak asks for the administrator itself; only what is moved to
        // the Trash from a folder the user cannot write needs the helper.
        const bool managed = app.store == InstalledApp::Store::package ||
                             app.store == InstalledApp::Store::flatpak ||
                             app.store == InstalledApp::Store::snap;
        finding.needsHelper = !writable && !managed;
        findings.push_back({std::move(finding), &app, unused, launcherOnly, std::move(files)});
    }

    // Files of applications removed before any scan saw them installed. Every installed
    // application counts, also one this scan does not list.
    std::vector<AppResource> orphans;
    if (!excluded.contains(FindingCategory::leftover)) {
        std::set<std::string> installed;
        // Taken from details() and not from `apps`, which is empty when the app category is
        // excluded.
        for (const auto& [bundleId, details] : inventory_.details()) {
            installed.insert(bundleId);
            if (!details.programName.empty())
                installed.insert(details.programName);
            if (details.package)
                installed.insert(*details.package);
        }
        // Their names too: "~/.config/Editor" of an installed "Editor" is no removed package's.
        for (auto& name : db_->read([](Connection& connection) {
                 return connection.column<std::string>("SELECT name FROM installed_app");
             }))
            installed.insert(std::move(name));
        orphans = leftovers_.collectOrphans(stop, installed, inventory_.packages());
    }

    db_->write(stop, [&](Connection& connection) {
        for (auto& orphan : orphans) {
            auto existing = connection.fetchAll<AppResource>("WHERE app_bundle_id = ? AND path = ? LIMIT 1",
                                                             orphan.appBundleId, orphan.path);
            // An orphan already on record is left untouched, its stamps included.
            if (existing.empty()) {
                orphan.seenAt = stamp;
                orphan.createdAt = stamp;
                connection.insert(orphan);
            }
        }
        for (auto& resource : collected) {
            auto existing = connection.fetchAll<AppResource>("WHERE app_bundle_id = ? AND path = ? LIMIT 1",
                                                             resource.appBundleId, resource.path);
            if (existing.empty()) {
                resource.seenAt = stamp;
                resource.createdAt = stamp;
                resource.isLeftover = false;
                connection.insert(resource);
            } else {
                // Starting from the stored row keeps its creation time. Clearing the flag takes
                // back a file once marked as a leftover, now that an installed application claims
                // it again.
                AppResource row = existing.front();
                row.kind = resource.kind;
                row.bytes = resource.bytes;
                row.isLeftover = false;
                row.seenAt = stamp;
                connection.update(row);
            }
        }
        for (const auto& [bundleId, sum] : resourceBytes) {
            // The files found in this scan were stamped just above, so an older stamp marks a file
            // no longer found. Running this before the loop above would delete rows that are about
            // to be renewed.
            connection.execute("DELETE FROM app_resource WHERE app_bundle_id = ? AND seen_at < ?", bundleId,
                               stamp);
            connection.execute(
                "UPDATE installed_app SET resources_bytes = ?, updated_at = ? WHERE bundle_id = ?", sum,
                stamp, bundleId);
        }
        // What another installed application also uses stays with it: it is neither counted in
        // what removing this one frees nor taken along.
        const auto inUse = FilesInUse::read(connection);
        for (auto& pending : findings) {
            std::vector<SharedFiles::File> shared;
            int64_t sharedBytes = 0;
            for (const auto& [path, bytes] : pending.files)
                if (auto users = inUse.usersOf(path, {pending.app->bundleId}); !users.empty()) {
                    shared.push_back({path, bytes, std::move(users)});
                    sharedBytes += bytes;
                }
            // For a bundle of 100 bytes with files of 30 and 20, the second shared, the sum is 50
            // and the shared part 20, so `own` is 30 and the finding shows 130. The installed_app
            // row keeps the full 50.
            const int64_t own = resourceBytes[pending.app->bundleId] - sharedBytes;
            pending.finding.bytes = pending.app->bundleBytes + own;
            pending.finding.metadata =
                metadata(*pending.app, own, pending.unused, pending.launcherOnly, shared);
            group.totalBytes += pending.finding.bytes;
            group.itemCount += 1;
        }
        // Inserted only now because the loop above fills in its totals, and ahead of the findings
        // that carry its id.
        connection.insert(group);
        for (const auto& pending : findings)
            connection.insert(pending.finding);
    });

    if (excluded.contains(FindingCategory::leftover))
        return;
    // Runs after the write has returned, so the resource rows and orphans saved there are already
    // in the database.
    leftovers_.scanLeftovers(stop, session);
}

} // namespace kestrova
