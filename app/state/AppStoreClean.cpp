// The run flow: one task per run that hands each part to its service, merges the parts into one
// umbrella run, stores it with the parts' log rows under it, writes the run-log file and shows the
// outcome; and the one-click set of maintenance tasks.
#include "state/AppStore.h"
#include "state/RemovalRoute.h"

// GCC 12 warns of null dereferences in the frames it generates for coroutines, not in this code.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "Error.h"
#include "apps/ApplicationsScanner.h"
#include "apps/SharedFiles.h"
#include "cleanup/LogExport.h"
#include "cleanup/SelectionService.h"
#include "cleanup/StaleFindings.h"
#include "database/AppDatabase.h"
#include "models/CleanupLog.h"
#include "cleanup/RunRecovery.h"
#include "removal/RunJournal.h"
#include "startup/PerformanceScanner.h"
#include "state/MergedRunLog.h"
#include "state/RunMerge.h"

#include <QTimer>

#include <algorithm>
#include <set>

namespace kestrova::app {
namespace {

bool contains(const std::vector<FindingCategory>& list, FindingCategory category) {
    return std::find(list.begin(), list.end(), category) != list.end();
}

// What the applications part learns of its run beyond its counts.
struct AppsOutcome {
    // The launchers it removed whose programs stay.
    RunPart launchers;
    // The files of the removed applications that stayed because another application uses them.
    RunPart shared;
    // Whether it removed an application at all, or leftovers only.
    bool appsRemoved = false;
};

// A part of a run: what it is called in the breakdown, whether a line with nothing handled still
// counts, and the work that returns the part's run.
struct Part {
    std::string label;
    bool fileCategory = false;
    // What it removes is deleted, not moved to the Trash.
    bool forGood = false;
    // What it removes was in the Trash.
    bool fromTrash = false;
    // What it removes goes to the Trash, but for the rows that say it was deleted.
    bool toTrash = false;
    CleanupRun::Action action{};
    std::function<CleanupRun(std::stop_token)> work;
    // What of the part's items were launchers only, what stayed with them and whether any was
    // an application, filled in by its work.
    std::shared_ptr<AppsOutcome> apps = nullptr;
};

// A ticked application finding, as the outcome needs it.
struct TickedApp {
    Finding finding;
    bool launcherOnly = false;
};

// The ticked application findings of the session, by id.
std::map<std::string, TickedApp> tickedApps(AppDatabase& db, const std::string& sessionId) {
    std::map<std::string, TickedApp> apps;
    db.read([&](Connection& connection) {
        for (auto& finding : connection.fetchAll<Finding>(
                 "WHERE session_id = ? AND category = ? AND selected = 1 AND locked = 0", sessionId,
                 std::string(rawValue(FindingCategory::app)))) {
            const bool launcherOnly = ApplicationsScanner::isLauncherOnly(finding);
            std::string id = finding.id;
            apps.emplace(std::move(id), TickedApp{std::move(finding), launcherOnly});
        }
    });
    return apps;
}

// Of those, what the run removed: the launchers it moved to the Trash (or deleted, where the Trash
// had no room) with the bytes of their files, and the files that stayed with the applications it
// removed.
AppsOutcome removedApps(AppDatabase& db, const std::string& runId,
                        const std::map<std::string, TickedApp>& apps) {
    AppsOutcome outcome;
    outcome.launchers = {"Launchers", 0, 0, false, false, true, false, 0, true};
    outcome.shared = {"Files another app uses", 0, 0, false, false, false, true};
    if (apps.empty())
        return outcome;
    // Of the files the removed applications share, those another application uses stayed; those
    // only removed ones used went with the last of them.
    SharedFiles removed;
    db.read([&](Connection& connection) {
        for (const auto& row : connection.fetchAll<CleanupLog>(
                 "WHERE run_id = ? AND ok = 1 AND action IN (?, ?, ?)", runId, std::string(CleanupLog::trashed),
                 std::string(CleanupLog::deleted), std::string(CleanupLog::uninstalled))) {
            auto app = row.findingId ? apps.find(*row.findingId) : apps.end();
            if (app == apps.end())
                continue;
            const bool itself = row.path == app->second.finding.path;
            if (itself) {
                outcome.appsRemoved = true;
                removed.add(app->second.finding);
            }
            if (!app->second.launcherOnly || row.action == CleanupLog::uninstalled)
                continue;
            outcome.launchers.bytes += row.bytes;
            if (itself)
                ++outcome.launchers.items;
        }
    });
    outcome.shared.items = removed.staying();
    return outcome;
}

// How one part ended: its run, a stop before it recorded anything, or an error (with the id of
// the row the part had recorded, when it got that far).
struct PartOutcome {
    std::optional<CleanupRun> run;
    // Of what a part moving files to the Trash removed, what was deleted for good instead (the
    // helper's items: it never moves to a user's Trash; and what a package manager uninstalled).
    RunPart deleted;
    bool cancelled = false;
    std::optional<std::string> error;
    std::optional<std::string> failedRunId;
};

// The user-facing text of a failure.
std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

void AppStore::clean(AppModule module, std::vector<FindingCategory> categories, bool forGood) {
    auto* moduleRun = run(module);
    // Nothing starts, and the screen says why rather than staying silent.
    if (!db_ || !moduleRun->session()) {
        moduleRun->setError(std::string(db_ ? noSessionText : noDatabaseText));
        return;
    }
    moduleRun->setPhase(ModuleRun::Phase::running);
    moduleRun->setStopping(false);
    moduleRun->setCleanProgress(std::nullopt);
    moduleRun->setProgressLog({});
    const auto policy = forGood ? CleanupRun::Policy::delete_ : cleanupPolicy();
    TaskHandle handle;
    spawn(cleanTask(this, db_, *moduleRun->session(), std::move(categories), policy, forGood, moduleRun,
                    handle.source->get_token()));
    cleanTasks_[module] = handle;
}

void AppStore::cancelClean(AppModule module) {
    if (auto task = cleanTasks_.find(module); task != cleanTasks_.end()) {
        task->second.cancel();
        if (run(module)->phase() == ModuleRun::Phase::running)
            run(module)->setStopping(true);
    }
}

Task AppStore::cleanTask(QPointer<AppStore> store, std::shared_ptr<AppDatabase> db, ScanSession session,
                         std::vector<FindingCategory> categories, CleanupRun::Policy policy,
                         bool trashRefused, QPointer<ModuleRun> run, std::stop_token stop) {
    RunLease lease(run);
    if (!store)
        co_return;
    CleanupRun umbrella(session.id, categories, CleanupRun::Action::clean, policy);
    umbrella.status = CleanupRun::Status::done;
    const auto& environment = store->environment_;
    // The helper is chosen once for the whole run; the jobs share the one client with the store.
    std::shared_ptr<HelperClient> helper = store->helperEnabled() ? store->helper_ : nullptr;
    const std::filesystem::path logFolder = environment.logFolder;

    auto throttle = run ? run->throttle() : nullptr;
    std::function<void(const CleanProgressEvent&)> progress = [throttle,
                                                               run](const CleanProgressEvent& event) {
        if (throttle)
            throttle->post([run, event] {
                if (run)
                    run->showCleanProgress(event);
            });
    };

    std::vector<Part> parts;
    // Each part once, however often the list names its category.
    std::vector<FindingCategory> fileCategories;
    for (auto category : categories)
        if (isRemovedAsFiles(category) && !contains(fileCategories, category))
            fileCategories.push_back(category);
    for (auto category : fileCategories) {
        auto factory = environment.cleanupService;
        // The Trash's own items can only be deleted.
        const bool forGood = policy == CleanupRun::Policy::delete_ || category == FindingCategory::trash;
        parts.push_back(
            {std::string(title(category)), true, forGood, category == FindingCategory::trash, !forGood,
             CleanupRun::Action::clean, [=](std::stop_token token) {
                 const FindingCategory one[] = {category};
                 return factory(db, helper)->clean(token, session, one, policy, progress, progress);
             }});
    }
    if (contains(categories, FindingCategory::app) || contains(categories, FindingCategory::leftover)) {
        auto factory = environment.uninstallService;
        auto apps = std::make_shared<AppsOutcome>();
        // Applications go to the Trash whatever the policy (deleted for good where it has no
        // room); what a package manager removed is told apart by its rows.
        parts.push_back({std::string(applicationsPartLabel), false, trashRefused, false, !trashRefused,
                         CleanupRun::Action::uninstall,
                         [=](std::stop_token token) {
                             const auto ticked = tickedApps(*db, session.id);
                             auto partRun = factory(db)->uninstall(token, session, progress, trashRefused);
                             *apps = removedApps(*db, partRun.id, ticked);
                             return partRun;
                         },
                         apps});
    }
    std::vector<FindingCategory> startupItems;
    for (auto category : categories)
        if ((category == FindingCategory::loginItem || category == FindingCategory::backgroundItem) &&
            !contains(startupItems, category))
            startupItems.push_back(category);
    if (!startupItems.empty()) {
        auto factory = environment.performanceService;
        // The user's own items go to the Trash.
        parts.push_back({"Startup items", false, false, false, true, CleanupRun::Action::remove,
                         [=](std::stop_token token) {
                             return factory(db, helper)->remove(token, session, startupItems, progress);
                         }});
    }
    if (contains(categories, FindingCategory::maintenanceTask)) {
        auto factory = environment.performanceService;
        parts.push_back(
            {"Maintenance tasks", false, false, false, false, CleanupRun::Action::run,
             [=](std::stop_token token) { return factory(db, helper)->runTasks(token, session, progress); }});
    }

    // A stop does not end the sequence: every part starts and applies its own rule, and a part
    // stopped before it recorded anything counts as cancelled.
    // The user watches the run and waits for its end: its steps run at the window's own priority.
    // Below it, the threads that draw the window's frames (a software renderer has one per core)
    // take the processor from the run item by item, and a large Trash then empties many times
    // slower than without the window.
    std::vector<RunPart> lines;
    std::optional<std::string> failure;
    for (const auto& part : parts) {
        // What a part that moves to the Trash did not move there, its rows say: the helper's
        // system items, startup items among them, are deleted for good.
        const bool countDeleted = (part.fileCategory && !part.forGood) || part.toTrash;
        auto partJob = onWorkerForView(stop, [work = part.work, db, countDeleted](std::stop_token token) {
            PartOutcome result;
            try {
                result.run = work(token);
                if (countDeleted && (result.run->itemsRemoved > 0 || result.run->bytesFreed > 0))
                    result.deleted = db->read([&](Connection& connection) {
                        // Items that went in part count apart, their bytes with the rest.
                        auto rows = connection.prepare(
                            "SELECT COUNT(CASE WHEN ok = 1 THEN 1 END), COALESCE(SUM(bytes), 0), "
                            "COUNT(CASE WHEN ok = 0 AND bytes > 0 THEN 1 END) FROM cleanup_log WHERE "
                            "run_id = ? AND action IN (?, ?, ?)");
                        rows->bind(1, result.run->id);
                        rows->bind(2, std::string(CleanupLog::deleted));
                        // What the helper emptied out of a kept folder is gone for good as well.
                        rows->bind(3, std::string(CleanupLog::emptied));
                        // So is what a package manager or Flatpak uninstalled.
                        rows->bind(4, std::string(CleanupLog::uninstalled));
                        RunPart deleted;
                        if (rows->executeStep()) {
                            deleted.items = rows->getColumn(0).getInt64();
                            deleted.bytes = rows->getColumn(1).getInt64();
                            deleted.inPart = rows->getColumn(2).getInt64();
                        }
                        return deleted;
                    });
            } catch (const Cancelled&) {
                result.cancelled = true;
            } catch (const RunFailed& error) {
                result.error = error.what();
                result.failedRunId = error.runId();
            } catch (const std::exception& error) {
                result.error = error.what();
            }
            return result;
        });
        PartOutcome outcome = (co_await partJob).get();
        if (outcome.cancelled) {
            umbrella.status = CleanupRun::Status::cancelled;
            continue;
        }
        if (outcome.error) {
            // The part's own row, and only that one, is recorded as failed (unless the service did
            // so itself), keeping what the part counted; the parts after it are not started.
            failure = outcome.error;
            auto failedPartWrite = onWorkerForView({}, [db, id = outcome.failedRunId](std::stop_token) {
                std::optional<CleanupRun> row;
                if (!id)
                    return row;
                try {
                    db->writeEvenIfCancelled([&](Connection& connection) {
                        row = connection.fetchOne<CleanupRun>(*id);
                        if (!row || row->status != CleanupRun::Status::running)
                            return;
                        row->status = CleanupRun::Status::failed;
                        row->finishedAt = Clock::now();
                        row->updatedAt = *row->finishedAt;
                        connection.update(*row);
                    });
                } catch (...) {
                }
                return row;
            });
            auto failed = (co_await failedPartWrite).get();
            if (failed)
                merge(umbrella, *failed);
            else
                umbrella.status = CleanupRun::Status::partial;
            break;
        }
        merge(umbrella, *outcome.run);
        const auto& partRun = *outcome.run;
        if (!part.fileCategory || partRun.itemsRemoved + partRun.itemsFailed + partRun.itemsSkipped > 0) {
            // What the helper deleted, or a package manager uninstalled, of a part that moved the
            // rest to the Trash is a line of its own.
            const auto& deleted = outcome.deleted;
            // Launchers whose programs stay are a line of their own, so the outcome says so.
            const RunPart launchers = part.apps ? part.apps->launchers : RunPart{};
            // A run of leftovers alone removed no application, and says so.
            const bool onlyLeftovers = part.apps && !part.apps->appsRemoved;
            lines.push_back({onlyLeftovers ? std::string(leftoversPartLabel) : part.label,
                             partRun.itemsRemoved - deleted.items - launchers.items,
                             partRun.bytesFreed - deleted.bytes - launchers.bytes, part.forGood,
                             part.fromTrash, false, false, 0, part.toTrash});
            if (deleted.items > 0 || deleted.bytes > 0)
                lines.push_back({part.label + " (system items)", deleted.items, deleted.bytes, true, false,
                                 false, false, deleted.inPart});
            if (launchers.items > 0)
                lines.push_back(launchers);
            if (part.apps && part.apps->shared.items > 0)
                lines.push_back(part.apps->shared);
        }
    }

    std::vector<RunPart> breakdown;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(breakdown),
                 [](const RunPart& line) { return line.items > 0 || line.inPart > 0; });
    if (run && !failure)
        run->setBreakdown(breakdown);
    umbrella.finishedAt = Clock::now();
    umbrella.updatedAt = *umbrella.finishedAt;

