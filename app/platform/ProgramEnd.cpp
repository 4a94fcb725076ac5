#include "platform/ProgramEnd.h"

#include "database/AppDatabase.h"
#include "database/DatabaseFolder.h"
#include "helperclient/HelperClient.h"
#include "platform/SingleInstance.h"
#include "state/AppStore.h"
#include "state/JobPool.h"
#include "state/UserDefaults.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace kestrova::app {

bool endProgram(AppStore& store, JobPool& jobs) {
    SingleInstance::leave();
    for (auto* window : QGuiApplication::topLevelWindows())
        window->hide();
    if (const auto& helper = store.helper())
        helper->hangUp();
    const auto until = std::chrono::steady_clock::now() + writesWaitAtMost;
    const bool jobsEnded = jobs.shutdown(until);
    // After the jobs, which ran any rewrite of the preferences still queued: one more try only
    // where the disk refused that.
    store.defaults().saveBeforeEnd(preferencesWaitAtMost);
    if (!jobsEnded)
        return false;
    // A run's last batch left going when the run ended: closing the database would wait for it.
    const auto& db = store.db();
    return !db || db->writesLeftDone(until);
}

void endNow(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

void letGoOfTheFolder() {
    DatabaseFolder::letGoOnceClosed();
}

} // namespace kestrova::app
