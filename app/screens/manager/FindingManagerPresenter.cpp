/*
 * Keeps the choices of the manager screen in one query and turns them, with the run's current
 * snapshot, into the rows, panes and texts on screen. Setters and signals from the store or the
 * run end in refresh(), which marks the work stale and queues one startDigest(); a pool job
 * computes the digest from copies and posts it back, and apply() puts it on screen if nothing
 * newer was asked for. Actions such as ticking, ignoring and cleaning go to the store instead and
 * don't edit the digest here.
 */
#include "FindingManagerPresenter.h"

#include "ManagerFileInfo.h"

#include "screens/module/RunViews.h"
#include "screens/preview/FilePreview.h"
#include "screens/window/HomePath.h"

#include "apps/ApplicationsScanner.h"
#include "database/AppDatabase.h"
#include "design/QtText.h"
#include "files/SafetyRules.h"
#include "models/SnapshotKeys.h"
#include "state/JobPool.h"
#include "state/RunModes.h"

#include <chrono>

namespace kestrova::app {

using qt::text;

namespace {

// A name that is no category gives an empty optional, which chooseCategory() takes as nothing to
// do.
std::optional<FindingCategory> categoryNamed(const QString& name) {
    return fromRawValue<FindingCategory>(name.toStdString());
}

// apply() compares lists of these maps with the ones on show, so a field added here also decides
// whether the pane is announced as changed.
QVariantMap paneRowValue(const manager::PaneRow& row) {
    return {{"key", text(row.key)},
            {"label", text(row.label)},
            {"count", text(row.count)},
            {"selected", row.selected},
            {"hasSelection", row.hasSelection}};
}

QVariantMap categoryRowValue(const manager::CategoryRowFacts& row) {
    return {{"category", text(rawValue(row.category))},
            {"label", text(row.label)},
            {"count", text(row.count)},
            {"selected", row.selected},
            {"hasSelection", row.hasSelection},
            {"live", row.live}};
}

} // namespace

FindingManagerPresenter::FindingManagerPresenter(QObject* parent)
    : QObject(parent), items_(new ManagerItemsModel(this)),
      screenshot_(ScreenshotMode::directory().has_value()) {
    items_->setHome(SafetyRules::home());
    connect(items_, &ManagerItemsModel::restarted, this, &FindingManagerPresenter::itemsRestarted);
}

// Asks the running digest to stop but doesn't wait for it. The jobs reach the manager only through
// a QPointer, which is null by the time a late result is posted.
FindingManagerPresenter::~FindingManagerPresenter() {
    if (working_)
        working_->request_stop();
}

void FindingManagerPresenter::setStore(AppStore* store) {
    if (store == store_)
        return;
    // Cut by their handles, which also works when the old store is already gone and `store_` reads
    // as null.
    QObject::disconnect(policyLink_);
    QObject::disconnect(ignoreListLink_);
    store_ = store;
    // The banner and the question say where the items go, so a policy changed in the settings
    // window while the manager is open reaches them before the next click; so does a copy put on
    // the ignore list there, which the run leaves.
    if (store != nullptr) {
        policyLink_ =
            connect(store, &AppStore::cleanupPolicyChanged, this, &FindingManagerPresenter::refresh);
        ignoreListLink_ =
            connect(store, &AppStore::ignoreListChanged, this, &FindingManagerPresenter::refresh);
    }
    emit storeChanged();
    // Called for a null store too, so the old run's links and rows are let go.
    attach();
}

QString FindingManagerPresenter::module() const {
    return text(design::AppModules::rawValue(module_));
}

// `module_` holds a value before anyone sets it, so `moduleSet_` lets the first call through even
// when it names that same value. An unknown name changes nothing.
void FindingManagerPresenter::setModule(const QString& module) {
    auto parsed = design::AppModules::fromRawValue(module.toStdString());
    if (!parsed || (moduleSet_ && *parsed == module_))
        return;
    module_ = *parsed;
    moduleSet_ = true;
    emit moduleChanged();
    attach();
}

QString FindingManagerPresenter::title() const {
    return spec() ? text(spec()->managerTitle) : QString();
}

QString FindingManagerPresenter::actionTitle() const {
    return spec() ? text(spec()->actionTitleFor(query_.category)) : QString();
}

// The run's category is the one that counts; `query_.category` is a copy that categoryMoved()
// brings up to date, and stands in only while there is no run. The actions on the store ask here,
// so they follow the run.
FindingCategory FindingManagerPresenter::managerCategory() const {
    const ModuleRun* current = run_.data();
    return current != nullptr ? current->managerCategory() : query_.category;
}

QString FindingManagerPresenter::category() const {
    return text(rawValue(query_.category));
}

// The manager opens on the run's category with every other choice at its start value.
void FindingManagerPresenter::attach() {
    // The previous run may live on in its store, and with its links kept it would go on refreshing
    // this manager.
    QObject::disconnect(snapshotLink_);
    QObject::disconnect(categoryLink_);
    AppStore* store = store_.data();
    // Store and module can be set in either order: the run is null until both are there, and
    // whichever setter comes second attaches it.
    ModuleRun* current = store != nullptr && moduleSet_ ? store->run(module_) : nullptr;
    run_ = current;
    if (current != nullptr) {
        snapshotLink_ =
            connect(current, &ModuleRun::snapshotChanged, this, &FindingManagerPresenter::refresh);
        categoryLink_ = connect(current, &ModuleRun::managerCategoryChanged, this,
                                &FindingManagerPresenter::categoryMoved);
        query_.category = current->managerCategory();
    }
    emit categoryChanged();
    emit bannerChanged();
    emit sortEntriesChanged();
    // Queues a digest that the direct start below makes needless: if this raises the generation
    // from 0 to 1, startDigest() records 1 as started and the queued call, finding both equal,
    // does nothing. Without a run only the queued call is left, and it clears the rows.
    refresh();
    // The first digest of a run is started at once: the worker has it ready while the rest of the
    // screen is still being built, instead of starting only once the screen is complete.
    if (current != nullptr)
        startDigest();
}

// Whoever changed the category, the chosen group and filter start over; search and sort stay.
void FindingManagerPresenter::categoryMoved() {
    const ModuleRun* current = run_.data();
    // A signal that brings no new category must not reset the chosen group and application filter.
    if (current == nullptr || current->managerCategory() == query_.category)
        return;
    query_.category = current->managerCategory();
    query_.groupId.reset();
    query_.appFilter = std::string(FindingFilter::allApplications);
    // The banner's text and the sort keys on offer depend on the category, so they are announced
    // now, ahead of the digest that brings the new rows.
    emit categoryChanged();
    emit bannerChanged();
    emit choiceChanged();
    emit sortEntriesChanged();
    refresh();
}

void FindingManagerPresenter::setSearch(const QString& search) {
    if (search == query_.search)
        return;
    query_.search = search;
    emit searchChanged();
    refresh();
}

QString FindingManagerPresenter::sortKey() const {
    return text(manager::rawValue(query_.sortKey));
}

void FindingManagerPresenter::setSortKey(const QString& key) {
    // A name that is no sort key is ignored, which lets chooseSort() pass on whatever isn't the
    // direction entry.
    auto parsed = manager::sortKeyNamed(key.toStdString());
    if (!parsed || *parsed == query_.sortKey)
        return;
    query_.sortKey = *parsed;
    emit sortChanged();
    refresh();
}

void FindingManagerPresenter::setAscending(bool ascending) {
    if (ascending == query_.ascending)
        return;
    query_.ascending = ascending;
    emit sortChanged();
    // The last entry of the sort menu is worded after the current direction, so the menu's texts
    // change along with it.
    emit sortEntriesChanged();
    refresh();
}

QString FindingManagerPresenter::grouping() const {
    return text(manager::rawValue(query_.grouping));
}

void FindingManagerPresenter::setGrouping(const QString& grouping) {
    auto parsed = manager::groupingNamed(grouping.toStdString());
    if (!parsed)
        return;
    // Choosing a grouping, even the same one, makes its first entry current.
    query_.groupId.reset();
    // groupingChanged is kept for a real change, while the reset of the chosen group is announced
    // and digested even when the same grouping is picked again.
    if (*parsed != query_.grouping) {
        query_.grouping = *parsed;
        emit groupingChanged();
    }
    emit choiceChanged();
    refresh();
}

QString FindingManagerPresenter::appFilter() const {
    return text(query_.appFilter);
}

bool FindingManagerPresenter::showsGroupingMenu() const {
    return query_.category == FindingCategory::largeOld;
}

// Without a state nothing says the feed is missing: the banner keeps its usual text.
bool FindingManagerPresenter::definitionsFeed() const {
    const AppStore* store = store_.data();
    return store == nullptr || store->hasDefinitionsFeed();
}

QVariantMap FindingManagerPresenter::banner() const {
    if (!spec())
        return {};
    // After a change of category `digest_` still describes the old one, so its banner is used only
    // if the query it was made for has the current category. A category the module doesn't list
    // leaves this empty, and so the map.
    std::optional<manager::Banner> banner;
    // The digest's banner knows the items on screen; until it comes, the category's own text.
    if (shownQuery_ && shownQuery_->category == query_.category)
        banner = digest_.banner;
    else
        for (const auto& entry : spec()->categories)
            if (entry.category == query_.category)
                banner = manager::categoryBanner(entry,
                                                 store_ ? store_->cleanupPolicy() : CleanupRun::Policy::trash,
                                                 0, 0, definitionsFeed());
    if (!banner)
        return {};
    return {{"tone", text(banner->tone)}, {"lead", text(banner->lead)}, {"body", text(banner->body)}};
}

QStringList FindingManagerPresenter::selectEntries() const {
    QStringList entries;
    for (auto entry : manager::selectEntries(query_.category))
        entries.append(text(entry));
    return entries;
}

// The keys on offer, an empty entry, then the direction. chooseSort() gets these same texts back
// and tells them apart by comparing, so both must take the direction's wording from
// directionEntry().
QStringList FindingManagerPresenter::sortEntries() const {
    QStringList entries;
    for (auto key : manager::offeredSortKeys(query_.category))
        entries.append(text(manager::rawValue(key)));
    entries.append(QString());
    entries.append(text(manager::directionEntry(query_.ascending)));
    return entries;
}

QString FindingManagerPresenter::emptyText() const {
    return text(manager::emptyText(query_.search));
}

// Before the first digest the summary is empty too, so the prompt to tick something shows from the
// start.
QString FindingManagerPresenter::summary() const {
    return text(digest_.summary.empty() ? std::string(manager::tickPrompt) : digest_.summary);
}

QString FindingManagerPresenter::confirmText() const {
    return text(digest_.confirm);
}

// ---- actions -------------------------------------------------------------------------------------

void FindingManagerPresenter::back() {
    if (ModuleRun* current = run_.data())
        current->setPhase(ModuleRun::Phase::results);
}

// Sets the category on the run and leaves `query_` alone; the run's managerCategoryChanged comes
// back through categoryMoved(), which resets what depends on it. A category that the module
// doesn't list as live is refused.
void FindingManagerPresenter::chooseCategory(const QString& category) {
    auto parsed = categoryNamed(category);
    ModuleRun* current = run_.data();
    const ModuleSpec* moduleSpec = spec();
    if (!parsed || current == nullptr || moduleSpec == nullptr)
        return;
    for (const auto& entry : moduleSpec->categories)
        if (entry.category == *parsed && entry.live)
            current->setManagerCategory(*parsed);
}

void FindingManagerPresenter::chooseEntry(const QString& key) {
    // The second pane's key means two things: an application filter in the app category, a group
    // elsewhere. While no group is chosen `groupId` is empty and equals no key, so the first
    // choice of a group always goes through.
    if (query_.category == FindingCategory::app) {
        if (query_.appFilter == key.toStdString())
            return;
        query_.appFilter = key.toStdString();
    } else {
        if (query_.groupId == key.toStdString())
            return;
        query_.groupId = key.toStdString();
    }
    emit choiceChanged();
    refresh();
}

void FindingManagerPresenter::select(const QString& entry) {
    AppStore* store = store_.data();
    if (store == nullptr)
        return;
    // The category is read when the entry is chosen, as the run holds it then.
    const auto category = managerCategory();
    const auto label = entry.toStdString();
    // One call serves both labels: the comparison passes true for "Select All" and false for
    // "Deselect All".
    if (label == "Select All" || label == "Deselect All") {
        store->setAll(module_, category, label == "Select All");
        return;
    }
    // For a clutter category "Smart Selection" falls through and matches no rule below, so it does
    // nothing; there the entry is "Smartly".
    if (label == "Smart Selection" && !manager::isClutter(category)) {
        store->smartSelect(module_, category);
        return;
    }
    static constexpr std::array<std::pair<std::string_view, ClutterSelection::Rule>, 5> rules{{
        {"Smartly", ClutterSelection::Rule::smartly},
        {"Oldest", ClutterSelection::Rule::oldest},
        {"Newest", ClutterSelection::Rule::newest},
        {"Smallest", ClutterSelection::Rule::smallest},
        {"Largest", ClutterSelection::Rule::largest},
    }};
    // These rules are for clutter categories alone; in another category a label such as "Oldest"
    // leaves the ticks as they are.
    if (!manager::isClutter(category))
        return;
    for (const auto& [name, rule] : rules)
        if (name == label)
            store->clutterSelect(module_, category, rule);
}

void FindingManagerPresenter::chooseSort(const QString& entry) {
    // Compared with the wording for the present direction, so it has to run before the direction
    // flips. setAscending() then announces the menu's new wording.
    if (entry == text(manager::directionEntry(query_.ascending))) {
        setAscending(!query_.ascending);
        return;
    }
    setSortKey(entry);
}

void FindingManagerPresenter::toggle(int row) {
    AppStore* store = store_.data();
    // The row is looked up among the items now on show; one without a finding leaves the store
    // untouched.
    if (const Finding* finding = items_->findingAt(row); finding != nullptr && store != nullptr)
        store->toggle(module_, *finding);
}

void FindingManagerPresenter::addToIgnoreList(int row) {
    const Finding* finding = items_->findingAt(row);
    AppStore* store = store_.data();
    // Until the store's database is open the request is dropped, not kept for later.
    if (finding == nullptr || store == nullptr || !store->db())
        return;
    store->ignore(module_, *finding);
}

// Chooses between two questions. The one about deleting for good is asked when the digest has a
// text for it and the Trash lacks room for what would go there; otherwise the usual question
// stands. `forGood` tells the caller which was asked, and is what confirm() takes.
QVariantMap FindingManagerPresenter::confirmAsk() const {
    const AppStore* store = store_.data();
    const ModuleRun* current = run_.data();
    if (store != nullptr && current != nullptr && !digest_.confirmDeleting.empty()) {
        // trashBound() takes a list of categories; a list of one keeps the other categories'
        // ticked items out of the room that is needed.
        const FindingCategory one[] = {managerCategory()};
        const auto paths = RunViews::trashBound(current->snapshot().get(), one, store->cleanupPolicy(),
                                                store->keptByIgnoreList().get());
        if (!store->trashHasRoomFor(paths))
            return {{"question", text(digest_.confirmDeleting)},
                    {"detail", text(RunViews::trashFullDetail)},
                    {"forGood", true}};
    }
    return {{"question", text(digest_.confirm)},
            {"detail", QString()},
            {"forGood", false}};
}

// Must be given the `forGood` of the question the user answered: it goes to the store as it is,
// and the room in the Trash isn't measured again here.
void FindingManagerPresenter::confirm(bool forGood) {
    if (AppStore* store = store_.data())
        store->clean(module_, {managerCategory()}, forGood);
}

QVariantList FindingManagerPresenter::fileInfo(const QString& path) const {
    QVariantList lines;
    auto shown = manager::fileInfo(path.toStdString(), SafetyRules::home());
    // What the scan found against a listed item goes right under its path.
    const std::string wanted = path.toStdString();
    // Looks through the shown rows one by one and stops at the first with this path. A path that
    // isn't listed keeps just its general facts.
    for (int row = 0; row < items_->count(); ++row) {
        const Finding* finding = items_->findingAt(row);
        if (finding == nullptr || finding->path != wanted)
            continue;
        auto notes = manager::findingNotes(*finding);
        // Needs the path's line to be there already as the first: the notes go in after it, before
        // the other facts.
        shown.insert(shown.begin() + 1, notes.begin(), notes.end());
        break;
    }
    for (const auto& [label, value] : shown)
        lines.append(QVariantMap{{"label", text(label)}, {"value", text(value)}});
    return lines;
}

// The manager's look lists a folder's first names where the disk map shows its facts.
QVariantMap FindingManagerPresenter::preview(const QString& path) const {
    QVariantMap shown = FilePreview::describe(path);
    // insert() replaces the values under these two keys and leaves the rest of the description; a
    // file's description passes unchanged.
    if (shown.value("isDir").toBool()) {
        shown.insert("kind", "folder");
        shown.insert("text", FilePreview::folderEntries(path));
    }
    return shown;
}

void FindingManagerPresenter::reveal(const QString& path) const {
    if (store_)
        store_->reveal(path, tildePath(path, text(SafetyRules::home())));
}

// Details are read once per bundle identifier while the manager is shown.
void FindingManagerPresenter::toggleExpanded(int row) {
    const Finding* finding = items_->findingAt(row);
    if (!finding || finding->category != FindingCategory::app)
        return;
    if (items_->isExpanded(finding->id)) {
        items_->setExpanded(finding->id, false);
        return;
    }
    // The row opens before its details are known; they are added when the read below comes back.
    items_->setExpanded(finding->id, true);
    auto bundle = ApplicationsScanner::bundleId(*finding);
    AppStore* store = store_.data();
    // Details already held for this bundle, even an empty list after a failed read, are not read
    // again on the next opening.
    if (!bundle || items_->hasResources(*bundle) || store == nullptr || !store->db())
        return;
    QPointer<FindingManagerPresenter> self(this);
    // Started with an empty stop token, so the stop that startDigest() sends to an older digest
    // doesn't end this read. The job carries its own copies of the database handle and the
    // identifier.
    JobPool::shared().start({}, [db = store->db(), bundle = *bundle, self](std::stop_token) {
        std::vector<AppResource> resources;
        try {
            resources = db->read([&](Connection& connection) {
                return connection.fetchAll<AppResource>("WHERE app_bundle_id = ?", bundle);
            });
        } catch (...) {
            resources.clear(); // a failed read shows as no details, and is not tried again
        }
        // The items model is touched only in the posted call, and only if the manager is still
        // there.
        JobPool::shared().post([self, bundle, resources = std::move(resources)]() mutable {
            if (FindingManagerPresenter* manager = self.data())
                manager->items_->setResources(bundle, std::move(resources));
        });
    });
}

// ---- the digest ----------------------------------------------------------------------------------

void FindingManagerPresenter::refresh() {
    // Raised at once, not in the queued call, so a digest still under way is already out of date
    // and its result is dropped. Three changes in one turn of the event loop take the generation
    // from 4 to 7 but queue a single start, which works with 7.
    ++generation_;
    setBusy(true);
    if (scheduled_)
        return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            scheduled_ = false;
            // attach() may have started this generation already; starting it again would stop that
            // digest and repeat its work.
            if (startedGeneration_ != generation_)
                startDigest();
        },
        Qt::QueuedConnection);
}

