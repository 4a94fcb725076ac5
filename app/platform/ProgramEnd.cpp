#include "platform/ProgramEnd.h"

#include "database/DatabaseFolder.h"
#include "helperclient/HelperClient.h"
#include "platform/SingleInstance.h"
#include "state/AppStore.h"
#include "state/JobPool.h"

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
}

void letGoOfTheFolder() {
    DatabaseFolder::letGoOnceClosed();
}

} // namespace kestrova::app
