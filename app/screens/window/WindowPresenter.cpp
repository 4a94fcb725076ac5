/*
 * Turns the store's state into the properties the main window binds to, and the window's commands
 * into changes of the store. setStore() connects to the store and computes everything once; from
 * then on signals drive it, with watchRuns() renewing the connections whenever the runs change.
 * The refresh methods compute their value anew and emit only if it differs from the one they keep,
 * while canGoBack() keeps nothing and reads the store on each call.
 */
#include "WindowPresenter.h"

// GCC 12 sees possible null dereferences inside the inlined checks of QPointer, after the checks.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "design/QtText.h"
#include "screens/window/WindowRules.h"
#include "state/RunModes.h"
#include "state/UserDefaults.h"

namespace kestrova::app {

WindowPresenter::WindowPresenter(QObject* parent) : QObject(parent) {}

void WindowPresenter::setStore(AppStore* store) {
    if (store_ == store)
        return;
    // The previous store may live on, so its connections are cut; otherwise its changes would
    // still refresh this presenter.
    for (auto& connection : storeConnections_)
        QObject::disconnect(connection);
    storeConnections_.clear();
    store_ = store;
    if (store_) {
        storeConnections_.push_back(connect(store_, &AppStore::runsChanged, this, [this] {
            watchRuns();
            refreshBadges();
        }));
        storeConnections_.push_back(
            connect(store_, &AppStore::selectionChanged, this, &WindowPresenter::backChanged));
        storeConnections_.push_back(
            connect(&store_->defaults(), &UserDefaults::changed, this, &WindowPresenter::refreshMenu));
    }
    emit storeChanged();
    watchRuns();
    refreshBadges();
    refreshMenu();
}

// Drops the connections to all runs and makes them again from the store's present map. Without the
// clearing, a run that stayed in place would be connected twice and refresh twice for each change.
void WindowPresenter::watchRuns() {
    for (auto& connection : runConnections_)
        QObject::disconnect(connection);
    runConnections_.clear();
    if (!store_)
        return;
    for (const auto& [module, run] : store_->runs()) {
        if (!run)
            continue;
        runConnections_.push_back(connect(run, &ModuleRun::phaseChanged, this, [this] {
            refreshBadges();
            emit backChanged();
        }));
        runConnections_.push_back(
            connect(run, &ModuleRun::snapshotChanged, this, &WindowPresenter::refreshBadges));
    }
}

void WindowPresenter::refreshBadges() {
    QStringList badges;
    if (store_)
        for (auto module : WindowRules::badgeModules(store_->runs()))
            badges.push_back(qt::text(design::AppModules::rawValue(module)));
    if (badges == badges_)
        return;
    badges_ = badges;
    emit badgesChanged();
}

void WindowPresenter::refreshMenu() {
    // Without a store there is no stored choice, so the rule gets std::nullopt and answers shown,
    // unless the run is headless.
    const bool inserted = WindowRules::menuInserted(
        Headless::active(), store_ ? store_->defaults().boolean(UserDefaults::menuEnabledKey) : std::nullopt);
    if (inserted == menuInserted_)
        return;
    menuInserted_ = inserted;
    emit menuInsertedChanged();
}

void WindowPresenter::trayRemoved() {
    if (!menuInserted_)
        return;
    // Only the kept flag changes, not the stored choice. The next refreshMenu() therefore finds a
    // difference if that choice still says shown, and brings the monitor back.
    menuInserted_ = false;
    emit menuInsertedChanged();
}

QVariantList WindowPresenter::modulesMenu() const {
    QVariantList items;
    for (const auto& item : WindowRules::modulesMenu())
        items.push_back(QVariantMap{{"module", qt::text(design::AppModules::rawValue(item.module))},
                                    {"title", qt::text(item.title)},
                                    {"shortcut", qt::text(item.shortcut)}});
    return items;
}

void WindowPresenter::selectPosition(int position) {
    const auto& all = design::AppModules::allCases;
    // Position 1 selects allCases[0]. Zero, negative numbers and positions past the last module
    // are ignored, as is a call without a store.
    if (store_ && position >= 1 && position <= static_cast<int>(all.size()))
        store_->setSelection(all[static_cast<std::size_t>(position - 1)]);
}

bool WindowPresenter::canGoBack() const {
    if (!store_)
        return false;
    // A selected module with no entry in the map, or whose run is gone, answers false.
    auto found = store_->runs().find(store_->selection());
    return found != store_->runs().end() && found->second &&
           found->second->phase() == ModuleRun::Phase::manager;
}

void WindowPresenter::goBack() {
    // Checked here too, so a call outside the manager phase cannot push a scanning or running
    // module to its results.
    if (!canGoBack())
        return;
    store_->run(store_->selection())->setPhase(ModuleRun::Phase::results);
}

} // namespace kestrova::app
