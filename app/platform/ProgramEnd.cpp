#include "platform/ProgramEnd.h"

#include "database/DatabaseFolder.h"
#include "helperclient/HelperClient.h"
#include "platform/SingleInstance.h"
#include "state/AppStore.h"
#include "state/JobPool.h"
#include "state/UserDefaults.h"

#include <QGuiApplication>
#include <QWindow>

namespace kestrova::app {

void endProgram(AppStore& store, JobPool& jobs) {
    SingleInstance::leave();
    for (auto* window : QGuiApplication::topLevelWindows())
        window->hide();
    if (const auto& helper = store.helper())
        helper->hangUp();
    jobs.shutdown();
    // After the jobs, which ran any rewrite of the preferences still queued: one more try only
    // where the disk refused that.
    store.defaults().saveBeforeEnd(preferencesWaitAtMost);
}

void letGoOfTheFolder() {
    DatabaseFolder::letGoOnceClosed();
}

} // namespace kestrova::app
