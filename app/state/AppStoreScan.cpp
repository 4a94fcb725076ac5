// The scan flow: a scan task per accepted scan, the Omnisweep sequence, stopping, starting over,
// reloading results, and the disk-map level shown.
#include "state/AppStore.h"

// GCC 12 warns of null dereferences in the frames it generates for coroutines, not in this code.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "Error.h"
#include "database/AppDatabase.h"
#include "files/SafetyRules.h"
#include "state/ModuleSpec.h"

namespace kestrova::app {
namespace {

// A disk with no room for what the scan found is said as it is, as at start: the user can do
// something about that.
std::string describe(const std::exception_ptr& error, bool& cancelled, const AppDatabase& db) {
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        cancelled = true;
    } catch (const AppDatabase::DiskFull&) {
        return DiskReserve::fullScanText;
    } catch (const std::exception& e) {
        if (db.isDiskFull(e))
            return DiskReserve::fullScanText;
        return e.what();
    } catch (...) {
    }
    return "Unknown error";
}

// A step of a scan that the disk refuses for room is done again with the scans held in memory,
// where it takes none of the user's room (AppDatabase::holdScansInMemory); `again` first drops
// what the refused step had stored, all of it at once and without the foreign-key checks: no row
// it leaves names one that went, and each of the disk map's rows, whose parent index a scan
// leaves out until the map is shown, would have the whole table read for its children (11 s for a
// home of 30,000 files, hours for a million).
template <class Step>
auto inMemoryWhereRefused(std::shared_ptr<AppDatabase> db, Step step,
                          std::function<void(Connection&)> again = {}) {
    return [db, step = std::move(step), again = std::move(again)](std::stop_token token) {
        try {
            return step(token);
        } catch (const std::exception& error) {
            if (db->scansInMemory() || !db->fileFolder() || !db->isDiskFull(error))
                throw;
        }
        db->holdScansInMemory();
        if (again)
            db->writeWithoutForeignKeyChecks(token, again);
        return step(token);
    };
}

} // namespace

void AppStore::scan(AppModule module) {
    if (!db_)
        return;
    auto* moduleRun = run(module);
    const auto phase = moduleRun->phase();
    if (phase != ModuleRun::Phase::idle && phase != ModuleRun::Phase::results &&
        phase != ModuleRun::Phase::done)
        return;
    if (auto task = scanTasks_.find(module); task != scanTasks_.end())
        task->second.cancel();

    moduleRun->setPhase(ModuleRun::Phase::scanning);
    moduleRun->setProgressMessage(startingText);
    moduleRun->setProgressBytes(0);
    moduleRun->setSnapshot(nullptr);
    moduleRun->setLastRun(std::nullopt);
    moduleRun->setError(std::nullopt);
    moduleRun->setModuleProgress({});

    Module core = Module::cleanup;
    std::optional<std::string> location;
    if (module == AppModule::omnisweep) {
        core = Module::omnisweep;
    } else if (module == AppModule::orbiscope) {
        core = Module::orbiscope;
        location = orbiscopeLocation_.toLocalFile().toStdString();
    } else if (const auto* spec = ModuleSpec::spec(module)) {
        core = spec->core;
        if (module == AppModule::heapwise)
            location = clutterLocation_.toLocalFile().toStdString();
    }
    // Linux keeps no folder from a scan behind a permission: every scan reads with full access.
    ScanSession session(core, location, true);
    moduleRun->setSession(session);

    const int64_t generation = ++scanGeneration_[module];
    TaskHandle handle;
    spawn(scanTask(this, db_, session, module, moduleRun, generation, handle.source->get_token()));
    scanTasks_[module] = handle;
}

