#include "QmlTestSupport.h"

#include "app/FixtureEnvironment.h"
#include "protection/MockDefinitionsClient.h"
#include "platform/Trash.h"
#include "state/JobPool.h"
#include "state/MonitorStore.h"
#include "state/UserDefaults.h"

#include <QCoreApplication>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

namespace kestrova::app::test {

namespace {

// Owns what one state is built over; the state is its child, so it goes first.
class StoreHolder : public QObject {
public:
    explicit StoreHolder(QObject* parent)
        : QObject(parent), dir("qml-store"), home(dir.mkdir("home")), defaults(dir / "defaults.json") {}

    kestrova::test::TempDir dir;
    std::filesystem::path home;
    UserDefaults defaults;
    std::shared_ptr<StandInHelper> helper = std::make_shared<StandInHelper>();
};

} // namespace

QmlTestSupport::~QmlTestSupport() {
    waitForIdle();
}

AppStore* QmlTestSupport::makeStore(bool withFixtures) {
    auto* holder = new StoreHolder(this);
    if (withFixtures)
        buildFixtureHome(holder->dir, "home");
    AppEnvironment env;
    env.openDatabase = [](bool) { return AppDatabase::inMemory(); };
    env.definitions = [](std::shared_ptr<AppDatabase> db, bool) {
        return std::make_shared<DefinitionsService>(db, std::make_shared<MockDefinitionsClient>(),
                                                    std::string("mock://definitions"));
    };
    env.fullDiskAccess = [] { return true; };
    env.helper = holder->helper;
    env.defaults = &holder->defaults;
    env.home = holder->home;
    env.logFolder = holder->dir / "logs";
    env.e2eHome = [home = holder->home.string()] { return std::optional<std::string>(home); };
    env.startMonitors = [](AppStore&) {};
    fillFixtureFactories(env, holder->home);
    return new AppStore(std::move(env), holder);
}

void QmlTestSupport::destroyStore(AppStore* store) {
    if (!store)
        return;
    waitForIdle();
    delete store->parent();
}

bool QmlTestSupport::waitForIdle(int milliseconds) {
    const auto idle = [] { return JobPool::shared().idle(); };
    if (!QTest::qWaitFor(idle, milliseconds))
        return false;
    QCoreApplication::processEvents();
    return QTest::qWaitFor(idle, milliseconds);
}

void QmlTestSupport::writeFile(const QString& path, const QString& text) {
    const std::filesystem::path file = path.toStdString();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text.toStdString();
}

bool QmlTestSupport::exists(const QString& path) const {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(path.toStdString()), error);
}

QString QmlTestSupport::homeTrash() const {
    return QString::fromStdString(Trash::homeTrashLocation());
}

void QmlTestSupport::startMonitor(AppStore* store) {
    if (store != nullptr && store->monitors() != nullptr)
        store->monitors()->start([] { return MonitorStore::AppFacts{}; });
}

QString QmlTestSupport::renderFolder() const {
    return qEnvironmentVariable("KESTROVA_RENDER_DIR");
}

} // namespace kestrova::app::test