    // The umbrella is recorded even after a stop: the stop cannot reach this write.
    std::optional<std::string> storeError;
    std::optional<std::string> logPath;
    std::vector<LeftItem> leftItems;
    std::vector<TaskOutcome> taskOutcomes;
    // The log file's path, what each item the run left says about itself, and what each task it
    // ran said it did (for the done view).
    struct Stored {
        std::optional<std::string> logPath;
        std::vector<LeftItem> left;
        std::vector<TaskOutcome> tasks;
        // What the run removed, or emptied and kept: the other modules' results may still list it.
        std::set<std::string> touched;
        // Items whose rows wait in their part's journal for room on the disk.
        int64_t recordsWaiting = 0;
        // Why the log file is not written.
        std::optional<LogUnwritten> logUnwritten;
    };
    auto umbrellaWrite = onWorkerForView({}, [db, umbrella, logFolder](std::stop_token) -> Stored {
        const auto ids = partIds(umbrella);
        // A part whose rows still wait in its journal met a disk that another program keeps full,
        // where each page written waits for the disk to look for room: putting every row of a long
        // run under the umbrella there took minutes. Its rows stay under the parts meanwhile and
        // are put under it alongside, once the rest is stored, before its log file is written.
        const bool moveNow = MergedRunLog::rowsWaiting(*db, umbrella, ids) == 0;
        // A run's own record: on a full disk the loan gives way for it, as for the parts' rows.
        if (moveNow) {
            db->writeUsingReserve([&](Connection& connection) {
                connection.insert(umbrella);
                MergedRunLog::moveRows(connection, umbrella.id, ids);
            });
        } else {
            // Behind a part's batch that such a disk takes for many seconds: the done view does not
            // wait for it. The database closes only once it is stored, and where the disk refuses
            // it, it is stored alongside with the rows (storeWaitingRecords).
            db->leaveGoing(std::async(std::launch::async, [db = db.get(), umbrella] {
                try {
                    db->writeUsingReserve([&](Connection& connection) { connection.insert(umbrella); });
                } catch (const std::exception&) {
                }
            }));
        }
        std::vector<std::string> holding{umbrella.id};
        if (!moveNow)
            holding.insert(holding.end(), ids.begin(), ids.end());
        Stored stored;
        try {
            db->read([&](Connection& connection) {
                for (const auto& id : holding) {
                    for (auto& row :
                         connection.fetchAll<CleanupLog>("WHERE run_id = ? AND ok = 0 ORDER BY rowid", id))
                        stored.left.push_back(
                            {std::move(row.path), std::move(row.action), std::move(row.error).value_or("")});
                    // A task's log row holds no message when it succeeded; its own row keeps the last one.
                    auto rows = connection.prepare(
                        "SELECT t.key, t.last_result FROM cleanup_log l JOIN maintenance_task t "
                        "ON l.path = ? || t.key WHERE l.run_id = ? AND l.action = ? ORDER BY l.rowid");
                    rows->bind(1, std::string(PerformanceScanner::taskScheme));
                    rows->bind(2, id);
                    rows->bind(3, std::string(CleanupLog::ran));
                    while (rows->executeStep()) {
                        std::string result =
                            rows->getColumn(1).isNull() ? "" : rows->getColumn(1).getString();
                        constexpr std::string_view ok = "ok: ";
                        if (result.starts_with(ok))
                            stored.tasks.push_back(
                                {PerformanceScanner::taskTitle(rows->getColumn(0).getString()),
                                 result.substr(ok.size())});
                    }
                    auto touched = connection.column<std::string>(
                        "SELECT DISTINCT path FROM cleanup_log WHERE run_id = ? AND (ok = 1 OR bytes > 0)",
                        id);
                    stored.touched.insert(touched.begin(), touched.end());
                }
            });
        } catch (...) {
        }
        if (!moveNow) {
            // Until they are under it, at least one row waits: the log file is written after.
            stored.recordsWaiting = std::max<int64_t>(1, MergedRunLog::rowsWaiting(*db, umbrella, ids));
            return stored;
        }
        // No part's journal waited, and none comes after its part ended: nothing waits.
        try {
            stored.logPath = MergedRunLog::write(*db, umbrella.id, {}, logFolder).string();
        } catch (const std::exception& error) {
            // Said in the done view; one the disk had no room for is written once it has.
            stored.logUnwritten = LogUnwritten{MergedRunLog::noRoom(error), error.what()};
        }
        return stored;
    });
    auto stored = co_await umbrellaWrite;
    std::set<std::string> touched;
    int64_t recordsWaitingNow = 0;
    std::optional<LogUnwritten> logUnwritten;
    // The parts' ids, which the umbrella's log path holds until its file is written.
    const CleanupRun umbrellaWithParts = umbrella;
    if (stored.failed()) {
        storeError = errorText(stored.error());
    } else {
        auto got = stored.get();
        recordsWaitingNow = got.recordsWaiting;
        logUnwritten = std::move(got.logUnwritten);
        logPath = std::move(got.logPath);
        leftItems = std::move(got.left);
        taskOutcomes = std::move(got.tasks);
        touched = std::move(got.touched);
    }
    // The other modules' results are set right before this one shows anything, after a failure
    // too: what a part removed before it failed is gone all the same.
    if (store && !storeError) {
        auto refreshing = refreshOthersTask(store, run, std::move(touched));
        co_await refreshing;
    }
    if (!run)
        co_return;
    if (storeError) {
        run->setError(failure ? failure : storeError);
        run->setPhase(ModuleRun::Phase::results);
        co_return;
    }
    umbrella.logPath = logPath;
    run->setLeftItems(std::move(leftItems));
    run->setRecordsWaiting(recordsWaitingNow);
    run->setLogUnwritten(logUnwritten);
    if ((recordsWaitingNow > 0 || (logUnwritten && logUnwritten->forRoom)) && store)
        store->storeWaitingRecords(run, umbrellaWithParts);
    run->setTaskOutcomes(std::move(taskOutcomes));
    if (!failure)
        run->setLastRun(umbrella);

