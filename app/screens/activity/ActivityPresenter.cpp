/*
 * Turns the totals of the history model and the readings of the state's monitors into texts a page
 * can show as they are. setStore() rewires the signals and unbinds a history read from another
 * state; load() is what binds the model and starts a read. The model's loaded signal then sets
 * `loaded_` and announces the months, tiles and run count together, while health changes pass
 * straight through from the monitors.
 */
#include "ActivityPresenter.h"

// GCC 12 reports null dereferences behind the QPointer checks below, where none can be.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "cleanup/Format.h"
#include "design/QtText.h"
#include "state/MonitorStore.h"

namespace kestrova::app {

ActivityPresenter::ActivityPresenter(QObject* parent) : QObject(parent) {
    // A loaded signal that comes while the model has no store doesn't count as a finished load.
    connect(&history_, &ActivityHistoryModel::loaded, this, [this] {
        loaded_ = history_.store() != nullptr;
        emit historyChanged();
    });
}

void ActivityPresenter::setStore(AppStore* store) {
    if (store_ == store)
        return;
    // Two objects are disconnected because health comes from the monitors and the database signal
    // from the store itself; either one left connected would keep driving this presenter from the
    // old state.
    if (store_) {
        disconnect(store_->monitors(), nullptr, this, nullptr);
        disconnect(store_, nullptr, this, nullptr);
    }
    store_ = store;
    // A wait for the old state's database isn't carried over: the new state is read only when
    // load() is called again.
    loadWanted_ = false;
    // What was read from another state is not this state's history.
    if (history_.store() && history_.store() != store) {
        history_.setStore(nullptr);
        loaded_ = false;
        emit historyChanged();
    }
    if (store_) {
        connect(store_->monitors(), &MonitorStore::healthChanged, this, &ActivityPresenter::healthChanged);
        // The page shown while the start still set right a run cut short reads once it is done.
        connect(store_, &AppStore::dbChanged, this, [this] {
            if (loadWanted_)
                load();
        });
    }
    emit storeChanged();
    emit healthChanged();
}

void ActivityPresenter::load() {
    auto* store = store_.data();
    if (!store)
        return;
    // Assigned rather than only set, so a load that goes through clears the wait and a later
    // dbChanged doesn't read again.
    loadWanted_ = !store->db();
    if (loadWanted_)
        return;
    store->startMonitorLoop();
    store->monitors()->measureTrashNow();
    if (history_.store() == store)
        history_.reload();
    else
        history_.setStore(store);
}

int ActivityPresenter::runs() const {
    return static_cast<int>(history_.totalRuns());
}

QVariantList ActivityPresenter::monthsValue() const {
    QVariantList list;
    for (int row = 0; row < history_.count(); ++row) {
        const auto month = history_.get(row);
        list.append(QVariantMap{{"id", month.value("month").toString()},
                                {"runs", QString::number(month.value("runs").toLongLong()) + " runs"},
                                {"items", QString::number(month.value("items").toLongLong()) + " items"},
                                {"bytes", qt::text(Format::bytes(month.value("bytes").toLongLong()))}});
    }
    return list;
}

QVariantList ActivityPresenter::tilesValue() const {
    auto tile = [](const char* symbol, const QString& value, const char* caption) {
        return QVariantMap{{"symbol", symbol}, {"value", value}, {"caption", caption}};
    };
    return {tile("trash.fill", qt::text(Format::bytes(history_.totalBytes())), "freed in total"),
            tile("doc.on.doc", QString::number(history_.totalItems()), "items removed"),
            tile("app.badge.checkmark", QString::number(history_.totalApps()), "apps uninstalled"),
            tile("wrench.adjustable", QString::number(history_.totalTasks()), "tasks run"),
            tile("clock", history_.minutesSaved(), "saved, roughly")};
}

// Without a state the score is "unknown" and healthText() ends in 0 points.
QString ActivityPresenter::healthScore() const {
    const auto* store = store_.data();
    return store ? store->monitors()->healthScore() : QString("unknown");
}

QString ActivityPresenter::healthText() const {
    const auto* store = store_.data();
    return QString::fromUtf8("System health \u00b7 ") +
           QString::number(store ? store->monitors()->healthPoints() : 0);
}

} // namespace kestrova::app
