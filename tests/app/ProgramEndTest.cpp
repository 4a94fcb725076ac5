// The end of the program while the helper works for a run, or while the program removes a folder of
// many files itself: a quit (the menu, the tray, Ctrl+Q) or the end of the session (SIGTERM, as a
// logout sends) ends it within seconds, not when the helper's task or removal or the program's own
// removal is done or the helper's time-out comes, and the records say what went and what was ended.
// Each case runs in a program of its own, as the real one ends only once: this test starts this
// test program again on the child case below and gives it far less time than the helper would take.
#include "app/StoreFixture.h"
#include "cleanup/Format.h"
#include "cleanup/RunRecovery.h"
#include "files/DirectoryWalker.h"
#include "helperclient/HelperClient.h"
#include "models/CleanupLog.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/ScanSession.h"
#include "platform/ProgramEnd.h"
#include "platform/TerminationSignals.h"
#include "startup/PerformanceService.h"
#include "removal/RemovalTarget.h"
#include "support/ChildTestRun.h"
#include "support/FakeHelper.h"
#include "support/StopAtSecondFolder.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>

#include <atomic>
#include <functional>
#include <future>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace kestrova::app::test {
namespace {

namespace fs = std::filesystem;
using kestrova::test::FakeHelper;

constexpr const char* caseVariable = "KESTROVA_TEST_PROGRAM_END";

// What a removal held between two files does: ends the program (SIGTERM, or a quit), and stays
// held until the program has told its jobs to stop. The windows go once the event loop has
// returned; a call posted after that runs only once the jobs are told to stop.
std::function<void()> endTheProgramWhileHeld(bool signal, const std::atomic<bool>& windowShown,
                                             std::atomic<bool>& stopping) {
    return [signal, &windowShown, &stopping] {
        if (signal)
            ::kill(::getpid(), SIGTERM);
        else
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
        while (windowShown)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        JobPool::shared().post([&stopping] { stopping = true; });
        while (!stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
}

class ProgramEndChild : public StoreFixture {
protected:
    FakeHelper::Script script;
    FakeHelper fake{[this](int fd, int number) {
        if (script)
            script(fd, number);
    }};

    void SetUp() override {
        if (!std::getenv(caseVariable))
            GTEST_SKIP() << "started by ProgramEndTest with the case to run";
        // The program's own time-outs: minutes.
        helper = std::make_shared<StandInHelper>(fake.socket(), HelperClient::Timeouts{});
        helper->current = HelperClient::Status::enabled;
        helper->removeThroughSocket = true;
        buildHome();
        boot();
    }

    void tickOnly(Module module, FindingCategory category, const Finding& finding) {
        store->setAll(module, category, false);
        settle();
        store->toggleFinding(QString::fromStdString(std::string(design::AppModules::id(module))),
                             QString::fromStdString(finding.id));
        settle();
    }
};

// The helper's side as the real helper acts: a task runs until it is done or its caller hangs up
// (this one is never done on its own), a removal goes file by file and stops when its caller hangs
// up. Once at work, the helper has the program ended, by a quit or by SIGTERM.
TEST_F(ProgramEndChild, EndsWhileTheHelperWorks) {
    const std::string which = std::getenv(caseVariable);
    const bool task = which.starts_with("task");
    const bool signal = which.ends_with("sigterm");
    quitOnTerminationSignals(*QCoreApplication::instance());
    QWindow window;
    window.show();
    std::atomic<bool> windowShown = window.isVisible();
    QObject::connect(&window, &QWindow::visibleChanged, [&](bool visible) { windowShown = visible; });

    auto end = [signal] {
        if (signal)
            ::kill(::getpid(), SIGTERM);
        else
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
    };
    std::atomic<bool> hungUpOn = false;
    std::atomic<bool> shownAtHangUp = true;
    const auto big = home / "var/cache/big";
    int64_t scannedBytes = 0;
    if (task) {
        script = [&](int fd, int) {
            FrameReader reader(helperMaxFrameBytes);
            auto request = FakeHelper::read(fd, reader);
            if (!request || request->op != HelperOp::runTask)
                return;
            end();
            while (!FakeHelper::callerGone(fd))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            shownAtHangUp = windowShown.load();
            hungUpOn = true;
        };
        scanAndWait(Module::performance);
        auto scripts = found(Module::performance, "task://periodic_scripts");
        ASSERT_TRUE(scripts);
        ASSERT_FALSE(scripts->locked);
        tickOnly(Module::performance, FindingCategory::maintenanceTask, *scripts);
        store->clean(Module::performance, {FindingCategory::maintenanceTask});
    } else {
        // A minute of work at the helper's pace.
        for (int i = 0; i < 3000; ++i)
            dir.write("home/var/cache/big/" + std::to_string(i), std::string(4096, 'b'));
        script = [&](int fd, int) {
            FrameReader reader(helperMaxFrameBytes);
            auto request = FakeHelper::read(fd, reader);
            if (!request || request->op != HelperOp::remove)
                return;
            int removed = 0;
            for (const auto& file : fs::directory_iterator(big)) {
                if (FakeHelper::callerGone(fd))
                    break;
                fs::remove(file.path());
                if (++removed == 20)
                    end();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            shownAtHangUp = windowShown.load();
            hungUpOn = FakeHelper::callerGone(fd);
        };
        scanAndWait(Module::cleanup);
        auto cache = found(Module::cleanup, big.string());
        ASSERT_TRUE(cache);
        ASSERT_TRUE(cache->needsHelper);
        scannedBytes = cache->bytes;
        tickOnly(Module::cleanup, FindingCategory::systemJunk, *cache);
        store->clean(Module::cleanup, {FindingCategory::systemJunk});
    }
    QGuiApplication::exec();
    endProgram(*store, JobPool::shared());

    EXPECT_TRUE(hungUpOn);
    // The window was gone before the program waited for anything.
    EXPECT_FALSE(shownAtHangUp);
    // Every run the program started is recorded as ended.
    EXPECT_TRUE(rows<CleanupRun>("WHERE status = 'running'").empty());
    const std::string closed =
        std::string(HelperError::endedText).substr(0, std::strlen(HelperError::endedText) - 1);
    if (task) {
        auto logs = rows<CleanupLog>("WHERE path = 'task://periodic_scripts'");
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].action, CleanupLog::ran);
        EXPECT_FALSE(logs[0].ok);
        EXPECT_EQ(logs[0].error, closed + PerformanceService::endedText);
        auto results = store->db()->read([](Connection& c) {
            return c.column<std::string>(
                "SELECT last_result FROM maintenance_task WHERE key = 'periodic_scripts'");
        });
        EXPECT_EQ(results, std::vector<std::string>{"failed: " + *logs[0].error});
    } else {
        // What went is what du no longer finds; the finding keeps what is left.
        auto logs = rows<CleanupLog>("WHERE path = '" + big.string() + "'");
        ASSERT_EQ(logs.size(), 1u);
        auto kept = rows<Finding>("WHERE path = '" + big.string() + "'");
        ASSERT_EQ(kept.size(), 1u);
        const int64_t left = DirectoryWalker::size(big.string()).bytes;
        // The helper stopped long before the end.
        ASSERT_GT(left, scannedBytes / 2);
        EXPECT_EQ(logs[0].action, CleanupLog::emptied);
        EXPECT_FALSE(logs[0].ok);
        EXPECT_GT(logs[0].bytes, 0);
        EXPECT_EQ(logs[0].bytes, scannedBytes - left);
        EXPECT_EQ(kept[0].bytes, left);
        EXPECT_EQ(logs[0].error, closed + ": " + Format::bytes(logs[0].bytes) + " went");
    }
}

// A write the kernel holds while a disk another program keeps full looks for room, standing in here
// as a job or a run's batch left going that takes a minute and cannot be stopped: the program ends
// within seconds all the same, at once once its writes have had their seconds, as a kill would end
// it; what the write stored waits in its run's journal on the disk.
TEST_F(ProgramEndChild, EndsWhileAWriteWaitsForAFullDisk) {
    const std::string which = std::getenv(caseVariable);
    const auto heldWrite = [] {
        std::this_thread::sleep_for(std::chrono::minutes(1));
        return true;
    };
    if (which == "job")
        JobPool::shared().start({}, [heldWrite](std::stop_token) { heldWrite(); });
    else
        store->db()->leaveGoing(std::async(std::launch::async, heldWrite));
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    QGuiApplication::exec();
    const auto start = std::chrono::steady_clock::now();
    const bool ended = endProgram(*store, JobPool::shared());
    EXPECT_FALSE(ended);
    EXPECT_LT(std::chrono::steady_clock::now() - start, writesWaitAtMost + std::chrono::seconds(2));
    endNow(::testing::Test::HasFailure() ? 1 : 0);
}

// The program's own removal of a cache folder of many files, for good. The program is ended (by a
// quit or by SIGTERM) while the removal is at the second of its two folders, and that removal is
// held there until the program has stopped its jobs: the removal stops between two files, the item
// is recorded as partly removed with what went, and its finding keeps what is left.
TEST_F(ProgramEndChild, EndsWhileItRemovesAFolderItself) {
    const std::string which = std::getenv(caseVariable);
    const bool signal = which.ends_with("sigterm");
    quitOnTerminationSignals(*QCoreApplication::instance());
    QWindow window;
    window.show();
    std::atomic<bool> windowShown = window.isVisible();
    QObject::connect(&window, &QWindow::visibleChanged, [&](bool visible) { windowShown = visible; });

    kestrova::test::StopAtSecondFolder item(home / ".cache/HugeApp", 1000);
    defaults.set(UserDefaults::cleanupPolicyTrashKey, false);
    scanAndWait(Module::cleanup);
    auto cache = found(Module::cleanup, item.folder().string());
    ASSERT_TRUE(cache);
    ASSERT_FALSE(cache->needsHelper);
    const int64_t scanned = cache->bytes;
    tickOnly(Module::cleanup, FindingCategory::systemJunk, *cache);
    ASSERT_EQ(store->cleanupPolicy(), CleanupRun::Policy::delete_);

    std::atomic<bool> stopping = false;
    item.arm(endTheProgramWhileHeld(signal, windowShown, stopping));
    if (!item.holding())
        GTEST_SKIP() << "open permission events are not allowed here: " << item.refusal();
    store->clean(Module::cleanup, {FindingCategory::systemJunk});
    QGuiApplication::exec();
    endProgram(*store, JobPool::shared());

    EXPECT_TRUE(stopping) << "the program ended while it removed the folder";
    EXPECT_TRUE(rows<CleanupRun>("WHERE status = 'running'").empty());
    EXPECT_FALSE(rows<CleanupRun>("WHERE status = 'cancelled'").empty());
    auto logs = rows<CleanupLog>("WHERE path = '" + item.folder().string() + "'");
    ASSERT_EQ(logs.size(), 1u);
    auto kept = rows<Finding>("WHERE path = '" + item.folder().string() + "'");
    ASSERT_EQ(kept.size(), 1u);
    const int64_t left = DirectoryWalker::size(item.folder().string()).bytes;
    EXPECT_GE(left, 1000 * 4096) << "the second folder stays whole";
    EXPECT_EQ(logs[0].action, CleanupLog::deleted);
    EXPECT_FALSE(logs[0].ok);
    EXPECT_EQ(logs[0].error, RemovalTarget::stoppedText);
    EXPECT_GE(logs[0].bytes, 1000 * 4096) << "the first folder went whole";
    EXPECT_EQ(logs[0].bytes, scanned - left);
    EXPECT_EQ(kept[0].bytes, left);
}

// A start that finishes an item of a killed run, a cache folder of many files the run had moved
// into its private folder to delete. The program is ended (by a quit or by SIGTERM) while that
// finishing is at the second of the item's two folders, held there until the program has stopped
// its jobs: the finishing stops between two files and the program ends with the killed run as it
// was, the rest of the item still in the private folder; the next start finishes it.
class ProgramEndRecoveryChild : public StoreFixture {
protected:
    void SetUp() override {
        if (!std::getenv(caseVariable))
            GTEST_SKIP() << "started by ProgramEndTest with the case to run";
        // The database where a user's is (this is a program of its own).
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        openDatabase = [](bool) { return AppDatabase::onDisk(); };
    }
};

TEST_F(ProgramEndRecoveryChild, EndsWhileTheStartFinishesAKilledRun) {
    const std::string which = std::getenv(caseVariable);
    const bool signal = which.ends_with("sigterm");
    quitOnTerminationSignals(*QCoreApplication::instance());
    QWindow window;
    window.show();
    std::atomic<bool> windowShown = window.isVisible();
    QObject::connect(&window, &QWindow::visibleChanged, [&](bool visible) { windowShown = visible; });

    const fs::path cache = home / ".cache";
    const std::string staging = std::string(RemovalTarget::stagingPrefix) + "7a8b9c0d";
    fs::create_directories(cache / staging);
    kestrova::test::StopAtSecondFolder item(cache / staging / "HugeApp", 1500);
    const int64_t scanned = DirectoryWalker::size(item.folder().string()).bytes;
    struct stat st {};
    ASSERT_EQ(::lstat(item.folder().c_str(), &st), 0);
    ScanSession session(kestrova::Module::cleanup, std::nullopt, true);
    FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
    Finding huge(session.id, group.id, FindingCategory::systemJunk, (cache / "HugeApp").string(), "HugeApp",
                 std::nullopt, scanned, static_cast<int64_t>(st.st_ino), std::nullopt, std::nullopt,
                 std::nullopt, true, Finding::SelectionReason::manual, false);
    CleanupRun killed(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                      CleanupRun::Policy::delete_);
    killed.owner = "999999999 1";
    AppDatabase::onDisk()->write({}, [&](Connection& c) {
        c.insert(session);
        c.insert(group);
        c.insert(huge);
        c.insert(killed);
    });

    std::atomic<bool> stopping = false;
    item.arm(endTheProgramWhileHeld(signal, windowShown, stopping));
    if (!item.holding())
        GTEST_SKIP() << "open permission events are not allowed here: " << item.refusal();
    makeStore();
    store->boot();
    QGuiApplication::exec();
    endProgram(*store, JobPool::shared());
    EXPECT_TRUE(stopping) << "the program ended while the start finished the killed run";
    store.reset();

    // The next start: the killed run is as the program found it, the rest of its item in the
    // private folder, not back under its name; then that start finishes it, recorded once, whole.
    ASSERT_TRUE(fs::exists(item.folder()));
    EXPECT_FALSE(fs::exists(cache / "HugeApp"));
    EXPECT_GE(DirectoryWalker::size(item.folder().string()).bytes, 1500 * 4096)
        << "the second folder stays whole";
    auto db = AppDatabase::onDisk();
    auto run = *db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(killed.id); });
    EXPECT_EQ(run.status, CleanupRun::Status::running);
    EXPECT_TRUE(db->read([](Connection& c) { return c.fetchAll<CleanupLog>(); }).empty());
    EXPECT_TRUE(db->read([&](Connection& c) { return c.fetchOne<Finding>(huge.id); }));

