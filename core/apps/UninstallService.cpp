#include "apps/UninstallService.h"

#include "Error.h"
#include "models/AppResource.h"
#include "platform/Clock.h"
#include "models/CleanupLog.h"
#include "models/Finding.h"
#include "models/InstalledApp.h"
#include "platform/RunningApps.h"
#include "software/Snaps.h"
#include "platform/Trash.h"
#include "platform/FileInfo.h"
#include "UniqueFd.h"
#include "apps/AppInventory.h"
#include "apps/ApplicationsScanner.h"
#include "apps/FilesInUse.h"
#include "platform/ChildProcess.h"
#include "software/DesktopEntry.h"
#include "ProcessRunner.h"
#include "files/DirectoryWalker.h"
#include "files/SafetyRules.h"
#include "files/PathText.h"
#include "removal/FindingClaims.h"
#include "removal/GroupTotals.h"
#include "files/IgnoreList.h"
#include "removal/MustStay.h"
#include "removal/Remeasured.h"
#include "removal/RemovalTarget.h"
#include "removal/RunJournal.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestrova {
namespace {

// What one call gathers for its final write; every row and every file gone is in the journal as
// soon as it is known, so a run killed before that write is recorded at the next start.
struct RunState {
    CleanupRun run;
    std::vector<CleanupLog> logs;
    std::vector<std::string> removedFindingIds;
    std::vector<std::string> removedPaths;
    std::vector<std::string> removedBundleIds;
    // Findings a stop left part of, measured again.
    std::vector<Remeasured> remaining;
    RunJournal journal;

    // The category of the finding being handled, which its rows keep.
    FindingCategory category = FindingCategory::app;

    void log(const std::optional<std::string>& findingId, const std::string& path, const char* action,
             int64_t bytes, bool ok, std::optional<std::string> error = std::nullopt) {
        logs.emplace_back(run.id, findingId, path, action, bytes, ok, std::move(error));
        logs.back().category = std::string(rawValue(category));
        journal.logged(logs.back());
    }
    void gonePath(const std::string& path) {
        removedPaths.push_back(path);
        journal.gonePath(path);
    }
    void goneApp(const std::string& bundleId) {
        removedBundleIds.push_back(bundleId);
        journal.goneApp(bundleId);
    }
};

InstalledApp::Store storeOf(const Finding& finding) {
    auto value = finding.metaValue("store");
    if (value && value->is_string())
        if (auto store = fromRawValue<InstalledApp::Store>(value->get<std::string>()))
            return *store;
    return InstalledApp::Store::direct;
}

// What the package manager frees: the application itself. The finding's bytes also hold the
// application's files, which are counted one by one as they go to the Trash.
int64_t bundleBytes(const Finding& finding) {
    auto value = finding.metaValue("bundle_bytes");
    if (value && value->is_number_integer())
        return value->get<int64_t>();
    return finding.bytes;
}

} // namespace

UninstallService::UninstallService(std::shared_ptr<AppDatabase> db)
    : UninstallService(std::move(db), std::make_shared<Trash>()) {}

UninstallService::UninstallService(std::shared_ptr<AppDatabase> db, std::shared_ptr<const Trash> trash,
                                   std::chrono::milliseconds quitTimeout, Engines engines)
    : db_(std::move(db)), trash_(std::move(trash)), quitTimeout_(quitTimeout), engines_(std::move(engines)) {}

bool UninstallService::isStillRunning(const std::vector<RunningApps::Instance>& instances,
                                      std::chrono::milliseconds timeout) {
    if (instances.empty())
        return false;
    for (const auto& instance : instances)
        instance.terminate();
    auto allQuit = [&] {
        for (const auto& instance : instances)
            if (!instance.isTerminated())
                return false;
        return true;
    };
    // The wait is not cut short by a stop: an application asked to quit is given its time, and
    // one that has quit is still removed.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (allQuit())
            return false;
        std::this_thread::sleep_for(pollInterval);
    }
    return !allQuit();
}

