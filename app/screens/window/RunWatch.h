// Follows the run of one module for a presenter: every field change of that run, and the run
// itself being replaced (a start over puts a fresh run in its place), reach the presenter's
// callbacks. Main thread only.
#pragma once

#include "design/AppModule.h"
#include "state/AppStore.h"
#include "state/ModuleRun.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace kestrova::app {

class RunWatch {
public:
    struct Callbacks {
        std::function<void()> results;  // phase, session, snapshot, error, last run, breakdown
        std::function<void()> progress; // scan and run progress
    };

    RunWatch(QObject* owner, Callbacks callbacks);
    ~RunWatch();
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

    // Starts following `module`'s run in `store` (either may be null: then nothing is followed).
    void follow(AppStore* store, design::AppModule module);
    ModuleRun* run() const { return run_; }

private:
    void attach();
    void detach();

    QObject* owner_;
    Callbacks callbacks_;
    QPointer<AppStore> store_;
    design::AppModule module_ = design::AppModule::omnisweep;
    QPointer<ModuleRun> run_;
    std::vector<QMetaObject::Connection> runConnections_;
    QMetaObject::Connection storeConnection_;
};

} // namespace kestrova::app
