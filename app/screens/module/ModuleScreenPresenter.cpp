/*
 * Keeps ready-made QML values in step with one module's run in the store. A change of store or
 * module ends in follow(), which points the watch at that run; its two callbacks then lead to
 * refreshResults and refreshProgress, which derive texts through ModuleScreenText and RunViews,
 * cache them in members and emit one signal per group. The start text, the folder and the module's
 * fixed texts are worked out on each read instead, so they have signals of their own. In the other
 * direction, the invokable actions check what they need and pass the request to the store or
 * change the run's phase.
 */
#include "ModuleScreenPresenter.h"

// GCC 12 sees possible null dereferences inside the inlined checks of QPointer, after the checks.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "cleanup/Format.h"
#include "database/EnumText.h"
#include "design/QtText.h"
#include "screens/window/HomePath.h"

#include <QDir>

namespace kestrova::app {
namespace {

// Names that do not parse are left out without an error, so the list can be shorter than the
// input, even empty. Order and duplicates are kept.
std::vector<FindingCategory> categoriesNamed(const QStringList& names) {
    std::vector<FindingCategory> list;
    for (const auto& name : names)
        if (auto category = fromRawValue<FindingCategory>(name.toStdString()))
            list.push_back(*category);
    return list;
}

QVariantMap tileValue(const ModuleTile& tile) {
    return {{"category", qt::text(tile.category)},
            {"kind", qt::text(tile.kind)},
            {"stat", qt::text(tile.stat)},
            {"unit", qt::text(tile.unit)},
            {"subtitle", qt::text(tile.subtitle)},
            {"primaryTitle", qt::text(tile.primaryTitle)},
            {"primaryAction", qt::text(tile.primaryAction)},
            {"reviewable", tile.reviewable}};
}

} // namespace

QVariantMap statLineValue(const StatLine& line) {
    return {{"symbol", qt::text(line.symbol)},
            {"primary", qt::text(line.primary)},
            {"secondary", qt::text(line.secondary)},
            {"tone", qt::text(line.tone)}};
}

QVariantList statLinesValue(const std::vector<StatLine>& lines) {
    QVariantList list;
    for (const auto& line : lines)
        list.push_back(statLineValue(line));
    return list;
}

QVariantList progressItemsValue(const std::vector<ProgressItem>& rows) {
    QVariantList list;
    for (const auto& row : rows)
        list.push_back(QVariantMap{{"id", qt::text(row.id)},
                                   {"name", qt::text(row.name)},
                                   {"detail", qt::text(row.detail)},
                                   {"status", qt::text(row.status)}});
    return list;
}

// The order of the two callbacks matters: the first is for changes of the results, the second for
// progress steps.
ModuleScreenPresenter::ModuleScreenPresenter(QObject* parent)
    : QObject(parent), watch_(this, {[this] { refreshResults(); }, [this] { refreshProgress(); }}) {}

void ModuleScreenPresenter::setStore(AppStore* store) {
    if (store_ == store)
        return;
    // Cut before store_ is replaced, or signals of the previous store would go on refreshing this
    // screen. On the first call the handles are still empty, and disconnecting those does nothing.
    QObject::disconnect(excludedConnection_);
    QObject::disconnect(policyConnection_);
    QObject::disconnect(locationConnection_);
    QObject::disconnect(definitionsConnection_);
    store_ = store;
    if (store_) {
        excludedConnection_ = connect(store_, &AppStore::excludedCategoriesChanged, this,
                                      &ModuleScreenPresenter::refreshResults);
        // The start text reads the policy at the moment it is asked for, so QML has to be told to
        // read it again, besides the refresh of the cached results.
        policyConnection_ = connect(store_, &AppStore::cleanupPolicyChanged, this, [this] {
            emit heroBodyChanged();
            refreshResults();
        });
        locationConnection_ =
            connect(store_, &AppStore::clutterLocationChanged, this, &ModuleScreenPresenter::locationChanged);
        definitionsConnection_ =
            connect(store_, &AppStore::definitionsChanged, this, &ModuleScreenPresenter::refreshResults);
    }
    // The folder and the start text come straight from the store on each read, so both are
    // signalled here; follow() signals the cached groups.
    emit storeChanged();
    emit locationChanged();
    emit heroBodyChanged();
    follow();
}

QString ModuleScreenPresenter::module() const {
    return spec_ ? qt::text(design::AppModules::rawValue(spec_->module)) : QString();
}

void ModuleScreenPresenter::setModule(const QString& module) {
    // A name that does not parse gives a null spec, which clears the module rather than keeping
    // the former one. Specs are compared by address, so setting the same module twice does
    // nothing.
    auto parsed = design::AppModules::fromRawValue(module.toStdString());
    const ModuleSpec* spec = parsed ? ModuleSpec::spec(*parsed) : nullptr;
    if (spec == spec_)
        return;
    spec_ = spec;
    emit moduleChanged();
    emit heroBodyChanged();
    follow();
}

void ModuleScreenPresenter::follow() {
    // Without a module the watch is given a null store; the cleanup value merely fills the
    // argument.
    if (spec_)
        watch_.follow(store_, spec_->module);
    else
        watch_.follow(nullptr, design::AppModule::cleanup);
    // Called directly, so the values match the new run at once and do not wait for its next
    // change.
    refreshResults();
    refreshProgress();
}

QString ModuleScreenPresenter::heroTitle() const {
    return spec_ ? qt::text(spec_->heroTitle) : QString();
}
QString ModuleScreenPresenter::heroBody() const {
    if (!spec_)
        return {};
    // Until a store is set, the text is the one for moving files to the Trash.
    return qt::text(
        ModuleScreenText::heroBody(*spec_, store_ ? store_->cleanupPolicy() : CleanupRun::Policy::trash));
}
QString ModuleScreenPresenter::scanningTitle() const {
    return spec_ ? qt::text(spec_->scanningTitle) : QString();
}

QStringList ModuleScreenPresenter::actionCategories() const {
    QStringList names;
    if (spec_)
        for (auto category : spec_->liveCategories())
            names.push_back(qt::text(rawValue(category)));
    return names;
}

QString ModuleScreenPresenter::home() const {
    // The store's scan home comes first, so paths are shortened against the folder that scans use;
    // the user's own home stands in only while there is no store.
    const AppStore* store = store_.data();
    if (store == nullptr)
        return QDir::homePath();
    return qt::text(store->scanHome());
}

QString ModuleScreenPresenter::shownPath(const QString& path) const {
    return tildePath(path, home());
}

QString ModuleScreenPresenter::locationText() const {
    if (!store_)
        return {};
    // cleanPath drops a trailing slash and doubled separators before the path is shortened, so
    // "/data/music/" is handled as "/data/music".
    return shownPath(QDir::cleanPath(store_->clutterLocation().toLocalFile()));
}

void ModuleScreenPresenter::refreshResults() {
    auto* moduleRun = run();
    // Before there is a run, the action button still gets its label, taken from the spec.
    if (!moduleRun || !spec_) {
        actionTitle_ = spec_ ? qt::text(spec_->actionTitle) : QString();
        emit resultsChanged();
        return;
    }
    phase_ = ModuleRun::phaseName(moduleRun->phase());
    const auto& error = moduleRun->error();
    error_ = error ? qt::text(*error) : QString();
    // Without an error this is an invalid QVariant, which QML sees as undefined, not as an empty
    // text.
    lastScan_ =
        error ? QVariant(qt::text(std::string(ModuleScreenText::lastAttemptFailed) + *error)) : QVariant();

    // Held in a local until the summary is built, because summary() is given only the raw pointer.
    const auto snapshot = moduleRun->snapshot();
    // The task count belongs to the performance module; the others pass 0, which their summary
    // does not read.
    const int cocktail = spec_->module == design::AppModule::performance ? store_->cocktailAvailable() : 0;
    const bool feed = store_->hasDefinitionsFeed();
    auto summary =
        ModuleScreenText::summary(*spec_, snapshot.get(), store_->excludedCategories(), cocktail, feed);
    headline_ = qt::text(summary.headline);
    tiles_.clear();
    for (const auto& tile : summary.tiles)
        tiles_.push_back(tileValue(tile));
    // The button follows the findings selected in the categories it acts on, not the total in the
    // headline: 40 found with 0 selected leaves it disabled.
    actionEnabled_ = summary.selected.count > 0;
    actionTitle_ = qt::text(summary.actionTitle);

    const auto& last = moduleRun->lastRun();
    auto done = ModuleScreenText::done(spec_->module, last, moduleRun->breakdown(), moduleRun->leftItems(),
                                       home().toStdString(), moduleRun->taskOutcomes(), feed,
                                       moduleRun->recordsWaiting(), moduleRun->logUnwritten());
    doneHeadline_ = qt::text(done.headline);
    doneStats_ = statLinesValue(done.stats);
    // Both stay empty without a last run. A run can also lack a log path, and revealLogFile does
    // nothing while the path is empty.
    logPath_ = last && last->logPath ? qt::text(*last->logPath) : QString();
    runId_ = last ? qt::text(last->id) : QString();
    emit resultsChanged();
}

void ModuleScreenPresenter::refreshProgress() {
    auto* moduleRun = run();
    if (!moduleRun || !spec_) {
        emit progressChanged();
        return;
    }
    scanMessage_ = tildePath(moduleRun->progressMessageText(), home());
    // At 0 bytes the text is empty, so no "so far" line is offered before something has been
    // found.
    soFarText_ = moduleRun->progressBytes() > 0
                     ? qt::text(Format::bytes(moduleRun->progressBytes()) + " so far")
                     : QString();
    const auto homeText = home().toStdString();
    auto view = RunViews::running(RunViews::runningTitle(spec_->module), moduleRun->cleanProgress(),
                                  moduleRun->progressLog(), homeText, moduleRun->stopping());
    runningTitle_ = qt::text(view.title);
    progressValue_ = view.value;
    progressTotal_ = view.total;
    countsLine_ = qt::text(view.countsLine);
    progressBusy_ = view.busy;
    runNote_ = qt::text(view.note);
    progressRows_ = progressItemsValue(view.rows);
    emit progressChanged();
}

void ModuleScreenPresenter::scan() {
    if (store_ && spec_)
        store_->scan(spec_->module);
}

void ModuleScreenPresenter::stopScan() {
    if (store_ && spec_)
        store_->cancelScan(spec_->module);
}

void ModuleScreenPresenter::review(const QString& category) {
    auto parsed = fromRawValue<FindingCategory>(category.toStdString());
    // An unknown category name changes nothing, neither the category nor the phase.
    if (!run() || !parsed)
        return;
    // The category is set before the phase, so the manager already has the right one when the
    // phase change shows it.
    run()->setManagerCategory(*parsed);
    run()->setPhase(ModuleRun::Phase::manager);
}

void ModuleScreenPresenter::reviewAll() {
    if (!run() || !spec_)
        return;
    const auto live = spec_->liveCategories();
    // Opens on the first live category in the spec's order; systemJunk is the fallback, as front()
    // on an empty list is undefined.
    run()->setManagerCategory(live.empty() ? FindingCategory::systemJunk : live.front());
    run()->setPhase(ModuleRun::Phase::manager);
}

QString ModuleScreenPresenter::cleanQuestion(const QStringList& categories) const {
    if (!store_ || !run())
        return {};
    // The temporaries behind both get() calls live until the end of this full expression, so the
    // raw pointers hold for the whole call, including the conversion to QString.
    return qt::text(RunViews::runQuestion(run()->snapshot().get(), categoriesNamed(categories),
                                          store_->cleanupPolicy(), store_->keptByIgnoreList().get()));
}

QVariantMap ModuleScreenPresenter::cleanAsk(const QStringList& categories) const {
    // The same three keys as in the full answer, so QML can read each of them without a check for
    // undefined.
    if (!store_ || !run())
        return {{"question", QString()}, {"detail", QString()}, {"forGood", false}};
    // A plain pointer for the lambda to capture, which runAsk can use to ask whether the Trash has
    // room for a set of paths.
    const AppStore* store = store_;
    const auto ask =
        RunViews::runAsk(run()->snapshot().get(), categoriesNamed(categories), store->cleanupPolicy(),
                         store->keptByIgnoreList().get(),
                         [store](const std::vector<std::string>& paths) { return store->trashHasRoomFor(paths); });
    return {{"question", qt::text(ask.question)}, {"detail", qt::text(ask.detail)}, {"forGood", ask.forGood}};
}

void ModuleScreenPresenter::clean(const QStringList& categories, bool forGood) {
    // forGood is passed on as given; cleanAsk reports a value of the same name, and it is up to
    // the caller to carry it over.
    if (store_ && spec_)
        store_->clean(spec_->module, categoriesNamed(categories), forGood);
}

void ModuleScreenPresenter::enable(const QString& category) {
    if (auto parsed = fromRawValue<FindingCategory>(category.toStdString()); parsed && store_)
        store_->setExcluded(*parsed, false);
}

void ModuleScreenPresenter::runTasks() {
    // Needs no module, unlike scan and clean: the weekly set is started on the store itself.
    if (store_)
        store_->runCocktail();
}

void ModuleScreenPresenter::stopRun() {
    if (store_ && spec_)
        store_->cancelClean(spec_->module);
}

void ModuleScreenPresenter::reviewRemaining() {
    // Leaves the manager's category as it was, where review and reviewAll choose one first.
    if (run())
        run()->setPhase(ModuleRun::Phase::manager);
}

void ModuleScreenPresenter::finish() {
    if (run())
        run()->setPhase(ModuleRun::Phase::results);
}

void ModuleScreenPresenter::revealLogFile() {
    if (!logPath_.isEmpty() && store_)
        store_->reveal(logPath_, shownPath(logPath_));
}

void ModuleScreenPresenter::useHomeLocation() {
    // Uses the same home as the shown paths, so the chosen folder and its shortened form agree.
    if (store_)
        store_->setClutterLocation(QUrl::fromLocalFile(home()));
}

void ModuleScreenPresenter::setLocation(const QUrl& folder) {
    // An empty or invalid URL keeps the current folder.
    if (store_ && folder.isValid() && !folder.isEmpty())
        store_->setClutterLocation(folder);
}

} // namespace kestrova::app
