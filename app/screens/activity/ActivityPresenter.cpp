#include "ActivityPresenter.h"

#include "cleanup/EmptyTrash.h"
#include "cleanup/Format.h"
#include "design/AppModule.h"
#include "monitors/Recommendations.h"
#include "platform/Trash.h"
#include "state/MainTask.h"
#include "state/MonitorStore.h"
#include "state/UserDefaults.h"

#include <algorithm>
#include <map>

namespace kestrova::app {
namespace {

using design::AppModule;

// Runs that ended and wrote their log, grouped in the database: a few rows per month.
constexpr const char* historySql =
    "SELECT substr(started_at, 1, 7) AS month, action, COUNT(*) AS runs, SUM(bytes_freed) AS bytes, "
    "SUM(items_removed) AS items\n"
    "FROM cleanup_run WHERE status IN ('done','partial','cancelled') AND log_path IS NOT NULL\n"
    "GROUP BY month, action ORDER BY month DESC";
// The parts of merged runs that uninstalled applications or ran tasks. Their items and bytes are
// already in the umbrella row, so they count only towards applications and tasks.
constexpr const char* partsSql =
    "SELECT substr(started_at, 1, 7) AS month, action, SUM(items_removed) AS items\n"
    "FROM cleanup_run WHERE status IN ('done','partial','cancelled') AND log_path IS NULL "
    "AND action IN ('uninstall','run')\n"
    "GROUP BY month, action ORDER BY month DESC";

AppModule appModule(Module module) {
    switch (module) {
    case Module::omnisweep:
        return AppModule::omnisweep;
    case Module::cleanup:
        return AppModule::cleanup;
    case Module::protection:
        return AppModule::protection;
    case Module::performance:
        return AppModule::performance;
    case Module::applications:
        return AppModule::applications;
    case Module::clutter:
        return AppModule::heapwise;
    case Module::orbiscope:
        return AppModule::orbiscope;
    }
    return AppModule::omnisweep;
}

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

Task loadTask(QPointer<ActivityPresenter> presenter, std::shared_ptr<AppDatabase> db,
              std::function<void(ActivityPresenter::History)> done) {
    auto job = onWorker({}, [db](std::stop_token) { return ActivityPresenter::fetch(*db); });
    auto outcome = co_await job;
    if (!presenter)
        co_return;
    done(ActivityPresenter::aggregate(outcome.failed() ? std::vector<ActivityPresenter::Agg>{}
                                                       : outcome.get()));
}

Task trashTask(QPointer<ActivityPresenter> presenter, bool empty, std::function<void(int64_t)> done) {
    auto job = onWorker({}, [empty](std::stop_token stop) -> int64_t {
        if (empty) {
            try {
                EmptyTrash::run(Trash::homeTrashLocation(), stop);
            } catch (...) {
                // What could not go stays and is measured below.
            }
        }
        return MonitorStore::measureTrash(stop);
    });
    auto outcome = co_await job;
    if (!presenter)
        co_return;
    done(outcome.failed() ? 0 : outcome.get());
}

} // namespace

void ActivityPresenter::setStore(AppStore* store) {
    if (store_ == store)
        return;
    if (store_) {
        disconnect(store_, nullptr, this, nullptr);
        disconnect(store_->monitors(), nullptr, this, nullptr);
        disconnect(&store_->defaults(), nullptr, this, nullptr);
    }
    store_ = store;
    if (store_)
        connect(store_, &QObject::destroyed, this, [this] { store_ = nullptr; });
    if (store_) {
        connect(store_->monitors(), &MonitorStore::healthChanged, this, &ActivityPresenter::healthChanged);
        for (auto signal : {&MonitorStore::healthChanged, &MonitorStore::readingChanged})
            connect(store_->monitors(), signal, this, &ActivityPresenter::suggestionsChanged);
        for (auto signal : {&AppStore::fdaGrantedChanged, &AppStore::lastOmnisweepAtChanged,
                            &AppStore::helperStatusChanged})
            connect(store_, signal, this, &ActivityPresenter::suggestionsChanged);
        connect(&store_->defaults(), &UserDefaults::changed, this, &ActivityPresenter::suggestionsChanged);
    }
    emit storeChanged();
    emit healthChanged();
    emit suggestionsChanged();
}

void ActivityPresenter::load() {
    if (!store_ || !store_->db())
        return;
    store_->startMonitorLoop();
    measureTrash();
    QPointer<ActivityPresenter> self(this);
    spawn(loadTask(self, store_->db(), [this](History history) {
        history_ = std::move(history);
        loaded_ = true;
        emit historyChanged();
    }));
}

void ActivityPresenter::measureTrash() {
    QPointer<ActivityPresenter> self(this);
    spawn(trashTask(self, false, [this](int64_t bytes) {
        trashBytes_ = bytes;
        emit trashChanged();
        emit suggestionsChanged();
    }));
}

void ActivityPresenter::emptyTrash() {
    if (emptying_)
        return;
    emptying_ = true;
    emit trashChanged();
    QPointer<ActivityPresenter> self(this);
    spawn(trashTask(self, true, [this](int64_t bytes) {
        emptying_ = false;
        trashBytes_ = bytes;
        emit trashChanged();
        emit suggestionsChanged();
    }));
}

std::vector<ActivityPresenter::Agg> ActivityPresenter::fetch(AppDatabase& db) {
    return db.read([](Connection& connection) {
        std::vector<Agg> rows;
        auto statement = connection.prepare(historySql);
        while (statement->executeStep())
            rows.push_back({statement->getColumn(0).getString(), statement->getColumn(1).getString(),
                            statement->getColumn(2).getInt64(), statement->getColumn(3).getInt64(),
                            statement->getColumn(4).getInt64()});
        auto parts = connection.prepare(partsSql);
        while (parts->executeStep())
            rows.push_back({parts->getColumn(0).getString(), parts->getColumn(1).getString(), 0, 0,
                            parts->getColumn(2).getInt64()});
        return rows;
    });
}

ActivityPresenter::History ActivityPresenter::aggregate(const std::vector<Agg>& rows) {
    History history;
    std::map<std::string, MonthRow> months;
    for (const auto& row : rows) {
        auto& totals = history.totals;
        if (row.action == "uninstall")
            totals.apps += row.items;
        else if (row.action == "run")
            totals.tasks += row.items;
        // Part rows come with no runs of their own: their items are the umbrella's already.
        if (row.runs == 0)
            continue;
        totals.bytes += row.bytes;
        totals.items += row.items;
        totals.runs += row.runs;
        auto& month = months[row.month];
        month.id = row.month;
        month.bytes += row.bytes;
        month.items += row.items;
        month.runs += row.runs;
    }
    for (auto it = months.rbegin(); it != months.rend(); ++it)
        history.months.push_back(it->second);
    return history;
}

QString ActivityPresenter::minutes(const Totals& totals) {
    const int64_t m =
        static_cast<int64_t>(static_cast<double>(totals.items) * 0.05) + 2 * totals.apps + totals.tasks;
    if (m < 60)
        return QString::number(m) + " min";
    return QString::number(m / 60) + " h " + QString::number(m % 60) + " min";
}

QVariantList ActivityPresenter::monthsValue() const {
    QVariantList list;
    for (const auto& month : history_.months)
        list.append(QVariantMap{{"id", qtext(month.id)},
                                {"runs", QString::number(month.runs) + " runs"},
                                {"items", QString::number(month.items) + " items"},
                                {"bytes", qtext(Format::bytes(month.bytes))}});
    return list;
}

QVariantList ActivityPresenter::tilesValue() const {
    const auto& t = history_.totals;
    auto tile = [](const char* symbol, const QString& value, const char* caption) {
        return QVariantMap{{"symbol", symbol}, {"value", value}, {"caption", caption}};
    };
    return {tile("trash.fill", qtext(Format::bytes(t.bytes)), "freed in total"),
            tile("doc.on.doc", QString::number(t.items), "items removed"),
            tile("app.badge.checkmark", QString::number(t.apps), "apps uninstalled"),
            tile("wrench.adjustable", QString::number(t.tasks), "tasks run"),
            tile("clock", minutes(t), "saved, roughly")};
}

QString ActivityPresenter::healthScore() const {
    return store_ ? store_->monitors()->healthScore() : QString("unknown");
}

QString ActivityPresenter::healthText() const {
    return QString::fromUtf8("Mac health \u00b7 ") +
           QString::number(store_ ? store_->monitors()->healthPoints() : 0);
}

Recommendations::Inputs ActivityPresenter::recommendationInputs() const {
    Recommendations::Inputs inputs;
    inputs.fdaGranted = store_->fdaGranted();
    inputs.lastOmnisweepAt = store_->lastOmnisweepAt();
    inputs.helperStatus = store_->helperStatus();
    const auto& reading = store_->monitors()->reading();
    inputs.reading = reading ? &*reading : nullptr;
    inputs.menuEnabled = store_->defaults().boolean(UserDefaults::menuEnabledKey);
    inputs.trashBytes = trashBytes_;
    inputs.now = std::chrono::system_clock::now();
    return inputs;
}

QVariantList ActivityPresenter::suggestionsValue() const {
    QVariantList list;
    if (!store_)
        return list;
    const auto inputs = recommendationInputs();
    for (const auto& item : Recommendations::current(inputs, {}))
        list.append(QVariantMap{{"id", qtext(item.id)},
                                {"symbol", qtext(item.symbol)},
                                {"text", qtext(item.text)},
                                {"action", qtext(item.action)}});
    return list;
}

void ActivityPresenter::runSuggestion(const QString& id) {
    if (!store_)
        return;
    const auto inputs = recommendationInputs();
    // The actions run here and now, while the state and the page are both alive.
    AppStore* store = store_;
    Recommendations::Actions actions;
    actions.openModule = [store](Module module) { store->setSelection(appModule(module)); };
    actions.scan = [store](Module module) { store->scan(appModule(module)); };
    actions.emptyTrash = [this] { emit confirmEmptyTrash(); };
    actions.installHelper = [store] { store->installHelper(); };
    actions.turnOnMenu = [store] { store->defaults().set(UserDefaults::menuEnabledKey, true); };
    for (auto& item : Recommendations::current(inputs, actions))
        if (qtext(item.id) == id && item.run) {
            item.run();
            return;
        }
}

} // namespace kestrova::app