void FindingManagerPresenter::startDigest() {
    // The older digest's result would be dropped anyway; stopping it frees the worker sooner. A
    // stop source can't be reset once used, so each digest gets a new one.
    if (working_)
        working_->request_stop();
    working_ = std::make_shared<std::stop_source>();
    // Read together with the copy of `query_` that the job takes, so the number stands for exactly
    // those choices.
    const uint64_t generation = generation_;
    startedGeneration_ = generation;
    const ModuleRun* current = run_.data();
    SharedSnapshot snapshot = current != nullptr ? current->snapshot() : nullptr;
    std::span<const ModuleSpec::CategorySpec> categories;
    if (spec())
        categories = spec()->categories;
    const AppStore* store = store_.data();
    const auto policy = store != nullptr ? store->cleanupPolicy() : CleanupRun::Policy::trash;
    std::shared_ptr<const KeptByIgnoreList> kept = store != nullptr ? store->keptByIgnoreList() : nullptr;
    const bool feed = definitionsFeed();
    std::optional<manager::Query> earlierQuery;
    std::shared_ptr<const std::vector<uint32_t>> earlierRows;
    // The rows on show are offered as a head start only for the very same snapshot, since row
    // numbers from one snapshot mean nothing in another. Otherwise both stay empty and the digest
    // starts from scratch.
    if (snapshot && snapshot == shownSnapshot_ && shownQuery_) {
        earlierQuery = shownQuery_;
        earlierRows = shownRows_;
    }
    // The worker only carries this pointer along; it is read in the posted call. The rest of what
    // the digest needs is captured by value, so a setter called meanwhile can't change the query
    // under it.
    QPointer<FindingManagerPresenter> self(this);
    JobPool::shared().start(
        working_->get_token(),
        [self, generation, snapshot, categories, query = query_, policy, kept, feed, earlierQuery,
         earlierRows](std::stop_token stop) {
            // Looked up here: the keys of snapshots gone since are freed on the way, off the main thread.
            auto keys = SnapshotKeys::of(snapshot);
            // Holds bare pointers to the keys and to the job's own captures, which must outlive
            // the call to digest() below.
            const manager::Head head{keys.get(), earlierQuery ? &*earlierQuery : nullptr, earlierRows.get()};
            auto result = std::make_shared<manager::Digest>(
                manager::digest(snapshot.get(), categories, query, policy, std::chrono::system_clock::now(),
                                stop, head, feed, kept.get()));
            // A stopped digest posts nothing and leaves the busy mark set; the newer request that
            // replaced it clears the mark.
            if (stop.stop_requested())
                return;
            JobPool::shared().post([self, generation, snapshot, query, result] {
                // Only the latest request, and only into a manager that is still there.
                FindingManagerPresenter* manager = self.data();
                // The stop alone isn't enough: a change can come after the worker's last look at
                // the token, when the result is already on its way. The generation catches that
                // case.
                if (manager != nullptr && manager->generation_ == generation)
                    manager->apply(snapshot, query, std::move(*result));
            });
        },
        JobPool::Priority::interactive);
}

