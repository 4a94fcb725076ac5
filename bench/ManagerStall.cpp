// The finding manager on a session of 100,000 findings: the manager is opened on a category that
// holds them all, a search is typed one character at a time, then the sort is changed. It prints
// the time from opening to the first drawn rows, how long each keystroke and sort took to reach
// the list, and the longest gap between two turns of the main thread's loop (a stall), which is
// what a user feels. Goals: first rows under 100 ms, every stall under 16 ms, every sort under 150 ms
// and every keystroke under 100 ms to the list. The first opening also loads the screen's types; a
// second opening shows what every later one costs. Rows count as shown once the list has drawn
// them, and the screen's panes are made as the program makes them, in slices between turns.
//
//   ManagerStall [findings]   findings defaults to 100000
#include "screens/manager/FindingManagerPresenter.h"
#include "screens/window/IncubationSlices.h"

#include "models/SnapshotKeys.h"
#include "state/AppStore.h"
#include "state/JobPool.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrova;
using namespace kestrova::app;

namespace {

std::shared_ptr<const SessionSnapshot> bigSession(int count) {
    auto snapshot = std::make_shared<SessionSnapshot>();
    snapshot->session.id = "bench";
    FindingGroup group;
    group.id = "caches";
    group.name = "User Cache Files";
    group.category = FindingCategory::systemJunk;
    group.itemCount = count;
    static const char* const words[] = {"alpha", "Beta", "cache", "Delta", "file", "index", "journal", "Log"};
    snapshot->findings.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Finding f;
        f.id = "finding-" + std::to_string(i);
        f.sessionId = "bench";
        f.groupId = "caches";
        f.category = FindingCategory::systemJunk;
        const std::string name =
            std::string(words[i % 8]) + "-" + std::to_string((i * 7919) % count) + ".bin";
        f.path = "/home/user/.cache/app" + std::to_string(i % 500) + "/" + name;
        f.displayName = name;
        f.bytes = count - i; // largest first, as a loaded snapshot is
        f.mtime = "2025-" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "-15T10:00:00Z";
        f.selected = i % 3 == 0;
        group.totalBytes += f.bytes;
        snapshot->findings.push_back(std::move(f));
    }
    snapshot->groups.push_back(group);
    return snapshot;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const fs::path root = fs::temp_directory_path() / ("kestrova-manager-stall-" + std::to_string(getpid()));
    fs::create_directories(root / "home");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_QUICK_BACKEND", "software", 0);

    QGuiApplication application(argc, argv);
    JobPool::shared();
    auto environment = AppEnvironment::system();
    environment.openDatabase = [](bool) { return AppDatabase::inMemory(); };
    environment.home = root / "home";
    environment.logFolder = root / "logs";
    auto store = std::make_unique<AppStore>(environment);
    auto* run = store->run(design::AppModule::cleanup);
    run->setSnapshot(bigSession(count));
    run->setManagerCategory(FindingCategory::systemJunk);
    run->setPhase(ModuleRun::Phase::manager);

    {
        // The worker's share, for reference: what one request costs off the main thread, with the
        // snapshot's keys made once beforehand as the manager has them made.
        QElapsedTimer timer;
        timer.start();
        auto keys = SnapshotKeys::of(run->snapshot());
        keys->prepare();
        std::printf("snapshot keys made once: %.1f ms\n", static_cast<double>(timer.nsecsElapsed()) / 1e6);
        const manager::Head head{keys.get()};
        manager::Query query;
        timer.restart();
        auto result = manager::digest(run->snapshot().get(), ModuleSpec::cleanup.categories, query,
                                      CleanupRun::Policy::trash, std::chrono::system_clock::now(), {}, head);
        std::printf("worker digest of the category: %.1f ms\n",
                    static_cast<double>(timer.nsecsElapsed()) / 1e6);
        query.sortKey = manager::SortKey::name;
        timer.restart();
        result = manager::digest(run->snapshot().get(), ModuleSpec::cleanup.categories, query,
                                 CleanupRun::Policy::trash, std::chrono::system_clock::now(), {}, head);
        std::printf("worker digest sorted by name: %.1f ms\n",
                    static_cast<double>(timer.nsecsElapsed()) / 1e6);
        query.search = "cache";
        query.sortKey = manager::SortKey::size;
        timer.restart();
        result = manager::digest(run->snapshot().get(), ModuleSpec::cleanup.categories, query,
                                 CleanupRun::Policy::trash, std::chrono::system_clock::now(), {}, head);
        std::printf("worker digest with a search: %.1f ms\n",
                    static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }

    QQmlEngine engine;
    engine.rootContext()->setContextProperty("benchStore", store.get());
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kestrova.Screens\n"
                      "FindingManager { width: 1200; height: 800; store: benchStore; module: \"cleanup\" }",
                      QUrl());
    QQuickWindow window;
    window.resize(1200, 800);
    window.show();
    // As the program does for its engine: what is created asynchronously is created in slices,
    // between turns of the loop.
    IncubationSlices incubation;
    engine.setIncubationController(&incubation);

