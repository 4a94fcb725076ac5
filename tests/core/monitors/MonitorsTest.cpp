#include "monitors/Monitors.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

namespace kestrova {
namespace {

using namespace std::chrono_literals;

const Date start = Date{} + std::chrono::hours(24 * 20'000);

MonitorSources fixture(const std::string& name) {
    std::string root = std::string(KESTROVA_MONITOR_FIXTURES) + "/" + name;
    return {root + "/proc", root + "/sys", root};
}

MonitorReading readFixture(const std::string& name, const MonitorReading* previous, Date at) {
    return Monitors::read(previous, fixture(name), at);
}

std::vector<int32_t> pids(const MonitorReading& reading) {
    std::vector<int32_t> out;
    for (const auto& process : reading.topProcesses)
        out.push_back(process.pid);
    return out;
}

// One clock tick of process time in seconds, as the kernel counts it here.
double tick() {
    return 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(MonitorsTest, FirstReadingHasCountersButNoRates) {
    MonitorReading reading = readFixture("laptop-first", nullptr, start);

    EXPECT_EQ(reading.takenAt, start);
    EXPECT_FALSE(reading.cpuLoad);
    ASSERT_TRUE(reading.cpuTicks);
    // irq, softirq and steal count as system time, iowait as idle.
    EXPECT_EQ(*reading.cpuTicks, (MonitorReading::CPUTicks{10000, 3300, 81000, 500}));

    EXPECT_EQ(reading.ramTotal, 16'000'000LL * 1024);
    EXPECT_EQ(reading.ramUsed, 10'000'000LL * 1024);
    EXPECT_EQ(reading.ramPressure, "warning");
    EXPECT_EQ(reading.swapBytes, 1'048'574LL * 1024);
    EXPECT_GT(reading.diskTotal.value_or(0), 0);
    EXPECT_EQ(reading.diskPurgeable, 0);
    EXPECT_EQ(reading.uptimeSeconds, 700'000);
    EXPECT_FALSE(reading.cpuTemp);
    EXPECT_FALSE(reading.diskTemp);

    // Only interfaces with a device behind them: no loopback, container, bridge or virtual ones.
    std::map<std::string, MonitorReading::NetTotals> expected{{"eth0", {1'000'000, 500'000}},
                                                              {"wlan0", {2'000'000, 300'000}}};
    EXPECT_EQ(reading.netTotals, expected);
    EXPECT_FALSE(reading.netUpBps);
    EXPECT_FALSE(reading.netDownBps);

    // Every share is 0, so the largest by resident memory lead; pid 104 ended before its stat was read.
    EXPECT_EQ(pids(reading), (std::vector<int32_t>{101, 106, 1, 102, 107}));
    for (const auto& process : reading.topProcesses)
        EXPECT_EQ(process.cpu, 0);
    // A name shorter than the kernel's limit is whole, whatever the command line says; one at the
    // limit was cut and is taken from the program's file name.
    EXPECT_EQ(reading.topProcesses[0].name, "Web Content");
    EXPECT_EQ(reading.topProcesses[0].ram, 50'000 * sysconf(_SC_PAGESIZE));
    EXPECT_EQ(reading.topProcesses[1].name, "com.vellorquadin.quorvanel.helper");
    EXPECT_EQ(reading.topProcesses[3].name, "tmux: server");
    EXPECT_EQ(reading.topProcesses[4].name, "name\xEF\xBF\xBD");
    EXPECT_EQ(reading.processCPUTimes.size(), 8u);
    EXPECT_FALSE(reading.processTime(104));
    EXPECT_EQ(reading.processTime(101), 6000 * static_cast<uint64_t>(tick() * 1e9));
}

TEST(MonitorsTest, SecondReadingTakesRatesAgainstTheFirst) {
    MonitorReading first = readFixture("laptop-first", nullptr, start);
    MonitorReading second = readFixture("laptop-second", &first, start + 5s);

    ASSERT_TRUE(second.cpuLoad);
    EXPECT_DOUBLE_EQ(*second.cpuLoad, 0.4); // 400 busy of 1000 ticks
    EXPECT_EQ(second.netDownBps, (50'000 + 25'000) / 5);
    EXPECT_EQ(second.netUpBps, (10'000 + 5'000) / 5);

    // 102 ended between the passes and 109 is new (no share yet); equal shares fall back to memory.
    EXPECT_EQ(pids(second), (std::vector<int32_t>{101, 106, 105, 1, 107}));
    EXPECT_NEAR(second.topProcesses[0].cpu, 400 * tick() / 5, 1e-12);
    EXPECT_NEAR(second.topProcesses[1].cpu, 100 * tick() / 5, 1e-12);
    EXPECT_NEAR(second.topProcesses[2].cpu, 50 * tick() / 5, 1e-12);
    EXPECT_FALSE(second.processTime(102));
    EXPECT_TRUE(second.processTime(109));

    // Equal ticks keep the load of the reading before.
    MonitorReading third = readFixture("laptop-second", &second, start + 10s);
    EXPECT_EQ(third.cpuLoad, second.cpuLoad);
    EXPECT_EQ(third.netDownBps, 0);
    EXPECT_EQ(third.netUpBps, 0);
}

TEST(MonitorsTest, EqualTicksWithoutAnEarlierLoadGiveZero) {
    MonitorReading first = readFixture("laptop-first", nullptr, start);
    MonitorReading again = readFixture("laptop-first", &first, start + 5s);
    EXPECT_EQ(again.cpuLoad, 0.0);
}

TEST(MonitorsTest, NoTimeBetweenReadingsGivesNoRates) {
    MonitorReading first = readFixture("laptop-first", nullptr, start);
    for (Date at : {start, start - 1s}) {
        MonitorReading second = readFixture("laptop-second", &first, at);
        EXPECT_FALSE(second.netDownBps);
        EXPECT_FALSE(second.netUpBps);
        for (const auto& process : second.topProcesses)
            EXPECT_EQ(process.cpu, 0);
    }
}

TEST(MonitorsTest, CounterThatWentBackIsAResetNotAWrap) {
    MonitorReading first = readFixture("laptop-first", nullptr, start);
    MonitorReading reset = readFixture("laptop-reset", &first, start + 5s);
    EXPECT_FALSE(reset.netDownBps); // eth0 was re-created
    EXPECT_EQ(reset.netUpBps, (10'000 + 5'000) / 5);
    EXPECT_EQ(reset.netTotals.at("eth0").inBytes, 1000u);

    // The pass after it has rates again, against the reset counters.
    MonitorReading next = readFixture("laptop-second", &reset, start + 10s);
    EXPECT_EQ(next.netDownBps, (1'050'000 - 1000) / 5);
}

TEST(MonitorsTest, BatteryReadings) {
    struct Case {
        const char* fixture;
        std::optional<double> percent, health;
        std::optional<int> cycles;
        std::optional<bool> charging;
        std::optional<int> minutes;
    } cases[] = {
        // Discharging: 38 of 50 Wh at 9.5 W lasts four hours.
        {"laptop-first", 76.0, 50.0 / 57.0 * 100, 123, false, 240},
        // Charging from the charge counters: 1 Ah to go at 2 A.
        {"charging", 75.0, 80.0, 412, true, 30},
        // Mains and a mouse's battery only: no battery of the machine.
        {"desktop", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        MonitorReading reading = readFixture(c.fixture, nullptr, start);
        ASSERT_EQ(reading.batteryPct.has_value(), c.percent.has_value());
        if (c.percent) {
            EXPECT_DOUBLE_EQ(*reading.batteryPct, *c.percent);
        }
        ASSERT_EQ(reading.batteryHealthPct.has_value(), c.health.has_value());
        if (c.health) {
            EXPECT_DOUBLE_EQ(*reading.batteryHealthPct, *c.health);
        }
        EXPECT_EQ(reading.batteryCycles, c.cycles);
        EXPECT_EQ(reading.charging, c.charging);
        EXPECT_EQ(reading.minutesRemaining, c.minutes);
    }
}

TEST(MonitorsTest, MissingSourcesLeaveTheirFieldsAbsent) {
    // The desktop capture has memory only: no stall file, so pressure comes from what is available.
    MonitorReading desktop = readFixture("desktop", nullptr, start);
    EXPECT_EQ(desktop.ramPressure, "warning"); // 10 % available
    EXPECT_EQ(desktop.swapBytes, 0);
    EXPECT_FALSE(desktop.cpuTicks);
    EXPECT_FALSE(desktop.uptimeSeconds);
    EXPECT_TRUE(desktop.netTotals.empty());
    EXPECT_TRUE(desktop.topProcesses.empty());

    test::TempDir empty("monitors");
    MonitorReading nothing = Monitors::read(
        nullptr, {(empty / "proc").string(), (empty / "sys").string(), (empty / "missing").string()}, start);
    EXPECT_FALSE(nothing.ramTotal);
    EXPECT_FALSE(nothing.ramPressure);
    EXPECT_FALSE(nothing.diskTotal);
    EXPECT_FALSE(nothing.diskPurgeable);
    EXPECT_FALSE(nothing.batteryPct);
    EXPECT_TRUE(nothing.processCPUTimes.empty());
}

TEST(MonitorsTest, MemoryPressure) {
    struct Case {
        const char* stall;
        std::optional<std::string> pressure;
    } stalls[] = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
         "normal"},
        {"some avg10=9.99 avg60=0 avg300=0 total=0\nfull avg10=9.99 avg60=0 avg300=0 total=0\n", "normal"},
        {"some avg10=10.00 avg60=0 avg300=0 total=0\nfull avg10=2.00 avg60=0 avg300=0 total=0\n", "warning"},
        {"some avg10=40.00 avg60=0 avg300=0 total=0\nfull avg10=10.00 avg60=0 avg300=0 total=0\n",
         "critical"},
        {"", std::nullopt},
        {"garbage\n", std::nullopt},
    };
    for (const auto& c : stalls)
        EXPECT_EQ(Monitors::pressureFromStall(c.stall), c.pressure) << c.stall;

    EXPECT_EQ(Monitors::pressureFromAvailable(4, 100), "critical");
    EXPECT_EQ(Monitors::pressureFromAvailable(5, 100), "warning");
    EXPECT_EQ(Monitors::pressureFromAvailable(14, 100), "warning");
    EXPECT_EQ(Monitors::pressureFromAvailable(15, 100), "normal");
}

TEST(MonitorsTest, TopProcessesAsStoredJSON) {
    MonitorReading reading;
    EXPECT_EQ(reading.topProcessesJSON(), "[]");
    reading.topProcesses = {{42, "say \"hi\"", 0.5, 1024}};
    EXPECT_EQ(reading.topProcessesJSON(), R"([{"cpu":0.5,"name":"say \"hi\"","pid":42,"ram":1024}])");
}

TEST(MonitorsTest, ThisMachineGivesAFullReading) {
    MonitorReading first = Monitors::read(nullptr);
    MonitorReading second = Monitors::read(&first);
    EXPECT_TRUE(second.cpuLoad);
    EXPECT_TRUE(second.ramTotal);
    EXPECT_TRUE(second.ramUsed);
    EXPECT_TRUE(second.ramPressure);
    EXPECT_TRUE(second.swapBytes);
    EXPECT_TRUE(second.diskFree);
    EXPECT_TRUE(second.diskTotal);
    EXPECT_TRUE(second.netUpBps);
    EXPECT_TRUE(second.netDownBps);
    EXPECT_TRUE(second.uptimeSeconds);
    EXPECT_FALSE(second.topProcesses.empty());
    EXPECT_LE(second.topProcesses.size(), 5u);
    auto self = second.processTime(static_cast<int32_t>(getpid()));
    EXPECT_TRUE(self);
}

} // namespace
} // namespace kestrova
