/*
 * Turns the state of the store and its monitors into ready-made strings and variant lists for a
 * popover, and passes the user's actions back. Store and monitor signals lead to refresh(), which
 * rebuilds the tiles, storage segments and process rows and then emits changed() once. The Trash
 * size takes its own path: measure() starts a walk on a worker, and only the newest walk's result
 * is kept and drawn. Emptying the Trash goes through a confirmation flag that cannot be raised
 * while an emptying runs. Suggestions come from a separate list, cut to a fixed count.
 */
#include "MenuPopoverPresenter.h"

#include "PopoverFormat.h"
#include "state/MainTask.h"
#include "state/MonitorStore.h"
#include "state/UserDefaults.h"

#include <chrono>

namespace kestrova::app {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Gives a null string for none, so a tile without an extra carries no name.
QString extraName(PopoverFormat::Tile::Extra extra) {
    switch (extra) {
    case PopoverFormat::Tile::Extra::storageBar:
        return QStringLiteral("storageBar");
    case PopoverFormat::Tile::Extra::cpuHistory:
        return QStringLiteral("cpuHistory");
    case PopoverFormat::Tile::Extra::none:
        break;
    }
    return {};
}

// Sizes the Trash on a worker, then hands the result to done together with the measurement's
// number. The parameters are taken by value because the coroutine outlives the call that started
// it; references would dangle after the first suspension.
Task measureTask(QPointer<MenuPopoverPresenter> presenter, uint64_t measurement,
                 std::function<int64_t(std::stop_token)> sizer, std::function<void(uint64_t, int64_t)> done) {
    auto walk = onWorker({}, [sizer](std::stop_token stop) { return sizer(stop); });
    auto size = co_await walk;
    // The presenter may have been destroyed during the walk; the QPointer is null then and the
    // result is dropped.
    if (!presenter)
        co_return;
    // A walk that failed is reported as 0 bytes, so done still runs and the measurement still
    // comes to an end.
    done(measurement, size.failed() ? 0 : size.get());
}

} // namespace

MenuPopoverPresenter::MenuPopoverPresenter(QObject* parent)
    : MenuPopoverPresenter(
          Environment{&MonitorStore::measureTrash, [] { return std::chrono::system_clock::now(); }}, parent) {
}

// Wires up the members that live as long as the presenter. These connections are made once and
// stay through every change of store, unlike those setStore() keeps in connections_.
MenuPopoverPresenter::MenuPopoverPresenter(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    connect(&platform_, &PlatformActions::ramNoteChanged, this, &MenuPopoverPresenter::changed);
    recommendationList_.setProperty("confirmEmptyTrash", true);
    connect(&recommendationList_, &RecommendationList::itemsChanged, this,
            &MenuPopoverPresenter::refreshRecommendations);
    connect(&recommendationList_, &RecommendationList::emptyTrashRequested, this,
            [this] { setConfirmTrash(true); });
    // A module item opens its module in the main window: bring the window forward.
    connect(&recommendationList_, &RecommendationList::moduleOpened, this,
            &MenuPopoverPresenter::openWindowRequested);
    // Fills the lists and texts before a store is set; refresh() copes with a null store.
    refresh();
}

MenuPopoverPresenter::~MenuPopoverPresenter() = default;

