// How fast the disk-map screen shows a level of a large stored map: a tree of about 1,000,000
// nodes is written to an on-disk database, then the screen's controller opens the root level, a
// folder of 10,000 children and a folder 12 levels down. For each it prints the time from the
// request to the list model holding the level's rows, to the whole level (breadcrumb included),
// and the longest gap between two turns of the main thread's event loop meanwhile. Goals: every
// level under 50 ms, every gap under one 16 ms frame.
//
//   OrbiscopeLevelStall [keep]   "keep" leaves the database on disk
#include "screens/orbiscope/OrbiscopeController.h"

#include "database/AppDatabase.h"
#include "diskmap/SpaceTree.h"
#include "models/ScanSession.h"
#include "state/AppStore.h"
#include "state/JobPool.h"
#include "state/ModuleRun.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrova;
using namespace kestrova::app;

namespace {

qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Tree {
    int64_t root = 0;
    int64_t wide = 0;
    int64_t deep = 0;
    int64_t rows = 0;
};

// root: 100 folders of 100 folders of 99 files, a folder of 10,000 files, and a chain of 12
// folders whose last holds 100 files.
Tree writeTree(AppDatabase& db, const std::string& sessionId) {
    Tree tree;
    db.write({}, [&](Connection& c) {
        auto node = [&](std::optional<int64_t> parent, const std::string& path, const std::string& name,
                        bool isDir, int64_t bytes, int64_t depth) {
            c.execute(
                "INSERT INTO space_node (session_id, parent_id, path, name, is_dir, bytes, child_count, "
                "depth, protected, selected) VALUES (?, ?, ?, ?, ?, ?, 0, ?, 0, 0)",
                sessionId, parent, path, name, isDir, bytes, depth);
            ++tree.rows;
            return c.lastInsertRowId();
        };
        const std::string top = "/bench/map";
        tree.root = node(std::nullopt, top, "map", true, 0, 0);
        for (int a = 0; a < 100; ++a) {
            const std::string pa = top + "/folder" + std::to_string(a);
            const int64_t fa = node(tree.root, pa, "folder" + std::to_string(a), true, 0, 1);
            for (int b = 0; b < 100; ++b) {
                const std::string pb = pa + "/part" + std::to_string(b);
                const int64_t fb = node(fa, pb, "part" + std::to_string(b), true, 0, 2);
                for (int f = 0; f < 99; ++f)
                    node(fb, pb + "/file" + std::to_string(f), "file" + std::to_string(f), false,
                         4096 * (1 + (a * 7 + b * 13 + f * 31) % 500), 3);
            }
        }
        const std::string pw = top + "/wide";
        tree.wide = node(tree.root, pw, "wide", true, 0, 1);
        for (int f = 0; f < 10'000; ++f)
            node(tree.wide, pw + "/item" + std::to_string(f), "item" + std::to_string(f), false,
                 4096 * (1 + (f * 37) % 1000), 2);
        std::string pd = top;
        int64_t parent = tree.root;
        for (int d = 1; d <= 12; ++d) {
            pd += "/level" + std::to_string(d);
            parent = node(parent, pd, "level" + std::to_string(d), true, 0, d);
        }
        tree.deep = parent;
        for (int f = 0; f < 100; ++f)
            node(tree.deep, pd + "/leaf" + std::to_string(f), "leaf" + std::to_string(f), false,
                 4096 * (f + 1), 13);
        // Folders hold the sum of what lies below them, deepest first.
        for (int depth = 13; depth >= 0; --depth)
            c.execute(
                "UPDATE space_node SET bytes = bytes + COALESCE((SELECT SUM(child.bytes) FROM space_node AS "
                "child WHERE child.parent_id = space_node.id), 0), child_count = (SELECT COUNT(*) FROM "
                "space_node AS child WHERE child.parent_id = space_node.id) WHERE session_id = ? AND "
                "depth = ? AND is_dir = 1",
                sessionId, depth);
    });
    return tree;
}

} // namespace

int main(int argc, char** argv) {
    const bool keep = argc > 1 && std::string(argv[1]) == "keep";
    const fs::path root = fs::temp_directory_path() / ("kestrova-levels-" + std::to_string(getpid()));
    fs::create_directories(root / "home");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QGuiApplication application(argc, argv);
    JobPool::shared();
    auto db = AppDatabase::onDisk();
    ScanSession session(Module::orbiscope, std::string("/bench/map"), true);
    session.status = ScanSession::Status::done;
    session.finishedAt = session.startedAt;
    db->write({}, [&](Connection& c) { c.insert(session); });
    const auto writing = std::chrono::steady_clock::now();
    const Tree tree = writeTree(*db, session.id);
    std::printf("stored map: %lld rows in %.1f s\n", static_cast<long long>(tree.rows),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - writing).count());