void FindingManagerPresenter::apply(SharedSnapshot snapshot, manager::Query query, manager::Digest digest) {
    // Taken before the shown query is replaced. True for the first digest and whenever a choice
    // differs; a refresh after a new snapshot with the same choices gives false, which tells the
    // model that the list goes on.
    const bool restart = shownQuery_ != query;
    shownQuery_ = std::move(query);
    // The keys of a new snapshot are made while the user looks at its first rows, so the first
    // keystroke or change of sort finds them ready; at the window's priority, as a keystroke's
    // pass that needs them waits for them.
    if (snapshot && snapshot != shownSnapshot_)
        JobPool::shared().start(
            {}, [snapshot](std::stop_token) { SnapshotKeys::of(snapshot)->prepare(); },
            JobPool::Priority::interactive);
    // The exchange has to follow the comparison above, which needs the old snapshot. That one goes
    // to the pool to be let go.
    JobPool::shared().dispose(std::exchange(shownSnapshot_, snapshot));
    // Copied before the next line moves the rows into the model; startDigest() hands this copy to
    // the next digest of the same snapshot.
    shownRows_ = std::make_shared<const std::vector<uint32_t>>(digest.rows);
    items_->show(std::move(snapshot), std::move(digest.rows), restart);
    QVariantList categories;
    for (const auto& row : digest.categories)
        categories.append(categoryRowValue(row));
    QVariantList pane;
    for (const auto& row : digest.secondPane)
        pane.append(paneRowValue(row));
    // Moved only now, after the loops above have read its categories and second pane.
    digest_ = std::move(digest);
    // Many digests change only the rows, so the panes are announced only when their contents
    // differ.
    if (categories != categoryRows_) {
        categoryRows_ = std::move(categories);
        emit categoryRowsChanged();
    }
    if (pane != paneRows_) {
        paneRows_ = std::move(pane);
        emit paneRowsChanged();
    }
    // The texts taken from the digest are announced without comparing. The busy mark goes last,
    // once the new rows, panes and texts are all in place.
    emit digestChanged();
    emit bannerChanged();
    setBusy(false);
}

void FindingManagerPresenter::setScreenshot(bool screenshot) {
    if (screenshot == screenshot_)
        return;
    screenshot_ = screenshot;
    emit screenshotChanged();
}

void FindingManagerPresenter::setBusy(bool busy) {
    // refresh() sets this on every change, so without the check a burst of keystrokes would
    // announce busy again and again.
    if (busy == busy_)
        return;
    busy_ = busy;
    emit busyChanged();
}

} // namespace kestrova::app
