// Emptying a large Trash three ways, each on the same freshly made Trash of small files with their
// records: `trash-empty` (the standard tool), the core's own run (`CleanupService::clean` over the
// findings of a junk scan, every row stored in the database on disk), and the window's run (the
// application state with the Cleanup screen loaded, from Clean Up until the done view). Prints the
// times and the two ratios: the window's run against the core's (goal at most 2) and the core's
// against `trash-empty` (goal at most 3). Needs `trash-empty` (Debian's trash-cli).
//
//   TrashEmptying [items] [--no-screen]   items defaults to 24000
#include "cleanup/CleanupService.h"
#include "database/AppDatabase.h"
#include "files/SafetyRules.h"
#include "junk/CleanupScanner.h"

#include "screens/window/IncubationSlices.h"
#include "state/AppStore.h"
#include "state/JobPool.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrova;
using namespace kestrova::app;

namespace {

using Seconds = std::chrono::duration<double>;

// `items` files of 100 bytes in the Trash, each with its record, as a file manager leaves them.
void fillTrash(const fs::path& trash, int items) {
    fs::remove_all(trash);
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    const std::string content(100, 'x');
    for (int i = 0; i < items; ++i) {
        const std::string name = "item-" + std::to_string(i) + ".txt";
        std::ofstream(trash / "files" / name, std::ios::binary) << content;
        std::ofstream(trash / "info" / (name + ".trashinfo"))
            << "[Trash Info]\nPath=/home/user/Documents/" << name << "\nDeletionDate=2025-01-15T10:00:00\n";
    }
    ::sync();
}

std::size_t entries(const fs::path& folder) {
    std::error_code error;
    std::size_t count = 0;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); ++it)
        ++count;
    return count;
}

// The program's database starts empty for each run, as a new user's does.
void freshDatabase() {
    std::error_code ignored;
    fs::remove_all(AppDatabase::folder(), ignored);
}

