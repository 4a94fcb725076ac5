/*
 * Keeps the list of recommendations in step with the application state. Each change of an input
 * leads to refresh, which gathers the inputs afresh, has Recommendations work out the list and
 * announces it only if its visible content differs. QML reads the entries through items and hands
 * an entry's id back to run, which calls the closure stored with it. Those closures come from
 * actions and hold weak pointers to the list and the store.
 */
#include "state/RecommendationList.h"

// GCC 12 reports null dereferences behind the QPointer and store checks below, where none can be.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "state/UserDefaults.h"

#include <chrono>

namespace kestrova::app {
namespace {

// The names match except for clutter, which is shown as the Heapwise section. With no default
// label the compiler can warn when a new Module is not handled; the return after the switch covers
// a value outside the enum.
design::AppModule appModule(Module module) {
    switch (module) {
    case Module::omnisweep:
        return design::AppModule::omnisweep;
    case Module::cleanup:
        return design::AppModule::cleanup;
    case Module::protection:
        return design::AppModule::protection;
    case Module::performance:
        return design::AppModule::performance;
    case Module::applications:
        return design::AppModule::applications;
    case Module::clutter:
        return design::AppModule::heapwise;
    case Module::orbiscope:
        return design::AppModule::orbiscope;
    }
    return design::AppModule::omnisweep;
}

// Compares what items shows, in order; lists of different length are unequal. `run` is left out
// because std::function objects cannot be compared with each other.
bool sameItems(const std::vector<Recommendation>& a, const std::vector<Recommendation>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.id == y.id && x.symbol == y.symbol && x.text == y.text && x.action == y.action;
    });
}

} // namespace

RecommendationList::RecommendationList(QObject* parent) : QObject(parent) {}

design::AppModule RecommendationList::section(Module module) {
    return appModule(module);
}

void RecommendationList::setStore(AppStore* store) {
    if (store == store_)
        return;
    // Signals come from three objects, so all three are disconnected; otherwise the former store's
    // monitor would go on refreshing this list.
    if (store_) {
        disconnect(store_, nullptr, this, nullptr);
        disconnect(store_->monitors(), nullptr, this, nullptr);
        disconnect(store_->defaultsStore(), nullptr, this, nullptr);
    }
    store_ = store;
    if (store_) {
        // Every input of the rules.
        connect(store_, &AppStore::lastOmnisweepAtChanged, this, &RecommendationList::refresh);
        connect(store_, &AppStore::helperStatusChanged, this, &RecommendationList::refresh);
        connect(store_->monitors(), &MonitorStore::readingChanged, this, &RecommendationList::refresh);
        connect(store_->monitors(), &MonitorStore::trashBytesChanged, this, &RecommendationList::refresh);
        connect(store_->defaultsStore(), &DefaultsStore::menuEnabledChanged, this,
                &RecommendationList::refresh);
    }
    emit storeChanged();
    // Also runs for a null store, which empties the list.
    refresh();
}

void RecommendationList::refresh() {
    std::vector<Recommendation> next;
    if (auto* store = store_.data()) {
        Recommendations::Inputs inputs;
        inputs.lastOmnisweepAt = store->lastOmnisweepAt();
        inputs.helperStatus = store->helperStatus();
        const auto& reading = store->monitors()->reading();
        // Points into the monitor's own reading without a copy, so it is meant for this call only;
        // null before the first pass.
        inputs.reading = reading ? &*reading : nullptr;
        inputs.menuEnabled = store->userDefaults().boolean(UserDefaults::menuEnabledKey);
        inputs.trashBytes = store->monitors()->trashBytes();
        // Time passing sends no signal of its own. While the monitor runs, each new reading brings
        // a refresh, and with it a current time.
        inputs.now = std::chrono::system_clock::now();
        next = Recommendations::current(inputs, actions());
    }
    // Compared before the move below, which replaces the old list.
    const bool changed = !sameItems(items_, next);
    // Stored even when nothing visible changed: the new entries carry closures bound to the
    // present store, while the old ones may point to a former one.
    items_ = std::move(next);
    if (changed)
        emit itemsChanged();
}

QVariantList RecommendationList::items() const {
    QVariantList list;
    for (const auto& item : items_)
        list.append(QVariantMap{{"id", QString::fromStdString(item.id)},
                                {"symbol", QString::fromStdString(item.symbol)},
                                {"text", QString::fromStdString(item.text)},
                                {"action", QString::fromStdString(item.action)}});
    return list;
}

// The answer says whether the id is in the present list, not whether anything was done: an entry
// without an action still gives true, and an id that a refresh has removed gives false.
bool RecommendationList::run(const QString& id) {
    const auto key = id.toStdString();
    for (const auto& item : items_)
        if (item.id == key) {
            if (item.run)
                item.run();
            return true;
        }
    return false;
}

// Built anew for every refresh, so each closure stays with the store that was set at that time. If
// that store is gone when the closure runs, its part is skipped.
Recommendations::Actions RecommendationList::actions() {
    QPointer<RecommendationList> self(this);
    QPointer<AppStore> store = store_;
    Recommendations::Actions actions;
    actions.openModule = [self, store](Module module) {
        if (auto* state = store.data())
            state->setSelection(appModule(module));
        if (auto* list = self.data())
            emit list->moduleOpened();
    };
    actions.scan = [self, store](Module module) {
        if (auto* state = store.data()) {
            // The section is selected before its scan starts, and moduleOpened follows once both
            // calls have returned.
            state->setSelection(appModule(module));
            state->scan(appModule(module));
        }
        if (auto* list = self.data())
            emit list->moduleOpened();
    };
    actions.emptyTrash = [self, store] {
        auto* list = self.data();
        // With confirmEmptyTrash_ set nothing is deleted here: the signal leaves the question, and
        // the emptying after it, to whoever listens.
        if (list && list->confirmEmptyTrash_)
            emit list->emptyTrashRequested();
        else if (auto* state = store.data())
            state->monitors()->emptyTrash();
    };
    actions.installHelper = [store] {
        if (auto* state = store.data())
            state->installHelper();
    };
    actions.turnOnMenu = [store] {
        if (auto* state = store.data())
            state->defaultsStore()->setMenuEnabled(true);
    };
    return actions;
}

} // namespace kestrova::app