void MenuPopoverPresenter::setStore(AppStore* store) {
    if (store_ == store)
        return;
    // The old connections have to go first. The one to UserDefaults is to a shared object that
    // outlives any store, so without this each change of store would add another refresh per
    // settings change.
    for (const auto& connection : connections_)
        disconnect(connection);
    connections_.clear();
    store_ = store;
    platform_.setStore(store);
    recommendationList_.setStore(store);
    if (store) {
        auto redraw = [this] { refresh(); };
        connections_ << connect(store, &AppStore::lastOmnisweepAtChanged, this, redraw)
                     << connect(store, &AppStore::helperStatusChanged, this, redraw)
                     << connect(store, &AppStore::definitionsStatusChanged, this, redraw)
                     << connect(&UserDefaults::standard(), &UserDefaults::changed, this, redraw);
        if (auto* monitors = store->monitors()) {
            connections_ << connect(monitors, &MonitorStore::readingChanged, this, redraw)
                         << connect(monitors, &MonitorStore::healthChanged, this, redraw)
                         << connect(monitors, &MonitorStore::emptyingTrashChanged, this,
                                    [this] {
                                        // A new emptying, from here or from elsewhere, replaces
                                        // what the last one said; no question stays open over it.
                                        if (emptyingTrash()) {
                                            // Cleared before the question is closed, because
                                            // setConfirmTrash() may emit changed() itself and a
                                            // reader would then still see the old result.
                                            emptied_.reset();
                                            setConfirmTrash(false);
                                        }
                                        // Needed at the end of an emptying as well as at its
                                        // start: both change emptyingTrash() and the note.
                                        emit changed();
                                    })
                         << connect(monitors, &MonitorStore::emptyingProgressChanged, this,
                                    &MenuPopoverPresenter::changed)
                         << connect(monitors, &MonitorStore::trashEmptied, this,
                                    [this](int removed, int failed, const QString& error) {
                                        // The result is stored and announced at once, while the
                                        // new Trash size follows when the walk started by
                                        // measure() ends. Until then the tile keeps the earlier
                                        // figure.
                                        emptied_ = PopoverFormat::trashEmptiedNote(removed, failed,
                                                                                   error.toStdString());
                                        emit changed();
                                        measure();
                                    });
        }
    }
    // Refreshed before storeChanged() so that its listeners already read the new store's values.
    refresh();
    emit storeChanged();
}

QString MenuPopoverPresenter::emptyTrashTitle() const {
    return qs(PopoverFormat::emptyTrashTitle(trashBytes_));
}

// Raising the question is refused while an emptying runs; lowering it is allowed at any time. A
// call that changes nothing emits nothing.
void MenuPopoverPresenter::setConfirmTrash(bool on) {
    if (confirmTrash_ == on || (on && emptyingTrash()))
        return;
    confirmTrash_ = on;
    emit changed();
}

namespace {

const MonitorStore* monitorsOf(const AppStore* store) {
    return store != nullptr ? store->monitors() : nullptr;
}

} // namespace

bool MenuPopoverPresenter::emptyingTrash() const {
    const auto* monitors = monitorsOf(store_.data());
    return monitors != nullptr && monitors->emptyingTrash();
}

double MenuPopoverPresenter::trashProgressValue() const {
    const auto* monitors = monitorsOf(store_.data());
    return monitors != nullptr ? static_cast<double>(monitors->trashEntriesHandled()) : 0;
}

double MenuPopoverPresenter::trashProgressTotal() const {
    const auto* monitors = monitorsOf(store_.data());
    // The total is at least 1, so a progress bar never gets an empty range: with no entries
    // counted yet it reads 0 of 1.
    return monitors != nullptr ? static_cast<double>(std::max<qint64>(monitors->trashEntriesTotal(), 1)) : 1;
}

QString MenuPopoverPresenter::trashNote() const {
    const auto* monitors = monitorsOf(store_.data());
    // Running progress takes precedence over the result of the last emptying.
    if (monitors != nullptr && monitors->emptyingTrash())
        return qs(
            PopoverFormat::emptyingTrashNote(monitors->trashEntriesHandled(), monitors->trashEntriesTotal()));
    return emptied_ ? qs(emptied_->text) : QString();
}

bool MenuPopoverPresenter::canFreeRam() const {
    const AppStore* store = store_.data();
    return store != nullptr && store->helperStatus() == HelperClient::Status::enabled;
}

QString MenuPopoverPresenter::freeRamHelp() const {
    return qs(PopoverFormat::freeRamHelp(canFreeRam()));
}

