// The selection operations: each changes what is ticked through one selection service on a worker,
// then reloads the module's results; and the categories future scans skip.
#include "state/AppStore.h"

// GCC 12 warns of null dereferences in the frames it generates for coroutines, not in this code.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "cleanup/SelectionService.h"
#include "clutter/ClutterSelection.h"
#include "state/JobPool.h"
#include "state/KeptByIgnoreList.h"
#include "state/UserDefaults.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace kestrova::app {
namespace {

// A category missing from this list goes to SelectionService::smart in smartSelect, so a new
// clutter kind has to be added here to reach ClutterSelection.
bool isClutterCategory(FindingCategory category) {
    return category == FindingCategory::largeOld || category == FindingCategory::duplicate ||
           category == FindingCategory::similar || category == FindingCategory::download;
}

// The QML-facing forms below do nothing when this comes back empty, so an unknown name from QML is
// no error.
std::optional<design::AppModule> moduleNamed(const QString& name) {
    return design::AppModules::fromRawValue(name.toStdString());
}

std::optional<FindingCategory> categoryNamed(const QString& name) {
    return fromRawValue<FindingCategory>(name.toStdString());
}

} // namespace

// The parameters are taken by value because the body first runs on a later turn of the event loop,
// when the caller's arguments are gone. With needsSession, a module without a session ends the
// task before `change` runs; without it, `change` still runs but gets an empty session id, and no
// results are reloaded.
Task AppStore::selectionTask(QPointer<AppStore> store, AppModule module, bool needsSession,
                             std::function<void(AppDatabase&, const std::string& sessionId)> change) {
    if (!store || !store->db_)
        co_return;
    // What the job needs is copied out of the store here. After the suspension the task touches
    // only the run, so the store may go away meanwhile.
    auto db = store->db_;
    auto queue = store->selectionQueue_;
    QPointer<ModuleRun> run = store->run(module);
    std::string sessionId;
    if (const auto& session = run->session())
        sessionId = session->id;
    else if (needsSession)
        co_return;
    RunLease lease(run);
    // The change and the read that shows it are one job of the database's selection queue: two
    // clicks in a row land in the order they were made, and their results are shown in that order.
    // A failed change is shown on the module's run; the read shows whatever the database holds.
    struct Outcome {
        std::shared_ptr<const SessionSnapshot> snapshot;
        std::optional<std::string> failure;
    };
    auto changeJob = onQueue(*queue, {}, [db, sessionId, change](std::stop_token) {
        Outcome outcome;
        // Caught here rather than left to the awaitable: an exception leaving the job would skip
        // the read below, and the screen would not show what the database holds after a failed
        // change.
        try {
            change(*db, sessionId);
        } catch (const std::exception& error) {
            outcome.failure = error.what();
        } catch (...) {
            outcome.failure = "Unknown error";
        }
        // If load gives nothing, the snapshot stays null and the run's results are cleared with
        // it. An exception from load leaves the job and arrives as loaded.failed().
        if (!sessionId.empty())
            if (auto snapshot = SessionSnapshot::load(*db, sessionId))
                outcome.snapshot = std::make_shared<const SessionSnapshot>(std::move(*snapshot));
        return outcome;
    });
    auto loaded = co_await changeJob;
    // The run can be deleted while the job is on its worker; the QPointer is then null and there
    // is nothing to show.
    if (!run)
        co_return;
    // The change's own exceptions were caught inside the job, so a failure here comes from the
    // read. The change may already be stored, so the old results are dropped instead of being left
    // on screen out of date.
    if (loaded.failed()) {
        if (!sessionId.empty())
            run->setSnapshot(nullptr);
        co_return;
    }
    // Must come after the failed() check, since get() rethrows the job's exception. It also moves
    // the value out, so it is called once.
    auto outcome = loaded.get();
    if (!sessionId.empty())
        run->setSnapshot(outcome.snapshot);
    if (outcome.failure)
        run->setError(selectionFailedLead + *outcome.failure);
}

void AppStore::toggle(AppModule module, const Finding& finding) {
    // The opposite of what the caller last saw, not of what is stored now.
    const std::vector<std::string> ids{finding.id};
    // Two clicks on a finding shown unticked, both before the reload, each store true: it ends
    // ticked, not back where it began.
    const bool selected = !finding.selected;
    // The lambda keeps its own copies, as `finding` is a reference that may not outlive this call.
    // No session is needed because the finding's id names the row.
    spawn(selectionTask(this, module, false, [ids, selected](AppDatabase& db, const std::string&) {
        SelectionService::set(db, ids, selected);
    }));
}