// Turns the loop until `done` holds; false when it did not within ten minutes. The loop sleeps
// between events, as the program's does: a loop spinning here would take a core from the run.
template <class Done> bool turnUntil(Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int items = 24'000;
    bool screen = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-screen")
            screen = false;
        else
            items = std::max(1, std::atoi(argv[i]));
    }
    if (std::system("command -v trash-empty >/dev/null") != 0) {
        std::fprintf(stderr,
                     "trash-empty is not installed (Debian's trash-cli; scripts/setup installs it)\n");
        return 1;
    }

    const fs::path root = fs::temp_directory_path() / ("kestrova-trash-emptying-" + std::to_string(getpid()));
    const fs::path home = root / "home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_QUICK_BACKEND", "software", 0);
    const fs::path trash = home / ".local/share/Trash";
    std::printf("%d items in the Trash under %s\n", items, trash.c_str());

    // ---- the standard tool -------------------------------------------------------------------
    fillTrash(trash, items);
    auto started = std::chrono::steady_clock::now();
    if (std::system("trash-empty >/dev/null 2>&1") != 0)
        std::fprintf(stderr, "trash-empty failed\n");
    const double toolSeconds = Seconds(std::chrono::steady_clock::now() - started).count();
    std::printf("trash-empty:        %7.2f s, %zu left\n", toolSeconds, entries(trash / "files"));

    // ---- the core's own run ------------------------------------------------------------------
    fillTrash(trash, items);
    freshDatabase();
    double coreScanSeconds = 0;
    double coreSeconds = 0;
    {
        auto db = AppDatabase::onDisk();
        ScanSession session(Module::cleanup, std::nullopt, true);
        db->write({}, [&](Connection& connection) { connection.insert(session); });
        started = std::chrono::steady_clock::now();
        const SafetyRules::JunkRoot roots[] = {SafetyRules::JunkRoot::trash};
        CleanupScanner(db).scan({}, session, roots, false, home.string(), std::nullopt, {}, {});
        coreScanSeconds = Seconds(std::chrono::steady_clock::now() - started).count();
        db->write({}, [&](Connection& connection) {
            connection.execute("UPDATE finding SET selected = 1 WHERE session_id = ?", session.id);
        });
        started = std::chrono::steady_clock::now();
        const auto run = CleanupService(db, nullptr)
                             .clean({}, session, std::vector{FindingCategory::trash},
                                    CleanupRun::Policy::trash, [](const CleanProgressEvent&) {});
        coreSeconds = Seconds(std::chrono::steady_clock::now() - started).count();
        std::printf("core scan:          %7.2f s\n", coreScanSeconds);
        std::printf("core run:           %7.2f s, %lld removed, %zu left\n", coreSeconds,
                    static_cast<long long>(run.itemsRemoved), entries(trash / "files"));
    }

    // ---- the window's run --------------------------------------------------------------------
    fillTrash(trash, items);
    freshDatabase();
    QGuiApplication application(argc, argv);
    JobPool::shared();
    auto environment = AppEnvironment::system();
    environment.openDatabase = [](bool) { return AppDatabase::onDisk(); };
    environment.helper = nullptr;
    environment.home = home;
    environment.logFolder = home / ".local/state/logs";
    auto store = std::make_unique<AppStore>(environment);
    store->boot();
    if (!turnUntil([&] { return store->db() != nullptr; })) {
        std::fprintf(stderr, "the database did not open\n");
        return 1;
    }

    QQmlEngine engine;
    IncubationSlices incubation;
    engine.setIncubationController(&incubation);
    QQuickWindow window;
    std::unique_ptr<QQuickItem> moduleScreen;
    if (screen) {
        // The Cleanup screen follows the run as the window shows it: its running view and list.
        engine.rootContext()->setContextProperty("benchStore", store.get());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Kestrova.Screens\n"
                          "ModuleScreen { width: 1200; height: 800; store: benchStore; module: \"cleanup\" }",
                          QUrl());
        moduleScreen.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!moduleScreen) {
            std::fprintf(stderr, "%s\n", component.errorString().toUtf8().constData());
            return 1;
        }
        window.resize(1200, 800);
        moduleScreen->setParentItem(window.contentItem());
        window.show();
    }

    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    auto* run = store->run(design::AppModule::cleanup);
    started = std::chrono::steady_clock::now();
    store->scan(design::AppModule::cleanup);
    turnUntil([&] { return run->phase() != ModuleRun::Phase::scanning && JobPool::shared().idle(); });
    const double windowScanSeconds = Seconds(std::chrono::steady_clock::now() - started).count();
    std::printf("window scan:        %7.2f s, %zu findings, %d frames\n", windowScanSeconds,
                run->snapshot() ? run->snapshot()->findings.size() : 0, frames);
    store->setAll(design::AppModule::cleanup, FindingCategory::trash, true);
    turnUntil([&] { return JobPool::shared().idle(); });

    started = std::chrono::steady_clock::now();
    frames = 0;
    store->clean(design::AppModule::cleanup, {FindingCategory::trash});
    const bool ended = turnUntil([&] {
        const auto phase = run->phase();
        return phase == ModuleRun::Phase::done || phase == ModuleRun::Phase::results;
    });
    const double windowSeconds = Seconds(std::chrono::steady_clock::now() - started).count();
    std::printf("window run:         %7.2f s, %s, %lld removed, %zu left, %d frames%s\n", windowSeconds,
                ModuleRun::phaseName(run->phase()).toStdString().c_str(),
                static_cast<long long>(run->lastRun() ? run->lastRun()->itemsRemoved : 0),
                entries(trash / "files"), frames, ended ? "" : " (gave up after ten minutes)");

    const double windowRatio = windowSeconds / coreSeconds;
    const double coreRatio = coreSeconds / toolSeconds;
    std::printf("window run / core run:   %.2f (goal at most 2)\n", windowRatio);
    std::printf("core run / trash-empty:  %.2f (goal at most 3)\n", coreRatio);

    moduleScreen.reset();
    store.reset();
    JobPool::shared().shutdown();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return windowRatio <= 2 && coreRatio <= 3 ? 0 : 2;
}