    // The manager opens from a module's screen, which has drawn text and symbols in the same fonts
    // in this window: loading those fonts belongs to the program's start, not to this screen. A
    // line of text and a symbol are drawn first, and what that took is printed apart.
    QQmlComponent earlier(&engine);
    earlier.setData("import QtQuick\nimport Kestrova.Design\n"
                    "Row { Text { text: \"Review 0123456789\"; font: Tokens.typo.body } "
                    "Symbol { name: \"trash\" } }",
                    QUrl());
    QElapsedTimer fonts;
    fonts.start();
    std::unique_ptr<QQuickItem> earlierScreen(qobject_cast<QQuickItem*>(earlier.create()));
    if (!earlierScreen) {
        std::fprintf(stderr, "%s\n", earlier.errorString().toUtf8().constData());
        return 1;
    }
    earlierScreen->setParentItem(window.contentItem());
    bool earlierDrawn = false;
    auto earlierFrame =
        QObject::connect(&window, &QQuickWindow::afterRendering, [&] { earlierDrawn = true; });
    while (!earlierDrawn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        window.update();
    }
    QObject::disconnect(earlierFrame);
    std::printf("fonts loaded and a line drawn before the manager, as the program's first screen does: %.1f ms\n",
                static_cast<double>(fonts.nsecsElapsed()) / 1e6);
    earlierScreen.reset();