// The guard stops ticking only: setAll with FindingCategory::app and false still goes through and
// clears the whole category.
void AppStore::setAll(AppModule module, FindingCategory category, bool selected) {
    // Installed applications are ticked one by one, never a whole category at once.
    if (selected && category == FindingCategory::app)
        return;
    spawn(
        selectionTask(this, module, true, [category, selected](AppDatabase& db, const std::string& session) {
            SelectionService::setAll(db, session, category, selected);
        }));
}

// For a clutter category this does the same as clutterSelect with Rule::smartly.
void AppStore::smartSelect(AppModule module, FindingCategory category) {
    spawn(selectionTask(this, module, true, [category](AppDatabase& db, const std::string& session) {
        if (isClutterCategory(category))
            ClutterSelection::select(db, session, category, ClutterSelection::Rule::smartly);
        else
            SelectionService::smart(db, session, category);
    }));
}

void AppStore::clutterSelect(AppModule module, FindingCategory category, ClutterSelection::Rule rule) {
    spawn(selectionTask(this, module, true, [category, rule](AppDatabase& db, const std::string& session) {
        ClutterSelection::select(db, session, category, rule);
    }));
}

void AppStore::ignore(AppModule module, const Finding& finding) {
    spawn(ignoreTask(this, module, finding));
}

// Awaits the change before rereading the list. Started side by side, the read could finish before
// the new rule was stored and miss it. The list is reread even when the change failed.
Task AppStore::ignoreTask(QPointer<AppStore> store, AppModule module, Finding finding) {
    auto change = selectionTask(store, module, false, [finding](AppDatabase& db, const std::string&) {
        SelectionService::ignore(db, finding);
    });
    co_await change;
    if (store)
        store->reloadIgnoreList();
}

void AppStore::reloadIgnoreList() {
    // Reads run on the pool in no fixed order, so each takes a number and only the latest may
    // publish. With reads 4 and 5 under way, 4 finds the counter at 5 and is dropped, even if it
    // ends last. Counting before the database check also makes running reads outdated once the
    // database is gone.
    const uint64_t read = ++ignoreListReads_;
    if (!db_) {
        keptByIgnoreList_ = nullptr;
        emit ignoreListChanged();
        return;
    }
    // The worker only carries this pointer along; it is looked into in the posted call, on the
    // main thread, where the store's lifetime can be checked without a race.
    QPointer<AppStore> self(this);
    JobPool::shared().start({}, [self, read, db = db_](std::stop_token) {
        std::shared_ptr<const KeptByIgnoreList> list;
        try {
            list = std::make_shared<const KeptByIgnoreList>(KeptByIgnoreList::load(*db));
        } catch (const std::exception&) {
            // Unread, the questions count only what the results show; the run still keeps what
            // the list holds.
        }
        // Posted after a failed read too, with a null list, so an earlier list does not stay in
        // use.
        JobPool::shared().post([self, read, list] {
            AppStore* store = self.data();
            if (store == nullptr || store->ignoreListReads_ != read)
                return;
            store->keptByIgnoreList_ = list;
            emit store->ignoreListChanged();
        });
    });
}

// Unticking keeps FindingCategory::app in the list. Ticking a tile that holds nothing else leaves
// the list empty, and no task is started.
void AppStore::setModuleTile(std::vector<FindingCategory> categories, bool on) {
    // One click never queues every installed application for removal.
    if (on)
        std::erase(categories, FindingCategory::app);
    if (!categories.empty())
        spawn(moduleTileTask(this, std::move(categories), on));
}

// Calls SelectionService::setAll directly, past the guard in AppStore::setAll, so the caller must
// already have removed FindingCategory::app when ticking. Each category is a change and reload of
// its own, awaited before the next; one that fails does not stop the rest.
Task AppStore::moduleTileTask(QPointer<AppStore> store, std::vector<FindingCategory> categories, bool on) {
    for (auto category : categories) {
        // Asked again for each category, since the store can go away during the await before it.
        if (!store)
            co_return;
        auto tileChange = selectionTask(store, AppModule::omnisweep, true,
                                        [category, on](AppDatabase& db, const std::string& session) {
                                            SelectionService::setAll(db, session, category, on);
                                        });
        co_await tileChange;
    }
}