std::vector<RunningApps::Instance> UninstallService::instancesOf(const Finding& finding,
                                                                 InstalledApp::Store store,
                                                                 const std::string& bundleId) const {
    if (store == InstalledApp::Store::appimage)
        return RunningApps::running(finding.path);
    if (store == InstalledApp::Store::flatpak) {
        std::vector<RunningApps::Instance> instances;
        for (pid_t pid : engines_.flatpak.runningPids(bundleId))
            if (auto instance = RunningApps::instance(pid))
                instances.push_back(*instance);
        return instances;
    }
    // A snap's entry starts the snap launcher every snap shares.
    if (store == InstalledApp::Store::snap)
        return {};
    // The program its entry starts, as the desktop would start it now, and only when it is the
    // application's own: every process of an interpreter or runtime the entry starts through
    // (python3, sh, env, java, a common electron) is not the application's to quit. Then there
    // is nothing to ask to quit and the removal goes on.
    auto entry = DesktopEntry::read(finding.path, bundleId, {});
    if (!entry || !entry->program)
        return {};
    std::error_code error;
    const std::string resolved = std::filesystem::canonical(*entry->program, error).string();
    // An interpreter's processes run every script that uses it, whoever owns it: a shell or python
    // is never asked to quit for one launcher.
    if (error || AppInventory::isInterpreter(std::filesystem::path(resolved).filename().string()))
        return {};
    auto asked = AppInventory::programPaths(resolved);
    if (store == InstalledApp::Store::package)
        asked.push_back(finding.path);
    const auto owners = engines_.packages.owners(asked);
    std::optional<std::string> package;
    if (store == InstalledApp::Store::package) {
        auto owner = owners.find(finding.path);
        if (owner == owners.end())
            return {};
        package = owner->second;
    }
    if (!AppInventory::isOwnProgram(resolved, package, owners))
        return {};
    return RunningApps::running(resolved);
}

UninstallService::Removal UninstallService::removeThroughManager(const Finding& finding,
                                                                 InstalledApp::Store store,
                                                                 const std::string& bundleId) const {
    switch (store) {
    case InstalledApp::Store::flatpak: {
        // An entry exported by the system installation lies below its folder; any other is the
        // user's.
        const bool user = !AppInventory::systemPath(finding.path)
                               .starts_with(std::string(Flatpak::systemInstallation) + "/");
        auto outcome = engines_.flatpak.uninstall(bundleId, user);
        return {outcome.ok, outcome.message};
    }
    case InstalledApp::Store::package: {
        // Asked again now: the package that owns the entry is the one that goes.
        auto owners = engines_.packages.owners({finding.path});
        auto owner = owners.find(finding.path);
        if (owner == owners.end())
            return {false, std::string(noPackageText) + finding.path};
        auto outcome = engines_.packageKit.removePackage(owner->second);
        return {outcome.ok(), outcome.message};
    }
    case InstalledApp::Store::snap: {
        auto entry = DesktopEntry::read(finding.path, bundleId, {});
        if (!entry || !entry->snapName)
            return {false, std::string(noSnapText) + finding.path};
        return removeSnap(*entry->snapName);
    }
    default:
        return {false, "not removed by a package manager"};
    }
}

UninstallService::Removal UninstallService::removeSnap(const std::string& name) const {
    if (::access(engines_.snapProgram.c_str(), X_OK) != 0)
        return {false, "snapd is not installed"};
    if (!Snaps::isInstanceName(name))
        return {false, "not a snap name: " + name};
    ProcessRunner::Options options;
    options.environment = ChildProcess::environment();
    options.captureOutput = true;
    options.maxOutputBytes = 64 * 1024;
    options.closeOtherDescriptors = true;
    options.timeLimitSeconds = 600;
    auto outcome = ProcessRunner::run({engines_.snapProgram.string(), "remove", name}, options);
    if (outcome.exitStatus && *outcome.exitStatus == 0)
        return {true, {}};
    std::string message = outcome.output;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return {false, message.empty() ? "snap remove failed" : message};
}