    // The stored level read alone, for comparison with the figures below.
    for (int i = 0; i < 3; ++i) {
        const auto asked = std::chrono::steady_clock::now();
        const auto children = SpaceTree::children(*db, session.id, tree.wide);
        const auto trail = SpaceTree::path(*db, tree.deep);
        std::printf(
            "query alone: %zu children in %.2f ms, trail of %zu\n", children.size(),
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count(),
            trail.size());
    }

    auto environment = AppEnvironment::system();
    environment.openDatabase = [db](bool) { return db; };
    environment.home = root / "home";
    environment.logFolder = root / "logs";
    AppStore store(environment);
    store.boot();
    while (!store.db())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    auto* run = store.run(design::AppModule::orbiscope);
    run->setSession(session);
    run->setPhase(ModuleRun::Phase::results);

    OrbiscopeController controller;
    controller.setStore(&store);

    // A zero-interval timer fires on every turn of the loop: the gaps between its calls are the stalls.
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    qint64 worst = 0;
    // The main thread's own processor time across the longest gap: on a busy machine a gap can be
    // a wait for a processor rather than work of ours.
    qint64 lastCpu = 0, worstCpu = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (last >= 0 && now - last > worst) {
            worst = now - last;
            worstCpu = cpu - lastCpu;
        }
        last = now;
        lastCpu = cpu;
    });

    struct Level {
        const char* name;
        std::optional<int64_t> id;
        int64_t parent;
    };
    const Level levels[] = {{"root", std::nullopt, tree.root},
                            {"wide folder (10,000 children)", tree.wide, tree.wide},
                            {"deep folder (12 levels down)", tree.deep, tree.deep},
                            {"root again", std::nullopt, tree.root}};
    bool allMet = true;
    for (const auto& level : levels) {
        // Start from a settled loop, with no level of the same id on screen.
        store.setSpaceParent(std::nullopt);
        store.setSpaceChildren({});
        store.setSpaceTrail({});
        JobPool& pool = JobPool::shared();
        while (!pool.idle())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        qint64 rowsAt = -1;
        auto reset = QObject::connect(controller.rows(), &QAbstractItemModel::modelReset, [&] {
            if (rowsAt < 0 && controller.rows()->rowCount() > 0)
                rowsAt = clock.nsecsElapsed();
        });
        worst = 0;
        worstCpu = 0;
        last = -1;
        turn.start();
        const qint64 asked = clock.nsecsElapsed();
        controller.open(level.id ? QVariant(qint64(*level.id)) : QVariant());
        auto shown = [&] {
            return rowsAt >= 0 && store.spaceParent() && store.spaceParent()->id == level.parent &&
                   !store.spaceTrail().empty();
        };
        while (!shown())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const qint64 levelAt = clock.nsecsElapsed();

        // A few more turns, so work the level left for the loop is counted as well.
        const qint64 settleUntil = levelAt + 50'000'000;
        while (clock.nsecsElapsed() < settleUntil)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        turn.stop();
        QObject::disconnect(reset);

        const double rowsMs = static_cast<double>(rowsAt - asked) / 1e6;
        const double levelMs = static_cast<double>(levelAt - asked) / 1e6;
        const double stallMs = static_cast<double>(worst) / 1e6;
        // Ticking every child of the level happens on the main thread too.
        const qint64 selecting = clock.nsecsElapsed();
        controller.selectAll();
        const double selectMs = static_cast<double>(clock.nsecsElapsed() - selecting) / 1e6;
        const bool met = levelMs < 50 && stallMs < 16 && selectMs < 16;
        allMet = allMet && met;
        std::printf("%-30s %5zu children: rows %.2f ms, whole level %.2f ms, longest stall %.2f ms "
                    "(running %.2f ms), Select All %.2f ms (%s)\n",
                    level.name, store.spaceChildren().size(), rowsMs, levelMs, stallMs,
                    static_cast<double>(worstCpu) / 1e6, selectMs, met ? "goal met" : "goal missed");
    }
    std::printf("goal (level < 50 ms, stall and Select All < 16 ms): %s\n", allMet ? "met" : "missed");

    JobPool::shared().shutdown();
    if (!keep)
        fs::remove_all(root);
    return 0;
}