    // After a failure too: what a part removed before it failed has left the results.
    std::shared_ptr<const SessionSnapshot> snapshot;
    std::optional<std::string> loadError;
    auto snapshotLoad = onWorkerForView({}, [db, id = session.id](std::stop_token) {
        auto found = SessionSnapshot::load(*db, id);
        return found ? std::make_shared<const SessionSnapshot>(std::move(*found)) : nullptr;
    });
    auto loaded = co_await snapshotLoad;
    if (loaded.failed())
        loadError = errorText(loaded.error());
    else
        snapshot = loaded.get();
    if (!run)
        co_return;
    if (failure || loadError) {
        if (!loadError)
            run->setSnapshot(std::move(snapshot));
        run->setError(failure ? failure : loadError);
        run->setPhase(ModuleRun::Phase::results);
        co_return;
    }
    run->setSnapshot(std::move(snapshot));
    run->setPhase(ModuleRun::Phase::done);
}

Task AppStore::refreshOthersTask(QPointer<AppStore> store, QPointer<ModuleRun> after,
                                 std::set<std::string> touched) {
    if (!store || !store->db_)
        co_return;
    // What this run removed may still be listed by the other modules' results (an Omnisweep run
    // and Cleanup share items). Results being made or used by a run of their own are left to it.
    std::vector<AppModule> modules;
    for (const auto& [module, other] : store->runs_) {
        if (!other || other == after.data() || !other->session() || !other->snapshot())
            continue;
        const auto phase = other->phase();
        if (phase == ModuleRun::Phase::scanning || phase == ModuleRun::Phase::running)
            continue;
        modules.push_back(module);
    }
    for (auto module : modules) {
        if (!store || !store->db_)
            co_return;
        QPointer<ModuleRun> other = store->run(module);
        if (!other || !other->session())
            continue;
        auto dropping = onWorker({}, [db = store->db_, id = other->session()->id, touched](std::stop_token) {
            return StaleFindings::drop(*db, id, touched);
        });
        auto dropped = co_await dropping;
        if (!store || dropped.failed() || dropped.get() == 0)
            continue;
        auto reloading = reloadTask(store, module);
        co_await reloading;
    }
}

// ---- maintenance-task sets ----------------------------------------------------------------------

namespace {

std::string taskKey(const Finding& finding) {
    const auto prefix = PerformanceScanner::taskScheme.size();
    return finding.path.size() > prefix ? finding.path.substr(prefix) : std::string();
}

} // namespace

void AppStore::runCocktail() {
    spawn(cocktailTask(this));
}

Task AppStore::cocktailTask(QPointer<AppStore> store) {
    if (!store || !store->db_)
        co_return;
    auto db = store->db_;
    auto* performance = store->run(AppModule::performance);
    if (!performance->session())
        co_return;
    auto markedRead = onWorker({}, [db](std::stop_token) {
        return db->read([](Connection& connection) {
            return connection.column<std::string>("SELECT key FROM maintenance_task WHERE in_cocktail = 1");
        });
    });
    auto read = co_await markedRead;
    // A failed read counts as no marked task.
    std::vector<std::string> marked = read.failed() ? std::vector<std::string>() : read.get();
    if (!store)
        co_return;
    std::vector<std::string> ids;
    if (auto snapshot = store->run(AppModule::performance)->snapshot())
        for (const auto& finding : snapshot->findings)
            if (finding.category == FindingCategory::maintenanceTask && !finding.locked &&
                std::find(marked.begin(), marked.end(), taskKey(finding)) != marked.end())
                ids.push_back(finding.id);
    // A failed selection is dropped: the results are reloaded and what is selected runs.
    auto selectJob = onWorker({}, [db, ids](std::stop_token) { SelectionService::set(*db, ids, true); });
    co_await selectJob;
    auto reloading = reloadTask(store, AppModule::performance);
    co_await reloading;
    if (store && !ids.empty())
        store->clean(AppModule::performance, {FindingCategory::maintenanceTask});
}

int AppStore::cocktailAvailable() {
    auto snapshot = run(AppModule::performance)->snapshot();
    if (!snapshot)
        return 0;
    return static_cast<int>(
        std::count_if(snapshot->findings.begin(), snapshot->findings.end(), [](const Finding& f) {
            return f.category == FindingCategory::maintenanceTask && !f.locked &&
                   std::find(cocktailKeys.begin(), cocktailKeys.end(), taskKey(f)) != cocktailKeys.end();
        }));
}

// ---- records waiting for room -------------------------------------------------------------------

void AppStore::storeWaitingRecords(QPointer<ModuleRun> run, CleanupRun umbrella) {
    QTimer::singleShot(waitingRecordsRetry, this, [store = QPointer<AppStore>(this), run, umbrella] {
        if (store)
            spawn(storeWaitingTask(store, run, umbrella));
    });
}

Task AppStore::storeWaitingTask(QPointer<AppStore> store, QPointer<ModuleRun> run, CleanupRun umbrella) {
    if (!store || !store->db_)
        co_return;
    // A run under way keeps its own journal and rows; what waits is stored after it.
    const bool busy = std::any_of(store->runs_.begin(), store->runs_.end(), [](const auto& entry) {
        return entry.second && entry.second->phase() == ModuleRun::Phase::running;
    });
    if (busy) {
        store->storeWaitingRecords(run, std::move(umbrella));
        co_return;
    }
    // What still waits once the rows that could be were stored: rows, or room for the log file.
    struct Waiting {
        int64_t rows = 0;
        std::optional<std::string> logPath;
        std::optional<LogUnwritten> log;
    };
    const auto parts = partIds(umbrella);
    auto storing = onWorker(
        {},
        [db = store->db_, recover = store->environment_.recoverRuns,
         logFolder = store->environment_.logFolder, umbrella, parts](std::stop_token stop) -> Waiting {
            try {
                // Bounded as a start's is: what is left is stored at the next try, and Quit does
                // not wait for it.
                recover ? recover(*db, logFolder, stop)
                        : RunRecovery::afterCrash(*db, logFolder, stop,
                                                  std::chrono::steady_clock::now() + waitingRecordsRetry);
            } catch (const std::exception&) {
            }
            // The rows stored now belong to the run the user saw, as those stored before did: its own
            // row first, where the disk refused it at the run's end.
            Waiting waiting;
            try {
                const bool stored = db->read([&](Connection& connection) {
                    return connection.fetchOne<CleanupRun>(umbrella.id).has_value();
                });
                // Asked again in the write: the run's end may have stored it meanwhile.
                if (!stored)
                    db->writeUsingReserve([&](Connection& connection) {
                        if (!connection.fetchOne<CleanupRun>(umbrella.id))
                            connection.insert(umbrella);
                    });
            } catch (const std::exception&) {
                waiting.rows = 1;
                return waiting;
            }
            waiting.rows = MergedRunLog::rowsWaiting(*db, umbrella, parts);
            if (waiting.rows > 0)
                return waiting;
            try {
                waiting.logPath = MergedRunLog::write(*db, umbrella.id, parts, logFolder).string();
            } catch (const std::exception& error) {
                waiting.log = LogUnwritten{MergedRunLog::noRoom(error), error.what()};
            }
            return waiting;
        });
    auto stored = co_await storing;
    if (!store)
        co_return;
    const Waiting left = stored.failed() ? Waiting{1, std::nullopt, std::nullopt} : stored.get();
    if (run) {
        run->setRecordsWaiting(left.rows);
        // The view may show a later run by now, whose log is its own.
        if (left.rows == 0 && run->lastRun() && run->lastRun()->id == umbrella.id) {
            run->setLogUnwritten(left.log);
            if (left.logPath) {
                auto shown = *run->lastRun();
                shown.logPath = left.logPath;
                run->setLastRun(std::move(shown));
            }
        }
    }
    if (left.rows > 0 || (left.log && left.log->forRoom))
        store->storeWaitingRecords(run, std::move(umbrella));
}

// The log files of earlier runs that found no room (the program ended before the disk had it):
// written alongside, as soon as there is.
void AppStore::storeWaitingLogs() {
    spawn(storeWaitingLogsTask(this));
}

void AppStore::setRightAlongside() {
    QTimer::singleShot(0, this, [store = QPointer<AppStore>(this)] {
        if (store)
            spawn(setRightAlongsideTask(store));
    });
}

Task AppStore::setRightAlongsideTask(QPointer<AppStore> store) {
    if (!store || !store->db_)
        co_return;
    auto setting =
        onWorker({}, [db = store->db_, logFolder = store->environment_.logFolder](std::stop_token stop) {
            const auto result = RunRecovery::afterCrash(
                *db, logFolder, stop, std::chrono::steady_clock::now() + waitingRecordsRetry);
            // Tried again while its time ran out or the disk had no room for it.
            return result.unfinished || std::find(result.failures.begin(), result.failures.end(),
                                                  DiskReserve::fullText) != result.failures.end();
        });
    auto set = co_await setting;
    if (!store || set.failed() || !set.get())
        co_return;
    QTimer::singleShot(waitingRecordsRetry, store.data(), [store] {
        if (store)
            store->setRightAlongside();
    });
}

Task AppStore::storeWaitingLogsTask(QPointer<AppStore> store) {
    if (!store || !store->db_ || !store->db_->fileFolder())
        co_return;
    auto writing = onWorker({}, [db = store->db_, logFolder = store->environment_.logFolder](
                                    std::stop_token) { return MergedRunLog::writeWaiting(*db, logFolder); });
    auto written = co_await writing;
    if (!store || written.failed() || written.get() == 0)
        co_return;
    QTimer::singleShot(waitingRecordsRetry, store.data(), [store] {
        if (store)
            store->storeWaitingLogs();
    });
}

} // namespace kestrova::app
