// Entry of the main program: opens the local database, then shows the main window; an open
// failure is shown in the window instead of ending the program.
#include "e2e/E2EIsolation.h"
#include "platform/TerminationSignals.h"
#include "database/AppDatabase.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

#include <exception>
#include <memory>

int main(int argc, char* argv[]) {
    // Before any thread or settings store exists: an end-to-end run keeps to folders of its own.
    kestrova::app::E2EMode::isolateUserFolders();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Wox Quorvanel");
    QGuiApplication::setOrganizationName("Kestrova");
    kestrova::app::quitOnTerminationSignals(app);

    std::shared_ptr<kestrova::AppDatabase> database;
    QString bootError;
    try {
        database = kestrova::AppDatabase::onDisk();
    } catch (const std::exception& error) {
        bootError = QStringLiteral("Couldn't open the local database: ") + QString::fromUtf8(error.what());
    }

    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty("bootError", bootError);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/screens/Main.qml")));
    return QGuiApplication::exec();
}
