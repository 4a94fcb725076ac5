/*
 * Feeds the Omnisweep screen from the store and its Omnisweep run, and passes the screen's button
 * presses on to the store. The values the screen reads are cached, and three refresh functions
 * rebuild them in separate groups: results, progress and assistant, each ending with its own
 * signal. The run watcher's callbacks and the store's signals trigger those refreshes, and
 * setStore runs all three once for a new store. The button actions leave the cached values alone:
 * they call the store, and what changes there reaches the screen through the next refresh.
 */
#include "OmnisweepPresenter.h"

// GCC 12 sees possible null dereferences inside the inlined checks of QPointer, after the checks.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "cleanup/Format.h"
#include "database/EnumText.h"
#include "design/QtText.h"
#include "platform/Clock.h"
#include "screens/module/ModuleScreenPresenter.h"
#include "screens/window/HomePath.h"
#include "state/RecommendationList.h"
#include "state/UserDefaults.h"

namespace kestrova::app {
namespace {

using design::AppModule;

// The keys are the names the screen reads. The tile's toggleSelects is not passed on, which is why
// toggleTile works the tile out again.
QVariantMap tileValue(const OmnisweepTile& tile) {
    return {{"module", qt::text(tile.module)}, {"kind", qt::text(tile.kind)}, {"stat", qt::text(tile.stat)},
            {"unit", qt::text(tile.unit)},     {"checked", tile.checked},     {"excluded", tile.excluded}};
}

} // namespace

// The watcher gets two callbacks: one for results and one for progress. The assistant is refreshed
// along with the results because its rows depend on the phase of the run.
OmnisweepPresenter::OmnisweepPresenter(QObject* parent)
    : QObject(parent), watch_(this, {[this] {
                                         refreshResults();
                                         refreshAssistant();
                                     },
                                     [this] { refreshProgress(); }}) {}

void OmnisweepPresenter::setStore(AppStore* store) {
    // Setting the same store again changes nothing, so its signals are not connected a second
    // time.
    if (store_ == store)
        return;
    // The connections to the former store are cut before the pointer changes; otherwise that
    // store, if still alive, would go on refreshing this presenter.
    for (auto& connection : storeConnections_)
        QObject::disconnect(connection);
    storeConnections_.clear();
    store_ = store;
    if (store_) {
        // Exclusions and the policy change the tiles, the headline and the start text without any
        // change in the run, so the watcher alone would not be enough.
        for (auto signal : {&AppStore::excludedCategoriesChanged, &AppStore::cleanupPolicyChanged})
            storeConnections_.push_back(connect(store_, signal, this, &OmnisweepPresenter::refreshResults));
        // These two and the monitor readings below are inputs of the recommendations and touch
        // neither tiles nor progress.
        for (auto signal : {&AppStore::helperStatusChanged, &AppStore::lastOmnisweepAtChanged})
            storeConnections_.push_back(connect(store_, signal, this, &OmnisweepPresenter::refreshAssistant));
        storeConnections_.push_back(connect(store_->monitors(), &MonitorStore::readingChanged, this,
                                            &OmnisweepPresenter::refreshAssistant));
        storeConnections_.push_back(
            connect(&store_->defaults(), &UserDefaults::changed, this, [this](const QString& key) {
                // The signal comes with the key that changed, and only this one is an input of the
                // recommendations.
                if (key == qt::text(UserDefaults::menuEnabledKey))
                    refreshAssistant();
            }));
    }
    emit storeChanged();
    // Must come before the refreshes: moduleRun() reads the run through the watcher, so refreshing
    // first would show the run followed before.
    watch_.follow(store_, AppModule::omnisweep);
    refreshResults();
    refreshProgress();
    refreshAssistant();
}

void OmnisweepPresenter::refreshResults() {
    // Set ahead of the early return, so the start text is right without a run too; with no store
    // it speaks for the Trash policy.
    heroBody_ =
        qt::text(OmnisweepText::heroBody(store_ ? store_->cleanupPolicy() : CleanupRun::Policy::trash));
    auto* run = moduleRun();
    // Without a run the other values stay as they were, but the signal still goes out because the
    // start text may have changed.
    if (!run || !store_) {
        emit resultsChanged();
        return;
    }
    phase_ = ModuleRun::phaseName(run->phase());
    const auto& error = run->error();
    error_ = error ? qt::text(*error) : QString();
    // Filled only when the last attempt failed, with a fixed prefix and the error. Otherwise it is
    // an invalid QVariant, which QML sees as undefined.
    lastScan_ =
        error ? QVariant(qt::text(std::string(ModuleScreenText::lastAttemptFailed) + *error)) : QVariant();

    // Held in a local so that the snapshot stays alive while results() reads it through a raw
    // pointer.
    const auto snapshot = run->snapshot();
    auto results =
        OmnisweepText::results(snapshot.get(), store_->excludedCategories(), store_->cleanupPolicy());
    headline_ = qt::text(results.headline);
    tiles_.clear();
    for (const auto& tile : results.tiles)
        tiles_.push_back(tileValue(tile));
    totalsLine_ = qt::text(results.totalsLine);
    runEnabled_ = results.runEnabled;

    const auto& last = run->lastRun();
    auto done = OmnisweepText::done(last, run->breakdown(), run->leftItems(), store_->scanHome(),
                                    run->taskOutcomes(), run->logUnwritten());
    doneHeadline_ = qt::text(done.headline);
    doneStats_ = statLinesValue(done.stats);
    // Empty when there is no last run or it has no log path; revealLogFile() relies on that to do
    // nothing.
    logPath_ = last && last->logPath ? qt::text(*last->logPath) : QString();
    runId_ = last ? qt::text(last->id) : QString();
    emit resultsChanged();
}

void OmnisweepPresenter::refreshProgress() {
    auto* run = moduleRun();
    if (!run || !store_) {
        emit progressChanged();
        return;
    }
    const auto& home = store_->scanHome();
    scanRows_.clear();
    for (const auto& row : OmnisweepText::scanStatus(run->moduleProgress(), run->progressMessage(), home))
        scanRows_.push_back(QVariantMap{{"module", qt::text(row.module)},
                                        {"status", qt::text(row.status)},
                                        {"text", qt::text(row.text)}});
    foundLine_ = qt::text(Format::bytes(run->progressBytes()) + " found so far");
    // Only the measure, the texts and the rows of the view are taken over; its title is not used
    // here.
    auto view =
        RunViews::running("Cleaning up…", run->cleanProgress(), run->progressLog(), home, run->stopping());
    progressValue_ = view.value;
    progressTotal_ = view.total;
    countsLine_ = qt::text(view.countsLine);
    progressBusy_ = view.busy;
    runNote_ = qt::text(view.note);
    progressRows_ = progressItemsValue(view.rows);
    emit progressChanged();
}

void OmnisweepPresenter::refreshAssistant() {
    // Cleared first, so that outside the idle phase, or without a store, the signal at the end
    // announces an empty list.
    recommendations_.clear();
    assistant_.clear();
    if (store_ && moduleRun() && moduleRun()->phase() == ModuleRun::Phase::idle) {
        Recommendations::Inputs inputs;
        inputs.lastOmnisweepAt = store_->lastOmnisweepAt();
        inputs.helperStatus = store_->helperStatus();
        // Null until the monitors have a reading.
        inputs.reading = store_->monitors()->reading() ? &*store_->monitors()->reading() : nullptr;
        inputs.menuEnabled = store_->defaults().boolean(UserDefaults::menuEnabledKey);
        inputs.trashBytes = 0; // the Trash's own suggestion belongs to the menu-bar monitor
        inputs.now = std::chrono::system_clock::now();
        // The actions are kept in the list and copied by runAssistant(), so they hold a guarded
        // pointer instead of this: one that outlives the presenter does nothing. They also look up
        // store_ when they run, and so act on the store set at that moment.
        QPointer<OmnisweepPresenter> self(this);
        Recommendations::Actions actions;
        actions.openModule = [self](Module module) {
            if (self)
                self->openModule(RecommendationList::section(module));
        };
        actions.scan = [self](Module module) {
            if (self && self->store_)
                self->store_->scan(RecommendationList::section(module));
        };
        actions.emptyTrash = [] {};
        actions.installHelper = [self] {
            if (self && self->store_)
                self->store_->installHelper();
        };
        actions.turnOnMenu = [self] {
            if (self && self->store_)
                self->store_->defaults().set(UserDefaults::menuEnabledKey, true);
        };
        // The trimmed list is the one kept, so runAssistant() finds exactly the rows on screen.
        recommendations_ = OmnisweepText::assistantRows(Recommendations::current(inputs, actions));
        // QML gets the id and the texts; the callbacks stay behind in recommendations_ and are
        // found again by id.
        for (const auto& item : recommendations_)
            assistant_.push_back(QVariantMap{{"id", qt::text(item.id)},
                                             {"symbol", qt::text(item.symbol)},
                                             {"text", qt::text(item.text)},
                                             {"action", qt::text(item.action)}});
    }
    emit assistantChanged();
}

void OmnisweepPresenter::openModule(AppModule module) {
    if (store_)
        store_->setSelection(module);
}

void OmnisweepPresenter::scan() {
    if (store_)
        store_->scan(AppModule::omnisweep);
}

void OmnisweepPresenter::stopScan() {
    if (store_)
        store_->cancelScan(AppModule::omnisweep);
}

void OmnisweepPresenter::runAssistant(const QString& id) {
    const auto key = id.toStdString();
    // A copy: the action may change the state and with it the list.
    auto items = recommendations_;
    // An unknown id, or a row without an action, falls through and does nothing.
    for (const auto& item : items)
        if (item.id == key && item.run) {
            item.run();
            return;
        }
}

// The index counts rows of OmnisweepTiles::tiles. It fits the tiles on screen because results()
// makes one tile per row in the same order.
void OmnisweepPresenter::toggleTile(int index) {
    if (!store_ || !moduleRun() || index < 0 || index >= static_cast<int>(OmnisweepTiles::tiles.size()))
        return;
    const auto& row = OmnisweepTiles::tiles[static_cast<std::size_t>(index)];
    // Worked out from the current snapshot and exclusions, so the direction of the toggle follows
    // the selection as it is now. With 2 findings selected the press clears all shown categories;
    // with none selected it selects the row's own categories.
    const auto tile = OmnisweepText::tile(row, moduleRun()->snapshot().get(), store_->excludedCategories());
    // Selecting takes the tile's own categories; clearing takes everything it counts.
    const auto& categories = tile.toggleSelects ? row.categories : row.shown;
    store_->setModuleTile(std::vector<FindingCategory>(categories.begin(), categories.end()),
                          tile.toggleSelects);
}

void OmnisweepPresenter::reviewTile(int index) {
    if (!store_ || index < 0 || index >= static_cast<int>(OmnisweepTiles::tiles.size()))
        return;
    const auto module = OmnisweepTiles::tiles[static_cast<std::size_t>(index)].module;
    store_->setSelection(module);
    // Scans only a module that is idle, so opening one that has results or is at work does not
    // start it over.
    if (store_->run(module)->phase() == ModuleRun::Phase::idle)
        store_->scan(module);
}

void OmnisweepPresenter::enableTile(int index) {
    if (!store_ || index < 0 || index >= static_cast<int>(OmnisweepTiles::tiles.size()))
        return;
    // Lifts the exclusion from every category the tile shows, since the tile is dimmed only while
    // all of them are excluded.
    for (auto category : OmnisweepTiles::tiles[static_cast<std::size_t>(index)].shown)
        store_->setExcluded(category, false);
}

QString OmnisweepPresenter::runQuestion() const {
    if (!store_ || !moduleRun())
        return {};
    // The same list that run() hands to the store, so the question covers the categories the run
    // will act on.
    const auto list = OmnisweepText::runCategories();
    return qt::text(RunViews::runQuestion(moduleRun()->snapshot().get(), list, store_->cleanupPolicy(),
                                          store_->keptByIgnoreList().get()));
}

QStringList OmnisweepPresenter::runCategories() const {
    QStringList names;
    for (auto category : OmnisweepText::runCategories())
        names.push_back(qt::text(rawValue(category)));
    return names;
}

QVariantMap OmnisweepPresenter::runAsk() const {
    // The same three keys as in the full answer, so the screen can read them without checking
    // first.
    if (!store_ || !moduleRun())
        return {{"question", QString()}, {"detail", QString()}, {"forGood", false}};
    const AppStore* store = store_;
    // The category list and the ignore list are temporaries that live until this statement ends,
    // which covers the whole call that looks at them. The callback is used within it too and may
    // hold the plain store pointer.
    const auto ask = RunViews::runAsk(
        moduleRun()->snapshot().get(), OmnisweepText::runCategories(), store->cleanupPolicy(),
        store->keptByIgnoreList().get(),
        [store](const std::vector<std::string>& paths) { return store->trashHasRoomFor(paths); });
    return {{"question", qt::text(ask.question)}, {"detail", qt::text(ask.detail)}, {"forGood", ask.forGood}};
}

// Takes forGood as given and asks nothing itself: the caller puts the question from runAsk() first
// and passes its forGood on.
void OmnisweepPresenter::run(bool forGood) {
    if (store_)
        store_->clean(AppModule::omnisweep, OmnisweepText::runCategories(), forGood);
}

void OmnisweepPresenter::stopRun() {
    if (store_)
        store_->cancelClean(AppModule::omnisweep);
}

// Goes to the cleanup screen, and scans there only if that module is idle, as reviewTile() does.
void OmnisweepPresenter::reviewRemaining() {
    if (!store_)
        return;
    store_->setSelection(AppModule::cleanup);
    if (store_->run(AppModule::cleanup)->phase() == ModuleRun::Phase::idle)
        store_->scan(AppModule::cleanup);
}

void OmnisweepPresenter::finish() {
    if (store_)
        store_->startOver(AppModule::omnisweep);
}

void OmnisweepPresenter::revealLogFile() {
    if (!logPath_.isEmpty() && store_)
        store_->reveal(logPath_, tildePath(logPath_, qt::text(store_->scanHome())));
}

} // namespace kestrova::app