CleanupRun UninstallService::uninstall(std::stop_token stop, const ScanSession& session,
                                       const Progress& progress, bool forGood) {
    auto selected = db_->read([&](Connection& connection) {
        return connection.fetchAll<Finding>(
            "WHERE session_id = ? AND category IN (?, ?) AND selected = 1 AND locked = 0 "
            "ORDER BY category ASC, bytes DESC",
            session.id, std::string(rawValue(FindingCategory::app)),
            std::string(rawValue(FindingCategory::leftover)));
    });
    ClaimGuard claims(FindingClaims::shared(), FindingClaims::shared().claim(selected));
    const auto& findings = claims.findings();
    // What the user keeps on the ignore list stays, whatever folder holds it.
    const MustStay stay(IgnoreList::load(
        *db_, std::set<std::string>{std::string(IgnoreList::module(FindingCategory::leftover))}));

    const FindingCategory categories[] = {FindingCategory::app, FindingCategory::leftover};
    RunState state;
    state.run = CleanupRun(session.id, categories, CleanupRun::Action::uninstall,
                           forGood ? CleanupRun::Policy::delete_ : CleanupRun::Policy::trash);
    const char* movedAction = forGood ? CleanupLog::deleted : CleanupLog::trashed;
    CleanupRun& run = state.run;
    // A run that cannot record itself removes nothing.
    try {
        state.journal = RunJournal::begin(*db_, run);
        db_->writeUsingReserve([&](Connection& connection) { connection.insert(run); });
    } catch (const AppDatabase::DiskFull&) {
        state.journal.remove();
        throw Error(DiskReserve::fullText);
    } catch (...) {
        state.journal.remove();
        throw;
    }
    bool outOfRoom = false;

    int64_t total = 0;
    // Whether an installed application uses a path, read once the applications are handled.
    std::function<bool(const std::string&)> inUseByApps;
    // An application whose files could not be read was removed only in part.
    bool incomplete = false;
    const int64_t count = static_cast<int64_t>(findings.size());
    auto report = [&](const Finding& finding, int64_t index) {
        if (progress)
            progress(CleanProgressEvent{finding.path, total, index + 1, count});
    };
    // Moves an item to the Trash around what the ignore list keeps: a folder holding a kept path
    // is emptied around it, and an item the list keeps whole is not touched. With `checked`, the
    // path is walked again first: a quit wait may lie between the check and the move, and the item
    // must still be the one checked.
    // `stopped`: a stop request ended the emptying between two entries, before anything went.
    struct Moved {
        enum class Outcome { gone, kept, partly, failed, stopped } outcome = Outcome::failed;
        int64_t bytes = 0;
        // What the ignore list kept, or why it did not go.
        std::optional<std::string> note;
    };
    auto moveOut = [&](const RemovalTarget& target, int64_t fallbackBytes,
                       const RemovalTarget::Recorded* checked) -> Moved {
        if (stay.keeps(target.path()))
            return {Moved::Outcome::kept, 0, MustStay::keptNote(1, target.path())};
        int64_t bytes = target.sizeOr(fallbackBytes);
        RemovalTarget::Emptied emptied;
        try {
            if (checked && target.check(*checked) == RemovalTarget::State::changed)
                throw Error(CleanupLog::changedSinceScanReason);
            emptied = forGood ? target.deleteForGood(stay, nullptr, stop) : target.moveToTrash(*trash_, stay, stop);
        } catch (const RemovalTarget::Stopped& left) {
            // A folder emptied entry by entry around what stays, cut short by a stop: the run ends
            // as stopped, with what went of it.
            run.status = CleanupRun::Status::cancelled;
            const int64_t went = left.bytesGone().value_or(0);
            return {went > 0 ? Moved::Outcome::partly : Moved::Outcome::stopped, went, left.what()};
        } catch (const RemovalTarget::PartlyRemoved& left) {
            // Emptied around a file system mounted inside it: only what went counts.
            return {Moved::Outcome::partly, left.bytesGone().value_or(0), left.what()};
        } catch (const Error& error) {
            return {Moved::Outcome::failed, 0, error.what()};
        }
        if (emptied.whole)
            return {Moved::Outcome::gone, bytes, std::nullopt};
        auto note = emptied.kept > 0 ? std::optional(MustStay::keptNote(emptied.kept, emptied.firstKept))
                                     : std::nullopt;
        // Everything in it is on the ignore list: nothing was touched.
        if (emptied.kept > 0 && emptied.bytes == 0)
            return {Moved::Outcome::kept, 0, std::move(note)};
        return {Moved::Outcome::gone, emptied.bytes, std::move(note)};
    };
    // Records how a move went: its row, and the run's totals. `gone` runs first when it went, so
    // that its own record precedes the row in the journal.
    auto recordMove = [&](const std::string& findingId, const std::string& path, Moved moved,
                          const std::function<void()>& gone) {
        switch (moved.outcome) {
        case Moved::Outcome::kept:
            run.itemsSkipped += 1;
            state.log(findingId, path, CleanupLog::skipped, 0, false, std::move(moved.note));
            break;
        case Moved::Outcome::partly:
            total += moved.bytes;
            run.bytesFreed = total;
            run.itemsFailed += 1;
            state.log(findingId, path, movedAction, moved.bytes, false, std::move(moved.note));
            break;
        case Moved::Outcome::failed:
            run.itemsFailed += 1;
            state.log(findingId, path, CleanupLog::failed, 0, false, std::move(moved.note));
            break;
        case Moved::Outcome::stopped:
            break;
        case Moved::Outcome::gone:
            total += moved.bytes;
            run.bytesFreed = total;
            run.itemsRemoved += 1;
            gone();
            state.log(findingId, path, movedAction, moved.bytes, true, std::move(moved.note));
            break;
        }
        return moved.outcome;
    };
    // Moves the finding itself to the Trash and records the outcome; false, already reported, when
    // it did not go.
    auto trashFinding = [&](const Finding& finding, int64_t index, const RemovalTarget::Recorded& checked) {
        const RemovalTarget target(finding.path);
        const auto outcome = recordMove(finding.id, finding.path, moveOut(target, finding.bytes, &checked),
                                        [&] { state.removedFindingIds.push_back(finding.id); });
        if (outcome == Moved::Outcome::gone)
            return true;
        // Stopped part-way: the finding stays with what is left of it.
        if (outcome == Moved::Outcome::partly && run.status == CleanupRun::Status::cancelled)
            state.remaining.push_back(Remeasured::of(finding, target.sizeOr(finding.bytes)));
        if (outcome != Moved::Outcome::kept && outcome != Moved::Outcome::stopped)
            report(finding, index);
        return false;
    };

    for (int64_t index = 0; index < count; ++index) {
        const Finding& finding = findings[static_cast<size_t>(index)];
        state.category = finding.category;
        if (stop.stop_requested()) {
            run.status = CleanupRun::Status::cancelled;
            break;
        }
        // An application's files take their room as they go; a few hundred fit in what is kept
        // free beyond this.
        if (!state.journal.makeRoom(1, finding.path.size() + 4096) || !state.journal.taking(finding.id)) {
            outOfRoom = true;
            run.status = CleanupRun::Status::failed;
            break;
        }
        // Put on the ignore list since the scan: neither quit nor removed.
        if (stay.keeps(finding.path)) {
            run.itemsSkipped += 1;
            state.log(finding.id, finding.path, CleanupLog::skipped, 0, false,
                      MustStay::keptNote(1, finding.path));
            continue;
        }
        if (finding.category != FindingCategory::app && SafetyRules::isDenied(finding.path)) {
            run.itemsSkipped += 1;
            state.log(finding.id, finding.path, CleanupLog::skipped, 0, false,
                      CleanupLog::protectedPathReason);
            continue;
        }
        const RemovalTarget target(finding.path);
        if (target.check(RemovalTarget::Recorded::of(finding)) == RemovalTarget::State::changed) {
            run.itemsSkipped += 1;
            state.log(finding.id, finding.path, CleanupLog::skipped, 0, false,
                      CleanupLog::changedSinceScanReason);
            continue;
        }
        // What was checked, so the move takes nothing else even where the scan recorded nothing.
        auto checked = RemovalTarget::Recorded::of(finding);
        if (!checked.inode && target.info())
            checked.inode = target.info()->inode;

        if (finding.category == FindingCategory::app) {
            auto bundleId = ApplicationsScanner::bundleId(finding);
            const auto store = storeOf(finding);
            const bool managed = store == InstalledApp::Store::package ||
                                 store == InstalledApp::Store::flatpak || store == InstalledApp::Store::snap;
            if (store == InstalledApp::Store::system) {
                run.itemsSkipped += 1;
                state.log(finding.id, finding.path, CleanupLog::skipped, 0, false,
                          CleanupLog::protectedPathReason);
                continue;
            }
            // Only what is moved to the Trash by us must lie outside the protected places: the
            // package manager and Flatpak remove what they installed there themselves.
            if (!managed && SafetyRules::isDenied(finding.path)) {
                run.itemsSkipped += 1;
                state.log(finding.id, finding.path, CleanupLog::skipped, 0, false,
                          CleanupLog::protectedPathReason);
                continue;
            }
            if (bundleId && isStillRunning(instancesOf(finding, store, *bundleId), quitTimeout_)) {
                run.itemsFailed += 1;
                state.log(finding.id, finding.path, CleanupLog::failed, 0, false, appIsRunningText);
                report(finding, index);
                continue;
            }
            if (managed) {
                auto removal = removeThroughManager(finding, store, bundleId.value_or(""));
                if (!removal.ok) {
                    run.itemsFailed += 1;
                    state.log(finding.id, finding.path, CleanupLog::failed, 0, false, removal.message);
                    report(finding, index);
                    continue;
                }
                const int64_t bytes = bundleBytes(finding);
                total += bytes;
                run.bytesFreed = total;
                run.itemsRemoved += 1;
                state.removedFindingIds.push_back(finding.id);
                state.log(finding.id, finding.path, CleanupLog::uninstalled, bytes, true);
            } else if (!trashFinding(finding, index, checked)) {
                continue;
            }

            if (bundleId) {
                std::vector<AppResource> resources;
                FilesInUse inUse;
                try {
                    resources = db_->read([&](Connection& connection) {
                        inUse = FilesInUse::read(connection);
                        return connection.fetchAll<AppResource>("WHERE app_bundle_id = ?", *bundleId);
                    });
                } catch (const std::exception& error) {
                    // The application is already gone: the run must still be recorded. Its row
                    // stays, so the next inventory pass finds it gone and offers its files as
                    // leftovers.
                    state.log(finding.id, finding.path, CleanupLog::failed, 0, false,
                              std::string(resourcesUnreadableText) + error.what());
                    incomplete = true;
                    report(finding, index);
                    continue;
                }
                state.goneApp(*bundleId);
                // The applications this run removes use nothing any more; every other one keeps
                // what it uses (a settings folder two versions share, an icon two entries show).
                const std::set<std::string> leaving(state.removedBundleIds.begin(),
                                                    state.removedBundleIds.end());
                for (const auto& resource : resources) {
                    if (stop.stop_requested())
                        break;
                    if (inUse.usedByOther(resource.path, leaving))
                        continue;
                    // The application's files count in the run like any item it handled.
                    if (SafetyRules::isDenied(resource.path)) {
                        run.itemsSkipped += 1;
                        state.log(std::nullopt, resource.path, CleanupLog::skipped, 0, false,
                                  CleanupLog::protectedPathReason);
                        continue;
                    }
                    const RemovalTarget file(resource.path);
                    const auto found = file.check({});
                    if (found == RemovalTarget::State::changed) {
                        // A link on the way (a folder swapped for a link elsewhere): whatever is
                        // there now is not the application's.
                        run.itemsSkipped += 1;
                        state.log(std::nullopt, resource.path, CleanupLog::skipped, 0, false,
                                  CleanupLog::changedSinceScanReason);
                        continue;
                    }
                    if (found == RemovalTarget::State::missing &&
                        (file.error() == ENOENT || file.error() == ENOTDIR)) {
                        state.gonePath(resource.path);
                        continue;
                    }
                    // What the ignore list keeps of the application's files stays as it does in
                    // every other removal. A folder's move or emptying takes a while: a kill in the
                    // middle of it leaves this line for the next start to measure what went.
                    if (!state.journal.takingFile(finding.id, resource.path)) {
                        outOfRoom = true;
                        break;
                    }
                    recordMove(finding.id, resource.path, moveOut(file, resource.bytes, nullptr),
                               [&] { state.gonePath(resource.path); });
                }
            }
            report(finding, index);
            if (outOfRoom) {
                run.status = CleanupRun::Status::failed;
                break;
            }
            continue;
        }

        // A leftover: never quit or looked up by bundle identifier. What an installed application
        // uses now is not left over, whatever the scan found.
        if (!inUseByApps) {
            const std::set<std::string> leaving(state.removedBundleIds.begin(), state.removedBundleIds.end());
            try {
                auto inUse = db_->read([](Connection& connection) { return FilesInUse::read(connection); });
                inUseByApps = [inUse = std::move(inUse), leaving](const std::string& path) {
                    return inUse.usedByOther(path, leaving);
                };
            } catch (const std::exception& error) {
                // Unknown whether another application uses it: it stays.
                run.itemsFailed += 1;
                state.log(finding.id, finding.path, CleanupLog::failed, 0, false,
                          std::string(resourcesUnreadableText) + error.what());
                report(finding, index);
                continue;
            }
        }
        if (inUseByApps(finding.path)) {
            run.itemsSkipped += 1;
            state.log(finding.id, finding.path, CleanupLog::skipped, 0, false, usedByAnotherAppText);
            continue;
        }
        if (!trashFinding(finding, index, checked))
            continue;
        state.gonePath(finding.path);
        report(finding, index);
    }

    if (run.status == CleanupRun::Status::running)
        run.status = run.itemsFailed > 0 || run.itemsSkipped > 0 || incomplete ? CleanupRun::Status::partial
                                                                               : CleanupRun::Status::done;
    std::string finished = Clock::now();
    run.finishedAt = finished;
    run.updatedAt = finished;

    state.journal.ended(run.status);
    // The caller marks the row failed by its id when this write cannot land; the journal stays
    // for the next start to complete the record.
    try {
        db_->writeUsingReserve([&](Connection& connection) {
            connection.update(run);
            CleanupLog::insertAll(state.logs, connection);
            // One bound statement per value: no list is ever spliced into the SQL text.
            for (const auto& id : state.removedFindingIds)
                connection.execute("DELETE FROM finding WHERE id = ?", id);
            for (const auto& path : state.removedPaths)
                connection.execute("DELETE FROM app_resource WHERE path = ?", path);
            for (const auto& bundleId : state.removedBundleIds)
                connection.execute("DELETE FROM installed_app WHERE bundle_id = ?", bundleId);
            for (const auto& finding : state.remaining)
                finding.store(connection);
            GroupTotals::recomputeSession(connection, session.id);
        });
    } catch (const AppDatabase::DiskFull&) {
        throw RunFailed(run.id, DiskReserve::fullDuringRunText);
    } catch (const std::exception& error) {
        throw RunFailed(run.id, error.what());
    }
    state.journal.remove();
    db_->keepReserve();
    if (outOfRoom)
        throw RunFailed(run.id, DiskReserve::fullDuringRunText);
    return run;
}

} // namespace kestrova