// The signal and the save follow even when the category was already in the wanted state.
void AppStore::setExcluded(FindingCategory category, bool excluded) {
    if (excluded)
        excludedCategories_.insert(category);
    else
        excludedCategories_.erase(category);
    emit excludedCategoriesChanged();
    // Stored sorted by name, not in the enumeration's order.
    defaults_->storeExcludedCategories(excludedCategories_);
}

// ---- QML-facing forms ---------------------------------------------------------------------------

void AppStore::scan(const QString& module) {
    if (auto parsed = moduleNamed(module))
        scan(*parsed);
}

void AppStore::reload(const QString& module) {
    if (auto parsed = moduleNamed(module))
        reload(*parsed);
}

void AppStore::cancelScan(const QString& module) {
    if (auto parsed = moduleNamed(module))
        cancelScan(*parsed);
}

void AppStore::startOver(const QString& module) {
    if (auto parsed = moduleNamed(module))
        startOver(*parsed);
}

void AppStore::clean(const QString& module, const QStringList& categories) {
    auto parsed = moduleNamed(module);
    if (!parsed)
        return;
    // Unknown category names are left out and the others still go on to the typed clean.
    std::vector<FindingCategory> list;
    for (const auto& name : categories)
        if (auto category = categoryNamed(name))
            list.push_back(*category);
    clean(*parsed, std::move(list));
}

void AppStore::cancelClean(const QString& module) {
    if (auto parsed = moduleNamed(module))
        cancelClean(*parsed);
}

void AppStore::loadSpace(const QVariant& parentId) {
    // QML's undefined arrives as an invalid variant and its null as a null one; both mean no
    // parent. The optional is spelled out so that the call picks the typed overload, not this one
    // again.
    if (!parentId.isValid() || parentId.isNull())
        loadSpace(std::optional<int64_t>());
    else
        loadSpace(std::optional<int64_t>(parentId.toLongLong()));
}

namespace {

// The finding with that id as the module's results show it.
std::optional<Finding> shownFinding(ModuleRun* run, const QString& findingId) {
    auto snapshot = run->snapshot();
    if (!snapshot)
        return std::nullopt;
    const auto id = findingId.toStdString();
    auto found = std::find_if(snapshot->findings.begin(), snapshot->findings.end(),
                              [&](const Finding& finding) { return finding.id == id; });
    // A copy, so the finding stays valid after the snapshot is replaced.
    return found != snapshot->findings.end() ? std::optional<Finding>(*found) : std::nullopt;
}

} // namespace

// Looks the finding up in the results on screen, so toggle inverts the tick the user saw. An id no
// longer among them does nothing.
void AppStore::toggleFinding(const QString& module, const QString& findingId) {
    auto parsed = moduleNamed(module);
    if (!parsed)
        return;
    if (auto finding = shownFinding(run(*parsed), findingId))
        toggle(*parsed, *finding);
}

void AppStore::ignoreFinding(const QString& module, const QString& findingId) {
    auto parsed = moduleNamed(module);
    if (!parsed)
        return;
    if (auto finding = shownFinding(run(*parsed), findingId))
        ignore(*parsed, *finding);
}

void AppStore::clutterSelect(const QString& module, const QString& category, const QString& rule) {
    auto parsedModule = moduleNamed(module);
    auto parsedCategory = categoryNamed(category);
    auto parsedRule = fromRawValue<ClutterSelection::Rule>(rule.toStdString());
    // One unknown name out of the three drops the whole request.
    if (parsedModule && parsedCategory && parsedRule)
        clutterSelect(*parsedModule, *parsedCategory, *parsedRule);
}

void AppStore::setModuleTile(const QStringList& categories, bool on) {
    std::vector<FindingCategory> list;
    for (const auto& name : categories)
        if (auto category = categoryNamed(name))
            list.push_back(*category);
    setModuleTile(std::move(list), on);
}

void AppStore::setAll(const QString& module, const QString& category, bool selected) {
    auto parsedModule = moduleNamed(module);
    auto parsedCategory = categoryNamed(category);
    // Goes through the typed setAll, so its rule for installed applications holds for QML too.
    if (parsedModule && parsedCategory)
        setAll(*parsedModule, *parsedCategory, selected);
}

void AppStore::smartSelect(const QString& module, const QString& category) {
    auto parsedModule = moduleNamed(module);
    auto parsedCategory = categoryNamed(category);
    if (parsedModule && parsedCategory)
        smartSelect(*parsedModule, *parsedCategory);
}

void AppStore::setExcluded(const QString& category, bool excluded) {
    if (auto parsed = categoryNamed(category))
        setExcluded(*parsed, excluded);
}

} // namespace kestrova::app
