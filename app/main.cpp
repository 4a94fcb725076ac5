// Entry of the main program: creates the one application state, hands it to the window, and lets
// the window's start-up boot it; a database that cannot be opened is shown in the window instead
// of ending the program.
#include "design/GlyphSmoothing.h"
#include "e2e/E2EIsolation.h"
#include "e2e/E2ERun.h"
#include "platform/DesktopIdentity.h"
#include "platform/OpenFileLimit.h"
#include "platform/ProgramEnd.h"
#include "platform/ShaderCache.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "screens/window/IncubationSlices.h"
#include "screens/window/StartupProbe.h"
#include "screenshot/ScreenshotRun.h"
#include "state/AppEnvironment.h"
#include "state/AppStore.h"
#include "state/JobPool.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char* argv[]) {
    // Before any thread or settings store exists: an end-to-end run keeps to folders of its own.
    kestrova::app::E2EMode::isolateUserFolders();
    kestrova::OpenFileLimit::raiseToHard();
    kestrova::design::useGreyscaleGlyphSmoothing();
    // Before the graphics driver is loaded: it reads where to keep its shaders once.
    kestrova::app::ShaderCache::keepOffTheDisk();
    // Widgets only for the tray icon; the window is Qt Quick.
    QApplication app(argc, argv);
    QApplication::setApplicationName("Wox Quorvanel");
    QApplication::setOrganizationName("Kestrova");
    kestrova::app::applyDesktopIdentity();
    // A later start shows the first one's window and ends here, before it opens anything.
    if (kestrova::app::SingleInstance::handedOver())
        return 0;
    kestrova::app::quitOnTerminationSignals(app);
    // Made here, on the main thread, before anything starts a job.
    auto& jobs = kestrova::app::JobPool::shared();

    int status = 0;
    {
        auto environment = kestrova::app::AppEnvironment::system();
        environment.e2eRun = kestrova::app::E2EMode::start;
        environment.screenshotRun = kestrova::app::ScreenshotMode::start;
        kestrova::app::AppStore store(std::move(environment));
        kestrova::app::IncubationSlices incubation;
        QQmlApplicationEngine engine;
        engine.setIncubationController(&incubation);
        engine.setInitialProperties({{"appStore", QVariant::fromValue(static_cast<QObject*>(&store))}});
        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
            Qt::QueuedConnection);
        kestrova::app::StartupProbe::watch(engine);
        engine.load(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Kestrova/Screens/window/Main.qml")));
        status = QApplication::exec();
        incubation.finish();
        // Jobs still running are stopped and let finish their final writes while the state they
        // report to still exists; none waits for the helper's work, nor long for a full disk.
        if (!kestrova::app::endProgram(store, jobs))
            kestrova::app::endNow(status);
    }
    kestrova::app::letGoOfTheFolder();
    return status;
}