    EXPECT_EQ(RunRecovery::afterCrash(*db, dir / "logs").finished, 1);
    EXPECT_FALSE(fs::exists(cache / staging));
    auto logs = db->read([](Connection& c) { return c.fetchAll<CleanupLog>(); });
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].ok);
    EXPECT_EQ(logs[0].bytes, scanned);
    run = *db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(killed.id); });
    EXPECT_EQ(run.status, CleanupRun::Status::interrupted);
    EXPECT_EQ(run.bytesFreed, scanned);
}

// Starts this program on the child case, and waits for it no longer than `limit`.
kestrova::test::ChildTestRun runChild(const std::string& test, const std::string& which, const fs::path& folder,
                                   std::chrono::seconds limit) {
    return kestrova::test::runChildTest(test.find('.') == std::string::npos ? "ProgramEndChild." + test : test,
                                        {std::string(caseVariable) + "=" + which}, folder, limit);
}

// Runs the child case `test` as `which` in a folder of its own and expects it ended cleanly within
// half a minute; false, expecting nothing, where this kernel lets no process ask for the open
// events the case stops at.
bool endsInTime(const std::string& test, const char* which) {
    SCOPED_TRACE(which);
    TempDir folder("programend");
    const auto ended = runChild(test, which, folder.path(), std::chrono::seconds(30));
    if (ended.output.find("open permission events are not allowed") != std::string::npos)
        return false;
    EXPECT_TRUE(ended.inTime) << ended.output;
    EXPECT_EQ(ended.status, 0) << ended.output;
    return true;
}

