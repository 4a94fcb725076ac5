/*
 * Ties the change signals of one module's run to two callbacks, one for results and one for
 * progress. follow() drops the old connections, remembers the store and the module and attaches to
 * the run in place; after that the store's runsChanged makes it compare runs and move over when
 * they differ.
 */
#include "RunWatch.h"

// GCC 12 sees possible null dereferences inside the inlined checks of QPointer, after the checks.
#pragma GCC diagnostic ignored "-Wnull-dereference"

namespace kestrova::app {

RunWatch::RunWatch(QObject* owner, Callbacks callbacks) : owner_(owner), callbacks_(std::move(callbacks)) {}

RunWatch::~RunWatch() {
    detach();
    // The connections have owner_ as their context, not this object, and their lambdas capture
    // this. If the owner lives longer, a connection left standing would call into a destroyed
    // watch.
    QObject::disconnect(storeConnection_);
}

void RunWatch::follow(AppStore* store, design::AppModule module) {
    detach();
    QObject::disconnect(storeConnection_);
    store_ = store;
    module_ = module;
    if (store_)
        storeConnection_ = QObject::connect(store_, &AppStore::runsChanged, owner_, [this] {
            // runsChanged names no module, so the run is compared: when this module's run is still
            // the same one, nothing is reconnected and no callback is called.
            if (store_ && store_->run(module_) != run_) {
                detach();
                attach();
                callbacks_.results();
                callbacks_.progress();
            }
        });
    attach();
}

void RunWatch::attach() {
    if (!store_)
        return;
    run_ = store_->run(module_);
    auto results = [this] { callbacks_.results(); };
    auto progress = [this] { callbacks_.progress(); };
    for (auto signal : {&ModuleRun::phaseChanged, &ModuleRun::sessionChanged, &ModuleRun::snapshotChanged,
                        &ModuleRun::errorChanged, &ModuleRun::lastRunChanged, &ModuleRun::breakdownChanged,
                        &ModuleRun::recordsWaitingChanged, &ModuleRun::logUnwrittenChanged})
        runConnections_.push_back(QObject::connect(run_, signal, owner_, results));
    for (auto signal : {&ModuleRun::progressMessageChanged, &ModuleRun::progressBytesChanged,
                        &ModuleRun::moduleProgressChanged, &ModuleRun::cleanProgressChanged,
                        &ModuleRun::progressLogChanged, &ModuleRun::stoppingChanged})
        runConnections_.push_back(QObject::connect(run_, signal, owner_, progress));
}

void RunWatch::detach() {
    for (auto& connection : runConnections_)
        QObject::disconnect(connection);
    runConnections_.clear();
    run_ = nullptr;
}

} // namespace kestrova::app