void MenuPopoverPresenter::refresh() {
    AppStore* store = store_.data();
    const MonitorStore* monitors = store != nullptr ? store->monitors() : nullptr;
    // One copy per drawing, so every section shows the same pass.
    std::optional<MonitorReading> reading = monitors ? monitors->reading() : std::nullopt;
    // Points into the local copy above, so it is valid only within this call; null when there is
    // no store or no reading yet.
    const MonitorReading* r = reading ? &*reading : nullptr;
    std::optional<DefinitionsService::Status> definitions =
        store != nullptr ? store->definitionsStatus() : std::nullopt;
    const Date now = environment_.now();

    const HealthResult health = monitors ? monitors->health() : HealthResult{"unknown", 0, {}};
    healthScore_ = qs(PopoverFormat::badgeScore(health.score));
    header_ = qs(PopoverFormat::header(health.points));

    tiles_.clear();
    for (const auto& tile :
         PopoverFormat::tiles({r, trashBytes_, definitions ? &*definitions : nullptr, now})) {
        // An absent detail or progress becomes an invalid QVariant, which QML sees as undefined
        // and can tell apart from an empty text or a progress of 0.
        tiles_.append(QVariantMap{{"symbol", qs(tile.symbol)},
                                  {"label", qs(tile.label)},
                                  {"value", qs(tile.value)},
                                  {"detail", tile.detail ? QVariant(qs(*tile.detail)) : QVariant()},
                                  {"progress", tile.progress ? QVariant(*tile.progress) : QVariant()},
                                  {"warning", tile.warning},
                                  {"extra", extraName(tile.extra)}});
    }
    segments_.clear();
    // Without a free-space figure the segments stay empty rather than keeping those of the
    // previous pass.
    if (r && r->diskFree)
        for (const auto& segment : PopoverFormat::storageSegments(*r))
            segments_.append(
                QVariantMap{{"id", qs(segment.id)}, {"value", segment.value}, {"tone", qs(segment.tone)}});
    processes_.clear();
    for (const auto& row : PopoverFormat::processes(r))
        processes_.append(
            QVariantMap{{"pid", row.pid}, {"name", qs(row.name)}, {"figures", qs(row.figures)}});

    emit changed();
}

// Keeps the first items up to the limit, in the list's order. Positions in this shortened list are
// the indexes runRecommendation() accepts.
void MenuPopoverPresenter::refreshRecommendations() {
    recommendations_.clear();
    for (const auto& item : recommendationList_.items()) {
        if (recommendations_.size() == qsizetype(PopoverFormat::recommendationCount))
            break;
        recommendations_.append(item);
    }
    emit changed();
}

void MenuPopoverPresenter::shown() {
    measure();
    // The suggestions read the monitor's Trash figure: bring it up to date as well.
    if (AppStore* store = store_.data())
        store->monitors()->measureTrashNow();
}

// Each call takes a new number, and a result counts only if its number is still the latest. If
// walk 2 starts while walk 1 is running, measurement_ is 2, so walk 1's result is dropped
// whichever ends first.
void MenuPopoverPresenter::measure() {
    const uint64_t measurement = ++measurement_;
    QPointer<MenuPopoverPresenter> self(this);
    spawn(measureTask(self, measurement, environment_.measureTrash, [self](uint64_t which, int64_t bytes) {
        auto* presenter = self.data();
        if (presenter == nullptr || which != presenter->measurement_)
            return;
        // Only a different size is worth rebuilding the tiles for; trashMeasured() is emitted
        // either way, but not for a superseded walk.
        if (presenter->trashBytes_ != bytes) {
            presenter->trashBytes_ = bytes;
            presenter->refresh();
        }
        emit presenter->trashMeasured();
    }));
}

void MenuPopoverPresenter::emptyTrash() {
    // The question closes even when an emptying is already running and the request goes no
    // further.
    setConfirmTrash(false);
    if (emptyingTrash())
        return;
    AppStore* store = store_.data();
    if (MonitorStore* monitors = store != nullptr ? store->monitors() : nullptr)
        monitors->emptyTrash();
}

void MenuPopoverPresenter::freeRam() {
    // Without the helper the button is off; nothing to ask.
    const AppStore* store = store_.data();
    if (store == nullptr || !store->helper())
        return;
    platform_.freeUpRam();
}

void MenuPopoverPresenter::runRecommendation(int index) {
    // The list may have shrunk since the index was drawn, so one out of range is ignored.
    if (index < 0 || index >= recommendations_.size())
        return;
    // The item is run by its id, not its position, so the full list needs no matching order.
    recommendationList_.run(recommendations_[index].toMap().value("id").toString());
}

} // namespace kestrova::app