Task AppStore::scanTask(QPointer<AppStore> store, std::shared_ptr<AppDatabase> db, ScanSession session,
                        AppModule module, QPointer<ModuleRun> run, int64_t generation, std::stop_token stop) {
    RunLease lease(run);
    auto isCurrent = [&] { return store && store->scanGeneration_[module] == generation; };
    // Every step hands on its failure instead of throwing: the first one ends the scan.
    // On a nearly full disk what the scan finds stays in memory from the start.
    auto insertJob = onWorker(stop, [db, session](std::stop_token token) {
        db->holdScansInMemoryWhereFull();
        inMemoryWhereRefused(db, [db, session](std::stop_token step) {
            db->write(step, [&](Connection& connection) { connection.insert(session); });
        })(token);
    });
    auto inserted = co_await insertJob;
    std::exception_ptr failure = inserted.error();
    if (!failure && module == AppModule::orbiscope) {
        if (!store) {
            failure = std::make_exception_ptr(Cancelled());
        } else {
            auto factory = store->environment_.orbiscopeScanner;
            const std::string root = store->orbiscopeLocation_.toLocalFile().toStdString();
            auto throttle = run ? run->throttle() : nullptr;
            auto diskMapJob = onWorker(
                stop, inMemoryWhereRefused(db, [db, session, factory, root, throttle, run](std::stop_token token) {
                    return factory(db)->scan(
                        token, session, root, [throttle, run](int64_t count, const std::string& path) {
                            throttle->post([run, count, path] {
                                if (run) {
                                    run->setProgressMessage(path);
                                    run->setProgressBytes(count);
                                }
                            });
                        });
                }, [id = session.id](Connection& connection) {
                    connection.execute("DELETE FROM space_node WHERE session_id = ?", id);
                }));
            auto scanned = co_await diskMapJob;
            if (scanned.failed())
                failure = scanned.error();
            else if (run)
                run->setSpaceTotal(scanned.get());
        }
    } else if (!failure) {
        std::vector<AppModule> modules;
        if (module == AppModule::omnisweep)
            modules.assign(omnisweepSequence.begin(), omnisweepSequence.end());
        else
            modules.push_back(module);
        for (auto step : modules) {
            if (run)
                run->setModuleProgress(step, scanningText);
            // The store's choices are read at this module's turn, not when the scan started.
            if (!store) {
                failure = std::make_exception_ptr(Cancelled());
                break;
            }
            auto scannerStep = onWorker(stop, inMemoryWhereRefused(db, store->scannerJob(step, session, db, run)));
            auto scanned = co_await scannerStep;
            if (scanned.failed()) {
                failure = scanned.error();
                break;
            }
            if (run)
                run->setModuleProgress(step, doneText);
        }
    }
    if (store && db->scansInMemory())
        store->storeHeldWhenRoom();
    ScanSession done = session;
    if (!failure) {
        done.status = ScanSession::Status::done;
        done.finishedAt = Clock::now();
        done.updatedAt = *done.finishedAt;
        auto doneWrite = onWorker(stop, [db, done](std::stop_token token) {
            db->write(token, [&](Connection& connection) { connection.update(done); });
        });
        auto written = co_await doneWrite;
        failure = written.error();
    }
    if (!failure) {
        if (!isCurrent())
            co_return;
        if (run)
            run->setSession(done);
        if (module == AppModule::orbiscope) {
            if (run)
                run->setPhase(ModuleRun::Phase::results);
            auto topLevel = loadSpaceTask(store, std::nullopt);
            co_await topLevel;
            // The scan left the level index out so the map could be shown sooner.
            spawn(levelIndexTask(db));
            co_return;
        }
        auto snapshotLoad = onWorker(stop, [db, id = session.id](std::stop_token) {
            auto snapshot = SessionSnapshot::load(*db, id);
            return snapshot ? std::make_shared<const SessionSnapshot>(std::move(*snapshot)) : nullptr;
        });
        auto loaded = co_await snapshotLoad;
        if (!loaded.failed()) {
            if (run)
                run->setSnapshot(loaded.get());
            if (module == AppModule::omnisweep && store)
                store->setLastOmnisweepAt(std::chrono::system_clock::now());
            if (run)
                run->setPhase(ModuleRun::Phase::results);
            co_return;
        }
        failure = loaded.error();
    }

    bool cancelled = stop.stop_requested();
    std::string message = describe(failure, cancelled, *db);
    ScanSession ended = session;
    ended.status = cancelled ? ScanSession::Status::cancelled : ScanSession::Status::failed;
    ended.error = cancelled ? std::nullopt : std::optional<std::string>(message);
    ended.finishedAt = Clock::now();
    ended.updatedAt = *ended.finishedAt;
    // Its own job: the scan's stop does not reach the write of how the scan ended.
    spawn(writeSessionTask(db, ended));
    if (module == AppModule::orbiscope)
        spawn(levelIndexTask(db));
    if (!isCurrent())
        co_return;
    if (run) {
        if (!cancelled)
            run->setError(message);
        run->setPhase(ModuleRun::Phase::idle);
    }
}

