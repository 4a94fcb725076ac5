/*
 * Shows one level of a scanned folder tree as list rows, map bubbles and texts, keeps the ticks on
 * it, and trashes or deletes what is ticked. The store holds the tree and the run, and its signals
 * drive watchRun and levelArrived, which pass the changes on to the view. Navigation goes out
 * through load and comes back as levelArrived, which refills the rows and has a worker record what
 * stands at each path. removeSelected later hands that record to a coroutine, which works off the
 * caller's stack, reports the outcome and then has the store start the module over. Ticks are kept
 * as ids and count only while their entry belongs to the current level.
 */
#include "OrbiscopeController.h"

// GCC 12 warns of null dereferences in the frames it generates for coroutines, not in this code.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "screens/module/ModuleScreenText.h"
#include "screens/module/RunViews.h"
#include "screens/preview/FilePreview.h"

#include "cleanup/Format.h"
#include "design/QtText.h"
#include "database/AppDatabase.h"
#include "files/SafetyRules.h"
#include "platform/SystemFolders.h"
#include "platform/Trash.h"
#include "state/JobPool.h"
#include "state/KeptByIgnoreList.h"
#include "state/ModuleRun.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>

namespace kestrova::app {
namespace {

using Module = design::AppModule;
using qt::text;

// No id becomes an invalid QVariant, the same form that setHovered and open read as no id, so ids
// pass to the view and back without a reserved number.
QVariant idValue(const std::optional<int64_t>& id) {
    return id ? QVariant(qint64(*id)) : QVariant();
}

// A node without a name is shown as the file system root.
QString titleOf(const SpaceNode& node) {
    return node.name.empty() ? QStringLiteral("/") : text(node.name);
}

QString itemsText(int64_t count) {
    return count == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(count);
}

} // namespace

OrbiscopeController::OrbiscopeController(QObject* parent)
    : QObject(parent), rows_(new OrbiscopeRowModel(this)) {}

OrbiscopeController::~OrbiscopeController() = default;

// Replaces the call that reads the volume's figures, then reads again at once so that capacity_
// does not keep values from the previous source.
void OrbiscopeController::setStatFs(VolumeCapacity::StatFs statFs) {
    statFs_ = std::move(statFs);
    readCapacity();
}

// Safe to call with null, which drops the old store and leaves an empty level. The same store
// again is ignored, since connecting twice would run every handler twice.
void OrbiscopeController::setStore(AppStore* store) {
    if (store_ == store)
        return;
    // Cuts every connection from the old store to this object in one call, including the lambda,
    // which has this object as its context.
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    if (store_) {
        connect(store_, &AppStore::runsChanged, this, &OrbiscopeController::watchRun);
        connect(store_, &AppStore::spaceChildrenChanged, this, &OrbiscopeController::levelArrived);
        connect(store_, &AppStore::spaceTrailChanged, this, &OrbiscopeController::levelChanged);
        connect(store_, &AppStore::spaceParentChanged, this, &OrbiscopeController::levelChanged);
        // Another folder may lie on another volume, so the capacity is read again with each change
        // of location.
        connect(store_, &AppStore::orbiscopeLocationChanged, this, [this] {
            emit locationChanged();
            readCapacity();
        });
        // The question counts what the ignore list leaves out as it is when asked.
        connect(store_, &AppStore::ignoreListChanged, this, &OrbiscopeController::selectionChanged);
    }
    // A new store may already hold a run and a level, and it sends no signal for them, so each
    // handler is called once by hand to catch up.
    watchRun();
    levelArrived();
    readCapacity();
    emit storeChanged();
    emit locationChanged();
}

// Asks the store each time, because the run can be replaced. run_ only remembers which run the
// signals are connected to.
ModuleRun* OrbiscopeController::run() const {
    return store_ ? store_->run(Module::orbiscope) : nullptr;
}

// Moves the signal connections to the store's present run. It does nothing when the run is the
// same, so runsChanged may fire for other modules at no cost.
void OrbiscopeController::watchRun() {
    ModuleRun* current = run();
    if (current == run_)
        return;
    // The stored handles are used rather than the old pointer, so the old run is not touched here
    // even if it no longer exists.
    for (const auto& connection : runConnections_)
        disconnect(connection);
    runConnections_.clear();
    run_ = current;
    if (run_) {
        runConnections_.push_back(connect(run_, &ModuleRun::phaseChanged, this, [this] {
            // The report of a removal stays up until the next scan begins, then goes as a whole.
            // An empty lead means there is no report, which spares a needless signal.
            if (run_ && run_->phase() == ModuleRun::Phase::scanning && !removalLead_.isEmpty()) {
                removalLead_.clear();
                removalBody_.clear();
                removalTone_.clear();
                removalProblems_.clear();
                emit removalChanged();
            }
            emit faceChanged();
        }));
        runConnections_.push_back(connect(run_, &ModuleRun::errorChanged, this, &OrbiscopeController::faceChanged));
        runConnections_.push_back(
            connect(run_, &ModuleRun::progressMessageChanged, this, &OrbiscopeController::progressChanged));
        runConnections_.push_back(
            connect(run_, &ModuleRun::progressBytesChanged, this, &OrbiscopeController::progressChanged));
    }
    emit faceChanged();
    emit progressChanged();
}

// Only idle and scanning have faces of their own; any other phase shows the map. Whether an
// attempt failed is told separately by lastScan.
QString OrbiscopeController::face() const {
    const ModuleRun* current = run();
    if (!current || current->phase() == ModuleRun::Phase::idle)
        return QStringLiteral("start");
    if (current->phase() == ModuleRun::Phase::scanning)
        return QStringLiteral("scanning");
    return QStringLiteral("map");
}

// An invalid value means there is no failure to show, either because there is no run or because it
// carries no error.
QVariant OrbiscopeController::lastScan() const {
    const ModuleRun* current = run();
    if (!current || !current->error())
        return {};
    return text(std::string(ModuleScreenText::lastAttemptFailed) + *current->error());
}

// Replaces every occurrence of the home folder, not just a leading one, so report can also pass
// whole sentences with paths in the middle.
QString OrbiscopeController::homeRelative(const QString& path) {
    QString shown = path;
    return shown.replace(text(SafetyRules::home()), QStringLiteral("~"));
}

QString OrbiscopeController::progressLine() const {
    const ModuleRun* current = run();
    if (!current)
        return {};
    // progressBytes supplies the number of items here, not a size. The path is filled in last, so
    // a percent sign with a digit in a file name is not taken for a placeholder.
    return QStringLiteral("%1 items · %2")
        .arg(current->progressBytes())
        .arg(homeRelative(current->progressMessageText()));
}

QString OrbiscopeController::locationText() const {
    return store_ ? homeRelative(store_->orbiscopeLocation().toLocalFile()) : QString();
}

QVariant OrbiscopeController::hovered() const {
    return idValue(hovered_);
}

// Returns early on an unchanged value, so the view can write back what it just read without
// setting off another signal.
void OrbiscopeController::setHovered(const QVariant& id) {
    std::optional<int64_t> value;
    if (id.isValid() && !id.isNull())
        value = id.toLongLong();
    if (value == hovered_)
        return;
    hovered_ = value;
    emit hoveredChanged();
}

// The trail ends with the level being shown, so two entries are the least that leave a level above
// it.
bool OrbiscopeController::canGoUp() const {
    return store_ && store_->spaceTrail().size() >= 2;
}

QVariantList OrbiscopeController::trail() const {
    QVariantList entries;
    if (!store_)
        return entries;
    const auto& nodes = store_->spaceTrail();
    for (size_t i = 0; i < nodes.size(); ++i)
        entries.append(QVariantMap{
            {"id", idValue(nodes[i].id)}, {"title", titleOf(nodes[i])}, {"current", i + 1 == nodes.size()}});
    return entries;
}

QString OrbiscopeController::levelTitle() const {
    if (!store_ || !store_->spaceParent())
        return {};
    return titleOf(*store_->spaceParent());
}

int OrbiscopeController::itemCount() const {
    return store_ ? static_cast<int>(store_->spaceChildren().size()) : 0;
}

// An entry is locked when the scan marked it or when the safety rules object to its path; either
// is enough. toggle, selectAll and the check boxes all depend on this one test, and levelArrived
// repeats it on its worker, so a change must be made in both places.
bool OrbiscopeController::lockedNode(const SpaceNode& node) {
    return node.protected_ || SafetyRules::isDeniedOrHoldsDenied(node.path);
}

// The lock is tested first and wins over a tick. An entry without an id is shown as off and cannot
// be ticked.
QString OrbiscopeController::checkStateOf(const SpaceNode& node) const {
    if (lockedNode(node))
        return QStringLiteral("locked");
    return node.id && selected_.contains(*node.id) ? QStringLiteral("on") : QStringLiteral("off");
}

// A missing id is sent as 0. child compares with the optional itself, so that 0 does not match an
// entry without an id and a click on such a row does nothing.
QVariantMap OrbiscopeController::rowOf(const SpaceNode& node) const {
    return {{"nodeId", qint64(node.id.value_or(0))},
            {"name", text(node.name)},
            {"path", text(node.path)},
            {"isDir", node.isDir},
            {"isProtected", node.protected_},
            {"sizeText", formatBytes(node.bytes)},
            {"checkState", checkStateOf(node)}};
}

// The list stops at listRows, and this line accounts for the rest. Removal, selectAll and the
// counts still cover the entire level.
QString OrbiscopeController::moreText() const {
    const int count = itemCount();
    return count > listRows ? QStringLiteral("%1 more items").arg(count - listRows) : QString();
}

QVariantList OrbiscopeController::bubbles() const {
    QVariantList list;
    if (!store_)
        return list;
    // The level comes largest first, so its first positive entries are the ones the map draws.
    for (const auto& node : store_->spaceChildren()) {
        // The limit counts bubbles already added, not entries looked at, so entries without a size
        // do not use up places.
        if (list.size() >= mapBubbles)
            break;
        if (node.bytes <= 0)
            continue;
        const int64_t id = node.id.value_or(0);
        list.append(QVariantMap{{"id", qint64(id)},
                                {"name", text(node.name)},
                                {"bytes", qint64(node.bytes)},
                                {"isDir", node.isDir},
                                {"protected", node.protected_},
                                {"selected", selected_.contains(id)}});
    }
    return list;
}

// Counts ticked entries of the current level only, since selected_ may still hold ids from levels
// visited earlier. Items on the ignore list count here but not in the question: with three ticked
// and one of them kept, this gives 3 and confirmTitle asks about 2.
int OrbiscopeController::selectedCount() const {
    if (!store_ || selected_.empty())
        return 0;
    int count = 0;
    for (const auto& node : store_->spaceChildren())
        if (node.id && selected_.contains(*node.id))
            ++count;
    return count;
}

qint64 OrbiscopeController::selectedBytes() const {
    if (!store_ || selected_.empty())
        return 0;
    qint64 bytes = 0;
    for (const auto& node : store_->spaceChildren())
        if (node.id && selected_.contains(*node.id))
            bytes += node.bytes;
    return bytes;
}

namespace {

// What a removal of the ticked items takes: the ignore list's items are left whole, uncounted.
struct Ticked {
    int count = 0;
    qint64 bytes = 0;
    std::vector<std::string> paths;
};

// Gathers count, size and paths in one pass, so the question and the check for room in the Trash
// speak of the same items. Without an ignore list every ticked entry counts.
Ticked tickedOf(const AppStore* store, const std::set<int64_t>& selected) {
    Ticked ticked;
    if (store == nullptr || selected.empty())
        return ticked;
    const KeptByIgnoreList* kept = store->keptByIgnoreList().get();
    for (const auto& node : store->spaceChildren())
        if (node.id && selected.contains(*node.id) &&
            (kept == nullptr || !kept->keeps(FindingCategory::spaceItem, node.path))) {
            ++ticked.count;
            ticked.bytes += node.bytes;
            ticked.paths.push_back(node.path);
        }
    return ticked;
}

} // namespace

QString OrbiscopeController::confirmTitle() const {
    const auto ticked = tickedOf(store_, selected_);
    return QStringLiteral("Move %1 items (%2) to the Trash?").arg(ticked.count).arg(formatBytes(ticked.bytes));
}

// Decides between the two kinds of removal by whether the Trash has room for the ticked paths. The
// forGood value belongs with the question and matches the argument of removeSelected; passing a
// different one would do something other than what was asked.
QVariantMap OrbiscopeController::removalAsk() const {
    const auto ticked = tickedOf(store_, selected_);
    if (store_ && !store_->trashHasRoomFor(ticked.paths))
        return {{"question", QStringLiteral("Delete %1 items (%2) permanently?")
                                 .arg(ticked.count)
                                 .arg(formatBytes(ticked.bytes))},
                {"detail", text(RunViews::trashFullDetail)},
                {"action", QStringLiteral("Delete")},
                {"forGood", true}};
    return {{"question", confirmTitle()},
            {"detail", QStringLiteral("You can put them back from the Trash with your file manager.")},
            {"action", QStringLiteral("Move to Trash")},
            {"forGood", false}};
}

QString OrbiscopeController::formatBytes(qint64 bytes) const {
    return text(Format::bytes(bytes));
}

// The pointer leads into the level's list, so use it before anything can replace that list. Null
// means the id is not on this level.
const SpaceNode* OrbiscopeController::child(int64_t id) const {
    if (!store_)
        return nullptr;
    for (const auto& node : store_->spaceChildren())
        if (node.id == id)
            return &node;
    return nullptr;
}

// An id that is not on the level counts as locked, so a stale click is refused.
bool OrbiscopeController::isLocked(qint64 id) const {
    const SpaceNode* node = child(id);
    return !node || lockedNode(*node);
}

// The one way to another level. loadLevel_, when set, takes the place of the store. The hover is
// cleared because its id belongs to the level being left.
void OrbiscopeController::load(std::optional<int64_t> id) {
    if (loadLevel_)
        loadLevel_(id);
    else if (store_)
        store_->loadSpace(id);
    setHovered({});
}

// Going somewhere new ends the forward path, as in a browser. up and goForward call load directly
// because going through here would erase that path.
void OrbiscopeController::open(const QVariant& id) {
    if (!forward_.empty()) {
        forward_.clear();
        emit forwardChanged();
    }
    load(id.isValid() && !id.isNull() ? std::optional<int64_t>(id.toLongLong()) : std::nullopt);
}

void OrbiscopeController::up() {
    if (!store_ || store_->spaceTrail().size() < 2)
        return;
    // Despite its name, spaceParent is the level now shown, the parent of the listed children. It
    // is what goForward must return to.
    const auto& parent = store_->spaceParent();
    if (!parent || !parent->id)
        return;
    forward_.push_back(*parent->id);
    emit forwardChanged();
    const auto& nodes = store_->spaceTrail();
    // With a trail of root, A, B the level shown is B: B goes onto forward_ and index 1, A, is
    // loaded. The id is passed by value, so the trail may change during the load.
    load(nodes[nodes.size() - 2].id);
}

void OrbiscopeController::goForward() {
    if (forward_.empty())
        return;
    // The last level left by up is the first to return to. It is taken off before loading, so the
    // signal already tells whether more remain.
    const int64_t id = forward_.back();
    forward_.pop_back();
    emit forwardChanged();
    load(id);
}

void OrbiscopeController::toggle(qint64 id) {
    const SpaceNode* node = child(id);
    if (!node || !node->id || lockedNode(*node))
        return;
    // erase returns 0 when the id was not ticked, and only then is it inserted, so one call flips
    // the tick either way.
    if (!selected_.erase(id))
        selected_.insert(id);
    selectionMoved();
}

void OrbiscopeController::selectAll() {
    if (!store_)
        return;
    // A wait of zero only asks whether the worker has finished and never blocks. If it has, its
    // set spares a path check for each entry; if not, the entries are checked here, with the same
    // result.
    const bool known =
        lockedIds_.valid() && lockedIds_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    std::set<int64_t> all;
    for (const auto& node : store_->spaceChildren())
        if (node.id && !(known ? lockedIds_.get().contains(*node.id) : lockedNode(node)))
            all.insert(*node.id);
    // Replaces the whole set, so ticks left over from other levels are dropped too.
    selected_ = std::move(all);
    selectionMoved();
}

// Updates only the check states of the existing rows, so a tick does not rebuild the list. The
// limit must match the one in levelArrived, because states and rows are paired by position.
void OrbiscopeController::selectionMoved() {
    if (store_) {
        const auto& children = store_->spaceChildren();
        std::vector<QString> states;
        for (size_t i = 0; i < children.size() && i < size_t(listRows); ++i)
            states.push_back(checkStateOf(children[i]));
        rows_->setCheckStates(states);
    }
    emit selectionChanged();
    emit rowsChanged();
}

// Runs for every new list of children, and also without a store, where it empties the rows and
// records nothing.
void OrbiscopeController::levelArrived() {
    setHovered({});
    std::vector<QVariantMap> rows;
    if (store_) {
        const auto& children = store_->spaceChildren();
        for (size_t i = 0; i < children.size() && i < size_t(listRows); ++i)
            rows.push_back(rowOf(children[i]));
    }
    rows_->reset(std::move(rows));
    emit levelChanged();
    selectionMoved();
    // Record what stands at each child's path now, on a worker, for the removal to compare with.
    std::vector<OrbiscopeRemoval::Item> items;
    if (store_) {
        items.reserve(store_->spaceChildren().size());
        for (const auto& node : store_->spaceChildren())
            if (node.id)
                items.push_back({*node.id, node.path, node.name, node.bytes, node.protected_});
    }
    // The job holds the promises and its own copy of the items and does not refer to this object,
    // so it can outlive both the level and the controller.
    auto identities = std::make_shared<std::promise<OrbiscopeRemoval::Identities>>();
    auto locked = std::make_shared<std::promise<std::unordered_set<int64_t>>>();
    // New futures replace those of the previous level. A job still running for that level fills
    // its own promise, so its late result cannot be mistaken for this one's, and a removal already
    // under way keeps the future it was given.
    shown_ = identities->get_future().share();
    lockedIds_ = locked->get_future().share();
    JobPool::shared().start({}, [identities, locked, items = std::move(items)](std::stop_token stop) {
        std::unordered_set<int64_t> lockedIds;
        for (const auto& item : items)
            if (item.isProtected || SafetyRules::isDeniedOrHoldsDenied(item.path))
                lockedIds.insert(item.id);
        // The locked ids are delivered first, so selectAll can use them without waiting for the
        // identities as well.
        locked->set_value(std::move(lockedIds));
        identities->set_value(OrbiscopeRemoval::identify(items, stop));
    });
}

// Without a store the figures fall back to the default value. The signal goes out only when the
// figures differ.
void OrbiscopeController::readCapacity() {
    VolumeCapacity read;
    if (store_) {
        const std::string path = store_->orbiscopeLocation().toLocalFile().toStdString();
        read = statFs_ ? VolumeCapacity::of(path, statFs_) : VolumeCapacity::of(path);
    }
    if (read == capacity_)
        return;
    capacity_ = read;
    emit storageChanged();
}

void OrbiscopeController::scan() {
    if (store_)
        store_->scan(Module::orbiscope);
}

void OrbiscopeController::stopScan() {
    if (store_)
        store_->cancelScan(Module::orbiscope);
}

// An address that is not a local folder is ignored and the present location stays.
void OrbiscopeController::setLocation(const QUrl& folder) {
    if (store_ && folder.isLocalFile())
        store_->setOrbiscopeLocation(folder);
}

void OrbiscopeController::useHome() {
    if (store_)
        store_->setOrbiscopeLocation(QUrl::fromLocalFile(text(SystemFolders::home().string())));
}

// An empty path clears the preview. Path and details are both set before the single signal, so a
// listener does not see the details of another file.
void OrbiscopeController::setQuickLookPath(const QString& path) {
    quickLookInfo_ = path.isEmpty() ? QVariantMap() : FilePreview::describe(path);
    quickLookPath_ = path;
    emit quickLookPathChanged();
}

void OrbiscopeController::quickLook(qint64 id) {
    const SpaceNode* node = child(id);
    if (!node)
        return;
    QVariantMap info = FilePreview::describe(text(node->path));
    // A folder's own entry is small; what it holds is the map's sum.
    if (info.value(QStringLiteral("isDir")).toBool())
        info.insert(QStringLiteral("sizeText"), formatBytes(node->bytes));
    quickLookInfo_ = std::move(info);
    quickLookPath_ = text(node->path);
    emit quickLookPathChanged();
}

// reveal_, when set, takes the place of the store. The store gets the full path to act on and the
// shortened one beside it.
void OrbiscopeController::reveal(qint64 id) {
    const SpaceNode* node = child(id);
    if (!node)
        return;
    if (reveal_)
        reveal_(text(node->path));
    else if (store_)
        store_->reveal(text(node->path), homeRelative(text(node->path)));
}

// Starts one removal at a time: removing_ is set before the task is spawned and cleared when it
// ends, so a second press in between does nothing.
void OrbiscopeController::removeSelected(bool forGood) {
    if (!store_ || removing_)
        return;
    // The items are copied, since the level can change while the worker runs. Ignored items are
    // passed along too, so that the removal can report them as kept.
    std::vector<OrbiscopeRemoval::Item> items;
    for (const auto& node : store_->spaceChildren())
        if (node.id && selected_.contains(*node.id))
            items.push_back({*node.id, node.path, node.name, node.bytes, node.protected_});
    if (items.empty())
        return;
    // Stays empty when the run has no session, and the removal is then told of no scan time.
    std::optional<Date> scanEnded;
    if (const ModuleRun* current = run(); current && current->session())
        scanEnded = Clock::date(current->session()->finishedAt);
    removing_ = true;
    emit removingChanged();
    spawn(removalTask(this, std::move(items), shown_, scanEnded, forGood));
}

// Takes everything by value, because the arguments must live in the coroutine's frame after
// removeSelected has returned. The guarded pointer turns null if the controller is destroyed in
// the meantime.
Task OrbiscopeController::removalTask(QPointer<OrbiscopeController> self,
                                      std::vector<OrbiscopeRemoval::Item> items,
                                      std::shared_future<OrbiscopeRemoval::Identities> shown,
                                      std::optional<Date> scanEnded, bool forGood) {
    // The shared pointer keeps the database open for the worker even if the store goes away during
    // the removal.
    std::shared_ptr<AppDatabase> db = self && self->store_ ? self->store_->db() : nullptr;
    auto job = onWorker({}, [items, shown, scanEnded, db, forGood](std::stop_token) {
        const OrbiscopeRemoval::Identities none;
        const Trash trash;
        // shown.get() waits on the worker, not on the interface, when the identities are still
        // being recorded. A null Trash is how a permanent deletion is asked for.
        return OrbiscopeRemoval::run(items, shown.valid() ? shown.get() : none, scanEnded,
                                     forGood ? nullptr : &trash,
                                     OrbiscopeRemoval::mustStay(db.get()));
    });
    auto done = co_await job;
    // The controller may have gone during the wait. The removal has then still run, but nobody is
    // left to report to.
    if (!self)
        co_return;
    OrbiscopeRemoval::Outcome outcome;
    if (done.failed()) {
        // Nothing moved: every item is reported with what went wrong.
        std::string reason = "Unknown error";
        // Rethrowing is the way to reach the text of a stored exception. One that does not derive
        // from std::exception leaves the default reason in place.
        try {
            std::rethrow_exception(done.error());
        } catch (const std::exception& error) {
            reason = error.what();
        } catch (...) {
        }
        for (const auto& item : items)
            outcome.failed.push_back({item.name, item.path, reason});
    } else {
        outcome = done.get();
    }
    // The state is settled before any signal goes out, so a listener sees no ticks and no removal
    // under way. Ticks from other levels are cleared as well.
    self->selected_.clear();
    self->removing_ = false;
    self->report(outcome, forGood);
    self->selectionMoved();
    emit self->removingChanged();
    // The map still shows the sizes from before the removal, so the module starts over.
    // removalFinished comes last, when the report and the store are both up to date.
    if (self->store_)
        self->store_->startOver(Module::orbiscope);
    emit self->removalFinished();
}

// Turns an outcome into tone, lead, body and problem list. For 3 moved, 1 kept and 1 failed,
// notMoved is 2 and all is 5: the lead reads "Moved 3 of 5 items to the Trash" and the body "Not
// moved: 1 kept on the ignore list, 1 failed."
void OrbiscopeController::report(const OrbiscopeRemoval::Outcome& outcome, bool forGood) {
    const int64_t notMoved =
        static_cast<int64_t>(outcome.kept.size() + outcome.skipped.size() + outcome.failed.size());
    const int64_t all = outcome.moved + notMoved;
    removalProblems_.clear();
    // keptInside is left out of the count, because the item itself went and only something within
    // it stayed. Such a removal is still a success, with a different body text.
    if (notMoved == 0) {
        removalTone_ = QStringLiteral("success");
        removalLead_ = forGood ? QStringLiteral("Deleted %1").arg(itemsText(outcome.moved))
                               : QStringLiteral("Moved %1 to the Trash").arg(itemsText(outcome.moved));
        removalBody_ = forGood ? (outcome.keptInside.empty()
                                      ? QStringLiteral("%1 freed. Scan again to see the new sizes.")
                                      : QStringLiteral("%1 freed; what the ignore list keeps stayed. Scan "
                                                       "again to see the new sizes."))
                                     .arg(formatBytes(outcome.bytesMoved))
                       : outcome.keptInside.empty()
                           ? QStringLiteral("%1 in the Trash. Scan again to see the new sizes.")
                                 .arg(formatBytes(outcome.bytesMoved))
                           : QStringLiteral("%1 in the Trash; what the ignore list keeps stayed. Scan again "
                                            "to see the new sizes.")
                                 .arg(formatBytes(outcome.bytesMoved));
    } else {
        removalTone_ = QStringLiteral("warning");
        removalLead_ = forGood ? QStringLiteral("Deleted %1 of %2").arg(outcome.moved).arg(itemsText(all))
                               : QStringLiteral("Moved %1 of %2 to the Trash").arg(outcome.moved).arg(itemsText(all));
        // Only reasons that occurred are listed, so the sentence has no zero counts. At least one
        // is present, as notMoved is above zero here.
        QStringList parts;
        if (!outcome.kept.empty())
            parts << QStringLiteral("%1 kept on the ignore list").arg(outcome.kept.size());
        if (!outcome.skipped.empty())
            parts << QStringLiteral("%1 skipped").arg(outcome.skipped.size());
        if (!outcome.failed.empty())
            parts << QStringLiteral("%1 failed").arg(outcome.failed.size());
        removalBody_ = (forGood ? QStringLiteral("Not deleted: ") : QStringLiteral("Not moved: ")) + parts.join(QStringLiteral(", ")) + QStringLiteral(".");
    }
    // Each item that stayed, then what stayed inside the items that moved, each with why.
    for (const auto* list : {&outcome.kept, &outcome.skipped, &outcome.failed, &outcome.keptInside})
        for (const auto& problem : *list)
            removalProblems_.append(QVariantMap{{"name", text(problem.name)},
                                                {"path", homeRelative(text(problem.path))},
                                                {"reason", homeRelative(text(problem.reason))}});
    emit removalChanged();
}

} // namespace kestrova::app
