// How long the main thread can be kept from its event loop while the application state runs a full
// Omnisweep scan of a generated home of 100,000 files: the longest gap between two turns of the
// loop. A screen draws on those turns, so the goal is a gap under one frame (16 ms). Then what a
// finding list of 100,000 findings costs the loop: the first listing, a filter change, a search
// typed a character at a time, a sort change, and an Omnisweep tile toggle with its reload.
//
//   MainThreadStall [files] [keep]   files defaults to 100000; "keep" leaves the home on disk
#include "models/FindingFilterModel.h"
#include "state/AppStore.h"
#include "state/JobPool.h"
#include "state/UserDefaults.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <time.h>

namespace fs = std::filesystem;
using namespace kestrova;
using namespace kestrova::app;

namespace {

qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Caches and logs for the junk scan, a deep document tree with duplicate pairs for the clutter
// scan, downloads, and a few applications' support folders.
int makeHome(const fs::path& home, int files) {
    int made = 0;
    auto add = [&](const fs::path& path, const std::string& content) {
        writeFile(path, content);
        ++made;
    };
    const int caches = files / 50;
    for (int i = 0; i < caches; ++i) {
        auto folder = home / "Library/Caches" / ("com.example.app" + std::to_string(i));
        fs::create_directories(folder);
        for (int j = 0; j < 10; ++j)
            add(folder / ("blob" + std::to_string(j)), std::string(static_cast<size_t>(100 + j * 37), 'c'));
    }
    fs::create_directories(home / "Library/Logs");
    for (int i = 0; i < caches; ++i)
        add(home / "Library/Logs" / ("app" + std::to_string(i) + ".log"), std::string(2000, 'l'));
    fs::create_directories(home / "Downloads");
    for (int i = 0; i < 1000; ++i)
        add(home / "Downloads" / ("file" + std::to_string(i) + ".zip"),
            std::string(static_cast<size_t>(i), 'z'));
    // Duplicate pairs large enough to be hashed.
    fs::create_directories(home / "Documents/copies");
    for (int i = 0; i < 500; ++i) {
        std::string content(100'500, static_cast<char>('a' + i % 26));
        content.replace(0, 16, std::to_string(i));
        add(home / "Documents/copies" / ("a" + std::to_string(i) + ".bin"), content);
        add(home / "Documents/copies" / ("b" + std::to_string(i) + ".bin"), content);
    }
    for (int folder = 0; made < files; ++folder) {
        auto path = home / "Documents" / ("project" + std::to_string(folder / 20)) /
                    ("part" + std::to_string(folder));
        fs::create_directories(path);
        for (int j = 0; j < 100 && made < files; ++j)
            add(path / ("note" + std::to_string(j) + ".txt"),
                std::string(static_cast<size_t>(50 + (made % 997)), 'd'));
    }
    return made;
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const bool keep = argc > 2 && std::string(argv[2]) == "keep";

    // Everything the program reads or writes lives under one temporary folder.
    const fs::path root = fs::temp_directory_path() / ("kestrova-stall-" + std::to_string(getpid()));
    const fs::path home = root / "home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    setenv("KESTROVA_E2E_HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    std::printf("generating %d files under %s\n", files, home.c_str());
    const int made = makeHome(home, files);

    QGuiApplication application(argc, argv);
    JobPool::shared();
    auto environment = AppEnvironment::system();
    environment.openDatabase = [](bool) { return AppDatabase::inMemory(); };
    environment.home = home;
    environment.logFolder = root / "logs";
    AppStore store(environment);

    // A zero-interval timer fires on every turn of the loop: the gaps between its calls are the
    // stalls.
    QElapsedTimer clock;
    qint64 last = -1;
    // A histogram in 10 µs steps rather than every gap: growing a large vector here would stall the
    // loop it measures.
    std::vector<qint64> histogram(100'001, 0);
    qint64 turns = 0;
    qint64 worstAt = 0, worst = 0;
    // On a busy machine a gap can be the scheduler's: the main thread's own processor time across
    // the longest gap tells a stall of ours from a wait for a processor.
    qint64 lastCpu = 0, worstCpu = 0;
    qint64 windowWorst = 0; // the longest gap since the current step began
    qint64 windowWorstCpu = 0;
    std::vector<std::pair<qint64, std::string>> marks;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (last >= 0) {
            ++turns;
            ++histogram[static_cast<size_t>(std::min<qint64>((now - last) / 10'000, 100'000))];
            if (now - last > worst) {
                worst = now - last;
                worstAt = last;
                worstCpu = cpu - lastCpu;
            }
            if (now - last > windowWorst) {
                windowWorst = now - last;
                windowWorstCpu = cpu - lastCpu;
            }
        }
        last = now;
        lastCpu = cpu;
    });

    store.boot();
    while (!store.db())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    clock.start();
    turn.start();
    const auto started = std::chrono::steady_clock::now();
    store.scan(design::AppModule::omnisweep);
    auto* run = store.run(design::AppModule::omnisweep);
    QObject::connect(run, &ModuleRun::moduleProgressChanged, [&] {
        std::string text;
        for (const auto& [module, state] : run->moduleProgress())
            text += std::string(design::AppModules::rawValue(module)) + "=" + state + " ";
        marks.emplace_back(clock.nsecsElapsed(), text);
    });
    QObject::connect(run, &ModuleRun::snapshotChanged,
                     [&] { marks.emplace_back(clock.nsecsElapsed(), "snapshot"); });
    QObject::connect(run, &ModuleRun::phaseChanged, [&] {
        if (run->phase() != ModuleRun::Phase::scanning)
            QTimer::singleShot(300, &application, &QCoreApplication::quit); // let late progress land
    });
    QCoreApplication::exec();
    turn.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const double longest = static_cast<double>(worst) / 1e6;
    double p99 = 0;
    for (qint64 bucket = 0, seen = 0; bucket < static_cast<qint64>(histogram.size()); ++bucket) {
        seen += histogram[static_cast<size_t>(bucket)];
        if (seen * 100 >= turns * 99) {
            p99 = static_cast<double>(bucket) / 100.0;
            break;
        }
    }
    const auto snapshot = run->snapshot();
    std::printf("scan: %s in %.2f s, %zu findings, %zu loop turns\n",
                ModuleRun::phaseName(run->phase()).toStdString().c_str(), seconds,
                snapshot ? snapshot->findings.size() : 0, static_cast<size_t>(turns));
    std::printf("files: %d\n", made);
    if (std::getenv("KESTROVA_STALL_TRACE")) {
        std::printf("worst gap starts at %.1f ms\n", static_cast<double>(worstAt) / 1e6);
        for (const auto& [at, text] : marks)
            std::printf("  %.1f ms %s\n", static_cast<double>(at) / 1e6, text.c_str());
    }
    std::printf("main-thread stall: longest %.2f ms (main thread running for %.2f ms of it), 99th percentile "
                "%.2f ms\n",
                longest, static_cast<double>(worstCpu) / 1e6, p99);
    std::printf("ratio longest / 16 ms frame: %.2f (%s)\n", longest / 16.0,
                longest < 16.0 ? "goal met" : "goal missed");

    // ---- a finding list of 100,000 findings --------------------------------------------------
    SessionSnapshot big;
    big.session.id = "stall-list";
    const FindingCategory kinds[] = {FindingCategory::systemJunk, FindingCategory::trash,
                                     FindingCategory::largeOld, FindingCategory::duplicate,
                                     FindingCategory::download};
    for (int i = 0; i < 100'000; ++i) {
        Finding f;
        f.id = "finding-" + std::to_string(i);
        f.sessionId = big.session.id;
        f.category = kinds[i % 5];
        f.path = home.string() + "/Documents/project" + std::to_string(i / 2000) + "/note" +
                 std::to_string(i) + ".txt";
        f.displayName = "note" + std::to_string(i) + ".txt";
        f.bytes = 1'000'000'000 - i * 7919 % 999'999;
        f.selected = i % 3 == 0;
        f.mtime = Clock::string(std::chrono::system_clock::now() - std::chrono::hours(i % 9000));
        big.findings.push_back(std::move(f));
    }
    auto bigSnapshot = std::make_shared<const SessionSnapshot>(std::move(big));
    FindingFilterModel list;
    bool allUnder = longest < 16.0;
    // Runs `action` on a turn of its own, then lets the loop turn until `done` holds and the list
    // is idle, and prints the longest gap seen meanwhile.
    auto step = [&](const char* label, const std::function<void()>& action,
                    const std::function<bool()>& done) {
        QTimer::singleShot(0, [&] {
            windowWorst = 0;
            windowWorstCpu = 0;
            action();
        });
        QCoreApplication::processEvents();
        QElapsedTimer limit;
        limit.start();
        while (!(done() && !list.busy()) && limit.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        const double ms = static_cast<double>(windowWorst) / 1e6;
        allUnder = allUnder && ms < 16.0;
        std::printf("  %-34s longest stall %6.2f ms (running %6.2f ms), %d rows listed\n", label, ms,
                    static_cast<double>(windowWorstCpu) / 1e6, list.count());
    };
    last = -1; // the gap while the findings were made is no turn of the loop
    turn.start();
    std::printf("finding list of %zu findings:\n", bigSnapshot->findings.size());
    step(
        "first listing", [&] { list.setSource(bigSnapshot); }, [] { return true; });
    step(
        "filter change (one category)", [&] { list.setCategories({"large_old"}); }, [] { return true; });
    {
        const QString typed = "note12";
        int next = 0;
        QTimer typing;
        typing.setInterval(30); // a quick typist
        QObject::connect(&typing, &QTimer::timeout, [&] {
            if (next < typed.size())
                list.setSearch(typed.left(++next));
            else
                typing.stop();
        });
        step(
            "search typed a character at a time", [&] { typing.start(); },
            [&] { return next == typed.size(); });
    }
    step(
        "sort change (by name)", [&] { list.setSortKey("name"); }, [] { return true; });
    step(
        "sort direction", [&] { list.setAscending(true); }, [] { return true; });
    {
        list.setSearch("");
        list.setCategories({});
        list.setSortKey("");
        list.setRun(run);
        while (list.busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bool reloaded = false;
        auto watch = QObject::connect(run, &ModuleRun::snapshotChanged, [&] { reloaded = true; });
        step(
            "tile toggle (Cleanup tile on)",
            [&] {
                store.setModuleTile(QStringList{"system_junk", "trash", "mail_attachments", "ai_clutter"},
                                    true);
            },
            [&] { return reloaded && JobPool::shared().idle(); });
        QObject::disconnect(watch);
    }
    turn.stop();
    std::printf("every stall under one 16 ms frame: %s\n", allUnder ? "yes" : "no");

    JobPool::shared().shutdown();
    if (!keep)
        fs::remove_all(root);
    return 0;
}