constexpr const char* noOpenEvents = "fanotify open permission events are not allowed here";

// The helper would take a minute for the removal and the whole 15 minutes for the task: the
// program, started, booted, scanning and running, gets half a minute in all.
TEST(ProgramEndTest, QuitAndTheEndOfTheSessionEndTheProgramInSecondsWhateverTheHelperDoes) {
    for (const char* which : {"task quit", "task sigterm", "removal quit", "removal sigterm"})
        endsInTime("EndsWhileTheHelperWorks", which);
}

// A write held a minute by a full disk keeps neither a quit from ending the program in seconds.
TEST(ProgramEndTest, QuitEndsTheProgramInSecondsWhileAWriteWaitsForAFullDisk) {
    for (const char* which : {"job", "going"})
        endsInTime("EndsWhileAWriteWaitsForAFullDisk", which);
}

// The program's own removal of a folder stops between two files when the program ends, and what it
// did is recorded before the program is gone.
TEST(ProgramEndTest, QuitAndTheEndOfTheSessionStopTheProgramsOwnRemovalBetweenTwoFiles) {
    for (const char* which : {"own quit", "own sigterm"})
        if (!endsInTime("EndsWhileItRemovesAFolderItself", which))
            GTEST_SKIP() << noOpenEvents;
}

// Quitting or the end of the session while the start finishes a killed run's item of many files
// ends the program between two of its files, and the next start finishes what is left.
TEST(ProgramEndTest, QuitAndTheEndOfTheSessionStopTheStartsFinishingOfAKilledRunBetweenTwoFiles) {
    for (const char* which : {"recovery quit", "recovery sigterm"})
        if (!endsInTime("ProgramEndRecoveryChild.EndsWhileTheStartFinishesAKilledRun", which))
            GTEST_SKIP() << noOpenEvents;
}

} // namespace
} // namespace kestrova::app::test
