/*
 * Keeps a list of findings in step with a run's snapshot and a filter set through properties. Each
 * setter edits a copy of the filter and hands it to changeFilter(), which starts a pass through
 * schedule() if something differs; a new snapshot starts one too. The pass filters on a worker
 * with its own copies, and show() then swaps in rows, sums and application filter names together.
 * A generation number makes sure that only the newest pass is shown, and until then the previous
 * rows stay.
 */
#include "models/FindingFilterModel.h"

// GCC 12 reports null dereferences in the copies std::function makes of the lambdas below, not in
// this code.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "design/QtText.h"
#include "models/SnapshotKeys.h"
#include "state/JobPool.h"
#include "state/ModuleRun.h"

#include <chrono>

namespace kestrova::app {

using qt::text;

FindingFilterModel::FindingFilterModel(QObject* parent) : FindingListModel(parent) {}

FindingFilterModel::~FindingFilterModel() {
    // The worker holds no claim on the model, so this just spares it useless work; a result
    // already posted finds its QPointer null and is dropped.
    if (pass_)
        pass_->request_stop();
}

void FindingFilterModel::setRun(ModuleRun* run) {
    if (run == run_)
        return;
    // Without this, the former run's changes would still trigger setSource().
    if (run_)
        disconnect(run_, nullptr, this, nullptr);
    run_ = run;
    if (run_)
        connect(run_, &ModuleRun::snapshotChanged, this, [this] { setSource(run_->snapshot()); });
    emit runChanged();
    setSource(run_ ? run_->snapshot() : nullptr);
}

void FindingFilterModel::setSource(SharedSnapshot snapshot) {
    // source_ must hold the new snapshot before schedule() captures it. The old one is kept in a
    // local so that its release can be handed to the pool.
    auto previous = std::exchange(source_, std::move(snapshot));
    schedule();
    // Freeing a large snapshot is no work for a frame.
    JobPool::shared().dispose(std::move(previous));
}

QString FindingFilterModel::category() const {
    // With several categories, or none, there is no single name to give, and the result is empty.
    return filter_.categories.size() == 1 ? text(rawValue(*filter_.categories.begin())) : QString();
}

void FindingFilterModel::setCategory(const QString& category) {
    setCategories(category.isEmpty() ? QStringList() : QStringList{category});
}

QStringList FindingFilterModel::categories() const {
    QStringList names;
    for (auto category : filter_.categories)
        names.append(text(rawValue(category)));
    return names;
}

void FindingFilterModel::setCategories(const QStringList& categories) {
    auto next = filter_;
    next.categories.clear();
    // Names that match no category are left out, and repeated ones collapse in the set. An empty
    // set stands for every category.
    for (const auto& name : categories)
        if (auto category = fromRawValue<FindingCategory>(name.toStdString()))
            next.categories.insert(*category);
    changeFilter(std::move(next));
}

QString FindingFilterModel::groupId() const {
    return filter_.groupId ? QString::fromStdString(*filter_.groupId) : QString();
}

void FindingFilterModel::setGroupId(const QString& groupId) {
    auto next = filter_;
    next.groupId = groupId.isEmpty() ? std::nullopt : std::optional<std::string>(groupId.toStdString());
    changeFilter(std::move(next));
}

QString FindingFilterModel::grouping() const {
    switch (filter_.grouping) {
    case FindingFilter::Grouping::size:
        return "size";
    case FindingFilter::Grouping::accessed:
        return "accessed";
    case FindingFilter::Grouping::kind:
        break;
    }
    return "kind";
}

void FindingFilterModel::setGrouping(const QString& grouping) {
    // An unknown name leaves the filter as it is.
    if (auto parsed = FindingFilter::groupingNamed(grouping.toStdString())) {
        auto next = filter_;
        next.grouping = *parsed;
        changeFilter(std::move(next));
    }
}

void FindingFilterModel::setBucket(const QString& bucket) {
    auto next = filter_;
    next.bucket = bucket.toStdString();
    changeFilter(std::move(next));
}

void FindingFilterModel::setAppFilter(const QString& filter) {
    auto next = filter_;
    next.appFilter = filter.toStdString();
    changeFilter(std::move(next));
}

void FindingFilterModel::setSearch(const QString& search) {
    auto next = filter_;
    next.search = search;
    changeFilter(std::move(next));
}

QString FindingFilterModel::sortKey() const {
    switch (filter_.sortKey) {
    case FindingFilter::SortKey::size:
        return "size";
    case FindingFilter::SortKey::name:
        return "name";
    case FindingFilter::SortKey::date:
        return "date";
    case FindingFilter::SortKey::lastOpened:
        return "lastOpened";
    case FindingFilter::SortKey::none:
        break;
    }
    return {};
}

void FindingFilterModel::setSortKey(const QString& key) {
    if (auto parsed = FindingFilter::sortKeyNamed(key.toStdString())) {
        auto next = filter_;
        next.sortKey = *parsed;
        changeFilter(std::move(next));
    }
}

void FindingFilterModel::setAscending(bool ascending) {
    auto next = filter_;
    next.ascending = ascending;
    changeFilter(std::move(next));
}

// Comparing first means that setting a property to the value it has costs no pass. filterChanged()
// goes out before the pass ends, so the properties already read the new filter while the rows are
// still those of the old one.
void FindingFilterModel::changeFilter(FindingFilter next) {
    if (next == filter_)
        return;
    filter_ = std::move(next);
    emit filterChanged();
    schedule();
}

QString FindingFilterModel::idAt(int row) const {
    // A displayed row is not a position in the snapshot; recordAt() translates it.
    return row >= 0 && row < count() ? text(snapshot()->findings[recordAt(row)].id) : QString();
}

std::vector<uint32_t> FindingFilterModel::selectRows(const SessionSnapshot& snapshot) const {
    // Runs the whole pass on the calling thread, without shared keys or a way to stop it.
    return filter_.apply(snapshot, std::chrono::system_clock::now()).rows;
}

void FindingFilterModel::schedule() {
    // Raising the number outdates a pass that has already posted its result, which a stop request
    // alone could no longer hold back.
    const auto generation = ++generation_;
    if (pass_)
        pass_->request_stop();
    pass_.reset();
    if (!source_) {
        // With no snapshot there is nothing to compute, so the list is emptied at once and busy is
        // cleared.
        show(nullptr, filter_, {}, {});
        return;
    }
    pass_ = std::make_shared<std::stop_source>();
    setBusy(true);
    QPointer<FindingFilterModel> self(this);
    // Application names are gathered only if the filter can list applications; otherwise the name
    // list becomes empty.
    const bool withApps = filter_.categories.empty() || filter_.categories.contains(FindingCategory::app);
    JobPool::shared().start(
        pass_->get_token(),
        [self, generation, withApps, snapshot = source_, filter = filter_,
         now = std::chrono::system_clock::now()](std::stop_token stop) {
            // A pass overtaken while still waiting in the queue ends before it builds any keys.
            if (stop.stop_requested())
                return;
            auto keys = SnapshotKeys::of(snapshot);
            auto result = filter.apply(*snapshot, now, stop, {keys.get(), nullptr});
            auto appNames = withApps ? FindingFilter::appFilterNames(*snapshot) : std::vector<std::string>();
            // A stopped apply() returns partial rows, so this check must come before the result is
            // posted.
            if (stop.stop_requested())
                return;
            JobPool::shared().post([self, generation, snapshot, filter, result = std::move(result),
                                    appNames = std::move(appNames)]() mutable {
                // A pass overtaken by a newer one, or whose model is gone, is dropped.
                if (!self || generation != self->generation_)
                    return;
                self->show(std::move(snapshot), filter, std::move(result), std::move(appNames));
            });
        },
        JobPool::Priority::interactive);
}

void FindingFilterModel::show(SharedSnapshot snapshot, const FindingFilter& filter,
                              FindingFilter::Result result, std::vector<std::string> appNames) {
    // False on the first show and whenever the filter differs from the one behind the rows now
    // displayed. A new snapshot under an unchanged filter gives true.
    const bool sameSelection = shownFilter_ && *shownFilter_ == filter;
    shownFilter_ = filter;
    // Holding the old snapshot across showRows() keeps its last release from happening there, so
    // the pool can take it.
    auto previous = this->snapshot();
    showRows(std::move(snapshot), std::move(result.rows), sameSelection);
    JobPool::shared().dispose(std::move(previous));
    result.rows.clear();
    shownResult_ = std::move(result);
    QStringList names;
    for (const auto& name : appNames)
        names.append(text(name));
    appFilterNames_ = std::move(names);
    // Sent once both the sums and the names are in place, so that listeners read values of the
    // same pass.
    emit aggregatesChanged();
    pass_.reset();
    setBusy(false);
}

void FindingFilterModel::setBusy(bool busy) {
    if (busy == busy_)
        return;
    busy_ = busy;
    emit busyChanged();
}

} // namespace kestrova::app