Task AppStore::writeSessionTask(std::shared_ptr<AppDatabase> db, ScanSession session) {
    // A row that cannot be written keeps what it had; nobody waits for this write.
    auto sessionWrite = onWorker({}, [db, session](std::stop_token) {
        db->writeEvenIfCancelled([&](Connection& connection) { connection.update(session); });
    });
    co_await sessionWrite;
}

Task AppStore::levelIndexTask(std::shared_ptr<AppDatabase> db) {
    // Until it is built the map's levels are still read, only by a pass over the stored rows.
    auto indexJob = onWorker({}, [db](std::stop_token) {
        try {
            OrbiscopeScanner::completeLevelIndex(*db);
        } catch (const std::exception&) {
        }
    });
    co_await indexJob;
}

std::function<void(std::stop_token)> AppStore::scannerJob(AppModule module, const ScanSession& session,
                                                          std::shared_ptr<AppDatabase> db,
                                                          QPointer<ModuleRun> run) {
    auto throttle = run ? run->throttle() : nullptr;
    // Both kinds of progress only post to the run's throttle; the run changes on the main thread.
    ScanProgress eventProgress = [throttle, run](const ScanProgressEvent& event) {
        if (throttle)
            throttle->post([run, message = event.message, bytes = event.bytesSoFar] {
                if (run) {
                    run->setProgressMessage(message);
                    run->setProgressBytes(bytes);
                }
            });
    };
    std::function<void(const std::string&)> textProgress = [throttle, run](const std::string& message) {
        if (throttle)
            throttle->post([run, message] {
                if (run)
                    run->setProgressMessage(message);
            });
    };
    const HelperAccess helper = helperAccess();
    const auto excluded = excludedCategories_;
    const std::string home = scanHome_;

    switch (module) {
    case AppModule::cleanup: {
        auto factory = environment_.cleanupScanner;
        return [=](std::stop_token stop) {
            const auto& roots = SafetyRules::JunkRoot::allCases;
            factory(db)->scan(stop, session, roots, helper, home, std::nullopt, excluded, eventProgress);
        };
    }
    case AppModule::protection: {
        if (excluded.contains(FindingCategory::malware))
            return [](std::stop_token) {};
        auto factory = environment_.malwareScanner;
        const bool userOnly = scanHomeOverridden_;
        return [=](std::stop_token stop) {
            factory(db)->scan(stop, session, home, MalwareScanner::roots(home, userOnly), helper,
                              textProgress);
        };
    }
    case AppModule::performance: {
        auto factory = environment_.performanceScanner;
        return
            [=](std::stop_token stop) { factory(db)->scan(stop, session, helper, excluded, textProgress); };
    }
    case AppModule::applications: {
        auto factory = environment_.applicationsScanner;
        return [=](std::stop_token stop) { factory(db)->scan(stop, session, excluded, textProgress); };
    }
    case AppModule::heapwise: {
        auto factory = environment_.clutterScanner;
        std::set<ClutterScanner::Kind> kinds{ClutterScanner::Kind::largeOld, ClutterScanner::Kind::downloads,
                                             ClutterScanner::Kind::duplicates};
        if (excluded.contains(FindingCategory::largeOld))
            kinds.erase(ClutterScanner::Kind::largeOld);
        if (excluded.contains(FindingCategory::download))
            kinds.erase(ClutterScanner::Kind::downloads);
        if (excluded.contains(FindingCategory::duplicate))
            kinds.erase(ClutterScanner::Kind::duplicates);
        const std::string location = clutterLocation_.toLocalFile().toStdString();
        return
            [=](std::stop_token stop) { factory(db)->scan(stop, session, location, kinds, eventProgress); };
    }
    default:
        return [](std::stop_token) {};
    }
}

