#include "state/MonitorStore.h"

#include "monitors/Recommendations.h"
#include "platform/SystemFolders.h"
#include "platform/Trash.h"
#include "support/AsNobody.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace kestrova::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Fired by hand: each fire() runs the one pass the store scheduled.
class HandTimer final : public MonitorTimer {
public:
    struct State {
        std::function<void()> pending;
        std::chrono::milliseconds interval{0};
        int scheduled = 0;
    };
    explicit HandTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void schedule(std::chrono::milliseconds interval, std::function<void()> callback) override {
        state_->pending = std::move(callback);
        state_->interval = interval;
        ++state_->scheduled;
    }
    void cancel() override { state_->pending = nullptr; }

private:
    std::shared_ptr<State> state_;
};

// Readings whose load is the pass's number in hundredths; the first after a start has none, as
// a real first reading has no processor load.
struct FakeReader {
    std::atomic<int> calls = 0;
    std::atomic<int> withoutPrevious = 0;
    std::atomic<bool> onMainThread = false;
    MonitorReading base;

    MonitorReading operator()(const MonitorReading* previous) {
        int call = ++calls;
        onMainThread = onMainThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        MonitorReading reading = base;
        reading.takenAt = std::chrono::system_clock::now();
        if (previous)
            reading.cpuLoad = call / 100.0;
        else
            ++withoutPrevious;
        return reading;
    }
};

class MonitorStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<HandTimer::State> timer = std::make_shared<HandTimer::State>();
    FakeReader reader;
    std::atomic<int64_t> trash = 0;
    std::atomic<bool> trashOnMainThread = false;
    MonitorStore::AppFacts facts{std::chrono::system_clock::now()};

    std::unique_ptr<MonitorStore> makeStore() {
        return std::make_unique<MonitorStore>(
            [this](const MonitorReading* previous) { return reader(previous); },
            [this](std::stop_token) {
                trashOnMainThread = trashOnMainThread || QThread::currentThread() == QCoreApplication::instance()->thread();
                return trash.load();
            },
            std::make_unique<HandTimer>(timer));
    }

    void start(MonitorStore& store) {
        store.start([this] { return facts; });
    }

    // Waits, spinning the event loop, for the pass in flight to be delivered.
    static void delivered(MonitorStore& store) {
        QSignalSpy health(&store, &MonitorStore::healthChanged);
        ASSERT_TRUE(health.wait(10'000));
    }

    // Fires the scheduled pass and waits for it.
    void nextPass(MonitorStore& store) {
        ASSERT_TRUE(timer->pending);
        std::exchange(timer->pending, nullptr)();
        delivered(store);
    }
};

TEST_F(MonitorStoreTest, FirstPassFillsTheStore) {
    auto store = makeStore();
    EXPECT_FALSE(store->reading());
    EXPECT_TRUE(store->history().isEmpty());
    EXPECT_EQ(store->health(), (HealthResult{"unknown", 0, {}}));
    EXPECT_EQ(store->healthScore(), "unknown");

    start(*store);
    delivered(*store);
    EXPECT_TRUE(store->reading());
    EXPECT_EQ(store->history(), QList<double>{0});
    EXPECT_EQ(store->health().score, "excellent");
    EXPECT_EQ(store->health().points, 100);
    EXPECT_EQ(store->healthFactors().size(), 9);
    // The reading and the Trash walk ran on the worker; the next pass waits five seconds.
    EXPECT_FALSE(reader.onMainThread);
    EXPECT_FALSE(trashOnMainThread);
    EXPECT_EQ(timer->interval, 5000ms);
}

TEST_F(MonitorStoreTest, HistoryKeepsTheLatestSixty) {
    auto store = makeStore();
    start(*store);
    delivered(*store);
    for (int pass = 2; pass <= 61; ++pass)
        nextPass(*store);
    ASSERT_EQ(store->history().size(), 60);
    EXPECT_EQ(store->history().front(), 0.02); // the first pass's 0 is gone
    EXPECT_EQ(store->history().back(), 0.61);
}

TEST_F(MonitorStoreTest, StartTwiceRunsOneLoop) {
    auto store = makeStore();
    start(*store);
    start(*store);
    delivered(*store);
    QCoreApplication::processEvents();
    EXPECT_EQ(reader.calls, 1);
    EXPECT_EQ(timer->scheduled, 1);
}

TEST_F(MonitorStoreTest, RestartBeginsWithoutAPreviousReading) {
    auto store = makeStore();
    store->stop(); // not running: nothing changes
    EXPECT_FALSE(store->running());
    EXPECT_EQ(timer->scheduled, 0);

    start(*store);
    delivered(*store);
    nextPass(*store);
    EXPECT_EQ(store->history(), (QList<double>{0, 0.02}));

    store->stop();
    EXPECT_FALSE(timer->pending);
    start(*store);
    delivered(*store);
    EXPECT_EQ(store->history(), (QList<double>{0, 0.02, 0}));
    EXPECT_EQ(reader.withoutPrevious, 2);
}

TEST_F(MonitorStoreTest, PassOfAStoppedLoopIsDropped) {
    auto store = makeStore();
    start(*store);
    store->stop();
    start(*store);
    // One worker runs the passes in order, so the stopped loop's pass comes back first and is
    // dropped: only the new loop's pass lands and schedules a next one.
    delivered(*store);
    QCoreApplication::processEvents();
    EXPECT_EQ(reader.calls, 2);
    EXPECT_EQ(store->history(), QList<double>{0});
    EXPECT_EQ(timer->scheduled, 1);
}

TEST_F(MonitorStoreTest, HealthFollowsTheApplicationState) {
    auto store = makeStore();
    facts = {std::nullopt};
    start(*store);
    delivered(*store);
    EXPECT_EQ(store->health().points, 85);
    EXPECT_TRUE(store->health().factors.at("no_recent_omnisweep"));

    // An Omnisweep scan finished: the next pass no longer deducts for it.
    facts.lastOmnisweepAt = std::chrono::system_clock::now();
    nextPass(*store);
    EXPECT_EQ(store->health().points, 100);
    EXPECT_FALSE(store->health().factors.at("no_recent_omnisweep"));

    trash = 2'000'000'001;
    nextPass(*store);
    EXPECT_EQ(store->trashBytes(), 2'000'000'001);
    EXPECT_TRUE(store->health().factors.at("trash_overfilled"));

    // 50 points is the bucket stored as "requires_attention", which the badge calls otherwise.
    facts = {std::nullopt};
    reader.base.diskFree = 5;
    reader.base.diskTotal = 100;
    reader.base.uptimeSeconds = 700'000;
    nextPass(*store);
    EXPECT_EQ(store->health().points, 50);
    EXPECT_EQ(store->health().score, "requires_attention");
    EXPECT_EQ(store->healthScore(), "requiresAttention");
}

TEST_F(MonitorStoreTest, DestroyedDuringALongTrashWalk) {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::atomic<bool> walking = false;
    auto store = std::make_unique<MonitorStore>(
        [this](const MonitorReading* previous) { return reader(previous); },
        [&](std::stop_token stop) -> int64_t {
            walking = true;
            std::unique_lock lock(mutex);
            stopped.wait(lock, stop, [] { return false; }); // until the store asks it to end
            return 0;
        },
        std::make_unique<HandTimer>(timer));
    start(*store);
    while (!walking)
        QThread::yieldCurrentThread();
    store.reset(); // returns once the walk has ended; the pass's result is never delivered
    QCoreApplication::processEvents();
}

TEST(MonitorStoreMachineTest, ThisMachineFillsTheStore) {
    MonitorStore store(SystemFolders::home());
    QSignalSpy health(&store, &MonitorStore::healthChanged);
    store.start([] { return MonitorStore::AppFacts{std::chrono::system_clock::now()}; });
    ASSERT_TRUE(health.wait(10'000));
    store.stop();
    ASSERT_TRUE(store.reading());
    const MonitorReading& reading = *store.reading();
    EXPECT_TRUE(reading.ramTotal && reading.ramUsed && reading.swapBytes && reading.diskFree);
    EXPECT_TRUE(reading.uptimeSeconds);
    EXPECT_FALSE(reading.topProcesses.empty());
    EXPECT_EQ(store.history().size(), 1);
    EXPECT_NE(store.health().score, "unknown");
    EXPECT_GT(store.healthPoints(), 0);

    Recommendations::Inputs inputs;
    inputs.reading = &reading;
    inputs.trashBytes = store.trashBytes();
    inputs.now = std::chrono::system_clock::now();
    auto list = Recommendations::current(inputs, {});
    ASSERT_GE(list.size(), 1u);
    EXPECT_EQ(list[0].id, "omnisweep");
}

TEST(MonitorStoreTrashTest, MeasuresTheHomeTrashWithoutFollowingLinks) {
    fs::path files = fs::path(Trash().homeTrash()) / "files";
    fs::remove_all(Trash().homeTrash());
    EXPECT_EQ(MonitorStore::measureTrash({}), 0); // no Trash yet

    fs::create_directories(files);
    fs::path elsewhere = fs::path(Trash().homeTrash()).parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "big") << std::string(1 << 20, 'x');
    fs::create_directory_symlink(elsewhere, files / "link");
    std::ofstream(files / "small") << std::string(10'000, 'y');

    int64_t measured = MonitorStore::measureTrash({});
    EXPECT_GT(measured, 0);
    EXPECT_LT(measured, 1 << 20); // the linked folder's megabyte is not counted

    // files/ itself a link: measured as a link, so nothing.
    fs::remove_all(files);
    fs::create_directory_symlink(elsewhere, files);
    EXPECT_EQ(MonitorStore::measureTrash({}), 0);
    fs::remove_all(Trash().homeTrash());
    fs::remove_all(elsewhere);
}

TEST(MonitorStoreTrashTest, UnreadableTrashCountsAsEmpty) {
    fs::path trash = Trash().homeTrash();
    fs::create_directories(trash / "files" / "inner");
    std::ofstream(trash / "files" / "inner" / "data") << std::string(100'000, 'z');
    fs::permissions(trash / "files", fs::perms::owner_all);
    test::asNobody([] { EXPECT_EQ(MonitorStore::measureTrash({}), 0); });
    fs::remove_all(trash);
}

} // namespace
} // namespace kestrova::app