    // A zero-interval timer runs on every turn of the loop: the gaps between its calls are stalls.
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    qint64 worst = 0;
    std::string worstDuring;
    std::string phase = "opening";
    std::vector<std::pair<std::string, qint64>> worstByPhase; // in the order the phases came
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) {
            if (worstByPhase.empty() || worstByPhase.back().first != phase)
                worstByPhase.emplace_back(phase, 0);
            worstByPhase.back().second = std::max(worstByPhase.back().second, now - last);
            if (now - last > worst) {
                worst = now - last;
                worstDuring = phase;
            }
        }
        last = now;
    });
    turn.start();

    // The machine's own floor: the same loop, idle, for a second. On a loaded machine the main
    // thread waits for a core now and then; stalls below this floor are not the manager's.
    phase = "idle (the machine's floor)";
    while (clock.nsecsElapsed() < 1'000'000'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    const qint64 opened = clock.nsecsElapsed();
    phase = "creating the screen";
    auto* manager = qobject_cast<QQuickItem*>(component.create());
    if (!manager) {
        std::fprintf(stderr, "%s\n", component.errorString().toUtf8().constData());
        return 1;
    }
    manager->setParentItem(window.contentItem());
    auto* presenter = manager->property("presenter").value<FindingManagerPresenter*>();
    std::printf("screen created in %.1f ms (one-time, independent of the findings)\n",
                static_cast<double>(clock.nsecsElapsed() - opened) / 1e6);
    // When the list first holds its rows, between the screen's creation and the frame that draws them.
    qint64 filled = -1;
    auto fill = QObject::connect(presenter, &FindingManagerPresenter::busyChanged, [&] {
        if (!presenter->busy() && filled < 0)
            filled = clock.nsecsElapsed();
    });
    QCoreApplication::processEvents();
    phase = "showing the first rows";

    // The list's own rows, not only the presenter's: a pane still being made shows none.
    auto rowsOnScreen = [&] {
        if (presenter->items()->count() == 0)
            return true;
        auto* list = manager->findChild<QQuickItem*>("itemList");
        auto* content = list ? list->property("contentItem").value<QQuickItem*>() : nullptr;
        if (!content)
            return false;
        const auto rows = content->childItems();
        return std::any_of(rows.begin(), rows.end(), [](const QQuickItem* row) {
            return row->isVisible() && row->objectName().startsWith(QStringLiteral("row:"));
        });
    };
    // Waits, turning the loop, until the presenter has applied its latest digest and a frame
    // showing it in the list's rows has been drawn; returns the milliseconds since `from`.
    auto settle = [&](qint64 from) {
        bool drawn = false;
        auto link = QObject::connect(&window, &QQuickWindow::afterRendering,
                                     [&] { drawn = !presenter->busy() && rowsOnScreen(); });
        while (presenter->busy() || !drawn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            window.update();
        }
        QObject::disconnect(link);
        return static_cast<double>(clock.nsecsElapsed() - from) / 1e6;
    };

    const double firstRows = settle(opened);
    QObject::disconnect(fill);
    std::printf("findings %d, listed %d\n", count, presenter->items()->count());
    if (filled >= 0)
        std::printf("rows in the list after %.1f ms, drawn %.1f ms later\n",
                    static_cast<double>(filled - opened) / 1e6,
                    firstRows - static_cast<double>(filled - opened) / 1e6);
    std::printf("first rows drawn after %.1f ms (goal < 100 ms)\n", firstRows);

    phase = "typing";
    const std::string typed = "cache-1";
    double slowestKey = 0;
    for (std::size_t i = 1; i <= typed.size(); ++i) {
        // Keystrokes arrive about every 120 ms, as a quick typist's do.
        const qint64 pause = clock.nsecsElapsed();
        while (clock.nsecsElapsed() - pause < 120'000'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 at = clock.nsecsElapsed();
        presenter->setSearch(QString::fromStdString(typed.substr(0, i)));
        const double took = settle(at);
        slowestKey = std::max(slowestKey, took);
        std::printf("  search \"%s\": %d rows in %.1f ms\n", typed.substr(0, i).c_str(),
                    presenter->items()->count(), took);
    }
    presenter->setSearch("");
    settle(clock.nsecsElapsed());

    phase = "sorting";
    double slowestSort = 0;
    double nameSort = 0;
    for (const char* entry : {"Name", "Date", "Ascending", "Size"}) {
        const qint64 at = clock.nsecsElapsed();
        presenter->chooseSort(entry);
        const double took = settle(at);
        slowestSort = std::max(slowestSort, took);
        if (std::string_view(entry) == "Name")
            nameSort = took;
        std::printf("  sort \"%s\": %d rows in %.1f ms\n", entry, presenter->items()->count(), took);
    }

    // Every opening after the first in a running program finds the screen's types loaded: the
    // figure a user meets from then on.
    delete manager;
    QCoreApplication::processEvents();
    phase = "opening again";
    const qint64 reopened = clock.nsecsElapsed();
    manager = qobject_cast<QQuickItem*>(component.create());
    manager->setParentItem(window.contentItem());
    presenter = manager->property("presenter").value<FindingManagerPresenter*>();
    const double firstRowsAgain = settle(reopened);
    turn.stop();

    const double stall = static_cast<double>(worst) / 1e6;
    for (const auto& [name, gap] : worstByPhase)
        std::printf("  longest stall while %s: %.1f ms\n", name.c_str(), static_cast<double>(gap) / 1e6);
    std::printf("opened again: first rows drawn after %.1f ms\n", firstRowsAgain);
    std::printf("slowest keystroke to list: %.1f ms (goal < 100 ms); slowest sort to list: %.1f ms, "
                "by name %.1f ms (goal < 150 ms)\n",
                slowestKey, slowestSort, nameSort);
    std::printf("longest main-thread stall: %.1f ms while %s (goal < 16 ms)\n", stall, worstDuring.c_str());
    std::printf("first rows %s, stalls %s, keystrokes %s, sorts %s\n",
                firstRows < 100 ? "within goal" : "OVER GOAL", stall < 16 ? "within goal" : "OVER GOAL",
                slowestKey < 100 ? "within goal" : "OVER GOAL",
                slowestSort < 150 ? "within goal" : "OVER GOAL");

    delete manager;
    store.reset();
    JobPool::shared().shutdown();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