void AppStore::cancelScan(AppModule module) {
    if (auto task = scanTasks_.find(module); task != scanTasks_.end())
        task->second.cancel();
    run(module)->setPhase(ModuleRun::Phase::idle);
}

void AppStore::startOver(AppModule module) {
    if (auto task = scanTasks_.find(module); task != scanTasks_.end())
        task->second.cancel();
    if (auto task = cleanTasks_.find(module); task != cleanTasks_.end())
        task->second.cancel();
    auto* old = run(module);
    if (old->session() && db_) {
        ScanSession stale = *old->session();
        stale.status = ScanSession::Status::stale;
        spawn(writeSessionTask(db_, stale));
    }
    runs_[module] = new ModuleRun(this);
    emit runsChanged();
    retire(old);
}

void AppStore::reload(AppModule module) {
    spawn(reloadTask(this, module));
}

Task AppStore::reloadTask(QPointer<AppStore> store, AppModule module) {
    if (!store || !store->db_)
        co_return;
    QPointer<ModuleRun> run = store->run(module);
    if (!run->session())
        co_return;
    RunLease lease(run);
    // The rows a tick changed are redrawn from this read: the window waits for it.
    auto snapshotLoad = onWorkerForView({}, [db = store->db_, id = run->session()->id](std::stop_token) {
        auto snapshot = SessionSnapshot::load(*db, id);
        return snapshot ? std::make_shared<const SessionSnapshot>(std::move(*snapshot)) : nullptr;
    });
    auto loaded = co_await snapshotLoad;
    std::shared_ptr<const SessionSnapshot> snapshot = loaded.failed() ? nullptr : loaded.get();
    if (run)
        run->setSnapshot(std::move(snapshot));
}

void AppStore::loadSpace(std::optional<int64_t> parentId) {
    spawn(loadSpaceTask(this, parentId));
}

Task AppStore::loadSpaceTask(QPointer<AppStore> store, std::optional<int64_t> parentId) {
    if (!store || !store->db_)
        co_return;
    auto db = store->db_;
    auto* orbiscope = store->run(AppModule::orbiscope);
    if (!orbiscope->session() || orbiscope->phase() == ModuleRun::Phase::scanning)
        co_return;
    const std::string sessionId = orbiscope->session()->id;
    auto children = [db, sessionId](std::optional<int64_t> parent) {
        return onWorkerForView({}, [db, sessionId, parent](std::stop_token) {
            try {
                return OrbiscopeScanner::children(*db, sessionId, parent);
            } catch (...) {
                return std::vector<SpaceNode>();
            }
        });
    };
    if (!parentId) {
        auto topsQuery = children(std::nullopt);
        auto tops = (co_await topsQuery).get();
        if (!store)
            co_return;
        if (tops.size() == 1 && tops.front().isDir && tops.front().id) {
            const SpaceNode top = tops.front();
            store->setSpaceParent(top);
            store->setSpaceTrail({top});
            auto insideQuery = children(top.id);
            auto inside = (co_await insideQuery).get();
            if (store)
                store->setSpaceChildren(std::move(inside));
        } else {
            store->setSpaceParent(std::nullopt);
            store->setSpaceTrail({});
            store->setSpaceChildren(std::move(tops));
        }
        co_return;
    }
    auto childrenQuery = children(parentId);
    auto inside = (co_await childrenQuery).get();
    if (!store)
        co_return;
    store->setSpaceChildren(std::move(inside));
    auto trailQuery = onWorkerForView({}, [db, id = *parentId](std::stop_token) {
        try {
            return OrbiscopeScanner::path(*db, id);
        } catch (...) {
            return std::vector<SpaceNode>();
        }
    });
    auto trailed = co_await trailQuery;
    if (!store)
        co_return;
    auto trail = trailed.get();
    std::optional<SpaceNode> parent = trail.empty() ? std::nullopt : std::optional<SpaceNode>(trail.back());
    store->setSpaceTrail(std::move(trail));
    store->setSpaceParent(std::move(parent));
}

} // namespace kestrova::app
