/*
 * Drives a MonitorSampler over an in-memory database with readings from captured files instead of
 * the running machine. The sampler gets fixtureReading as its reader, which chooses the capture by
 * whether it is handed a previous reading, so a first and a later tick give known, different
 * values. The tests then compare what tick() returns, what latest() holds and which rows reached
 * the database. Two tests tick by hand, one converts a reading directly, and the last one starts
 * the timed loop.
 */
#include "monitors/MonitorSampler.h"

#include "monitors/Monitors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// Readings from the captured laptop, the second five seconds after the first.
MonitorReading fixtureReading(const MonitorReading* previous) {
    std::string root =
        std::string(KESTROVA_MONITOR_FIXTURES) + (previous ? "/laptop-second" : "/laptop-first");
    // The time comes from the predecessor and not from the real clock, so rates over the gap do
    // not depend on how fast the test runs.
    Date at = previous ? previous->takenAt + 5s : Date{} + std::chrono::hours(24 * 20'000);
    return Monitors::read(previous, {root + "/proc", root + "/sys", root}, at);
}

struct Row {
    int64_t id;
    std::optional<double> cpuLoad;
    std::optional<int64_t> netUp, netDown;
    std::string topProcesses;
};

// Sorted by id, so index 0 is the earliest row. An absent process list becomes an empty string,
// which the JSON parse below would reject by throwing.
std::vector<Row> rows(AppDatabase& db) {
    std::vector<Row> out;
    db.read([&](Connection& connection) {
        for (const auto& sample : connection.fetchAll<MonitorSample>("ORDER BY id"))
            out.push_back({*sample.id, sample.cpuLoad, sample.netUpBps, sample.netDownBps,
                           sample.topProcesses.value_or("")});
    });
    return out;
}

TEST(MonitorSamplerTest, TicksStoreOneRowEachAgainstTheLatestReading) {
    auto db = AppDatabase::inMemory();
    MonitorSampler sampler(db, fixtureReading);
    EXPECT_FALSE(sampler.isRunning());
    EXPECT_FALSE(sampler.latest());

    MonitorReading first = sampler.tick();
    MonitorReading second = sampler.tick();
    ASSERT_TRUE(sampler.latest());
    EXPECT_EQ(sampler.latest()->takenAt, second.takenAt);

    auto stored = rows(*db);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_LT(stored[0].id, stored[1].id);
    // The first row has no predecessor to take a difference from, so its load and rates stay null
    // and not 0.
    EXPECT_FALSE(stored[0].cpuLoad);
    EXPECT_FALSE(stored[0].netUp);
    EXPECT_FALSE(stored[0].netDown);
    EXPECT_EQ(stored[1].cpuLoad, second.cpuLoad);
    EXPECT_TRUE(stored[1].netDown);
    auto processes = nlohmann::json::parse(stored[0].topProcesses);
    ASSERT_TRUE(processes.is_array());
    EXPECT_EQ(processes.size(), 5u);
    // nlohmann::json sorts object keys, so "cpu" comes first whatever the order in the stored
    // text.
    EXPECT_EQ(processes[0].begin().key(), "cpu");
}

TEST(MonitorSamplerTest, SampleCarriesEveryValueAndOnlyThose) {
    MonitorReading reading = fixtureReading(nullptr);
    // The capture itself is discharging with 240 minutes left; these values differ from it, so the
    // checks below can tell them apart.
    reading.charging = true;
    reading.minutesRemaining = 30;
    MonitorSample sample = monitorSample(reading);
    EXPECT_FALSE(sample.id);
    EXPECT_EQ(sample.takenAt, Clock::string(reading.takenAt));
    EXPECT_EQ(sample.ramUsed, reading.ramUsed);
    EXPECT_EQ(sample.ramPressure, "warning");
    EXPECT_EQ(sample.swapBytes, reading.swapBytes);
    EXPECT_EQ(sample.diskPurgeable, 0);
    EXPECT_EQ(sample.batteryCycles, 123);
    EXPECT_EQ(sample.charging, true);
    EXPECT_EQ(sample.minutesRemaining, 30);
    EXPECT_EQ(sample.uptimeS, 700'000);
    // These stay absent instead of turning into 0, unlike diskPurgeable, which the reading really
    // holds as 0.
    EXPECT_FALSE(sample.cpuTempC);
    EXPECT_FALSE(sample.diskHealth);
    EXPECT_FALSE(sample.batteryTempC);
    EXPECT_FALSE(sample.devices);
    EXPECT_EQ(monitorSample(MonitorReading{}).topProcesses, "[]");
}

TEST(MonitorSamplerTest, FailingWriteStillGivesTheReading) {
    auto db = AppDatabase::inMemory();
    // Without its table the insert fails, while taking the reading still works.
    db->write({}, [](Connection& connection) { connection.execute("DROP TABLE monitor_sample"); });
    MonitorSampler sampler(db, fixtureReading);
    sampler.tick();
    MonitorReading second = sampler.tick();
    EXPECT_TRUE(second.cpuLoad); // taken against the first, whose row was never stored
    EXPECT_EQ(sampler.latest()->takenAt, second.takenAt);
}

TEST(MonitorSamplerTest, LoopRunsOnceAndStops) {
    auto db = AppDatabase::inMemory();
    std::atomic<int> passes = 0;
    std::promise<void> firstPass;
    MonitorSampler sampler(db, [&](const MonitorReading* previous) {
        // A promise can be fulfilled once and throws the second time, and the tick at the end
        // calls this reader again.
        if (passes.fetch_add(1) == 0)
            firstPass.set_value();
        return fixtureReading(previous);
    });
    sampler.stop(); // idle: nothing
    EXPECT_FALSE(sampler.isRunning());

    // An hour between passes rules out a second one during the test, so a count of 1 also shows
    // that the repeated start added no loop.
    sampler.start(1h);
    sampler.start(1h); // already running: no second loop
    EXPECT_TRUE(sampler.isRunning());
    // Without this wait, stop() could come before the loop has reached its first pass.
    firstPass.get_future().wait();
    sampler.stop();
    EXPECT_FALSE(sampler.isRunning());
    EXPECT_EQ(passes.load(), 1);
    // The promise is fulfilled before the reading is returned and stored, so finding the row here
    // relies on stop() letting the running pass finish.
    EXPECT_EQ(rows(*db).size(), 1u);

    // A restarted loop goes on from the latest reading.
    MonitorReading next = sampler.tick();
    EXPECT_TRUE(next.cpuLoad);
}

} // namespace
} // namespace kestrova
