/*
 * Checks how a health score is worked out from a monitor reading and a few counts.
 * HealthScorer::compute starts at 100, takes off points for the rules that apply, records them in
 * factors, and names the result through bucket; badgeValue then maps a stored bucket name to the
 * one used for a badge. The cases start from a state in which no rule applies and change what they
 * are about, so a lower total can be traced to its rule. Values on both sides of a limit pin down
 * whether the limit itself counts.
 */
#include "monitors/HealthScorer.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// A fixed instant handed to compute as the current time. With a real clock, the case of a sweep
// exactly one week ago could slip over its limit between setup and call.
const Date now = Date{} + std::chrono::hours(24 * 20'000);

// The calm state: every rule's input present and fine.
struct Inputs {
    std::optional<MonitorReading> reading = calmReading();
    bool fdaGranted = true;
    std::optional<Date> lastOmnisweepAt = now - 1h;
    int64_t trashBytes = 0;
    int pendingUpdates = 0;
    int unusedApps = 0;

    // With a total of 100, diskFree reads directly as a percentage in the cases below. The 50 here
    // is well clear of the 20 % limit, and an hour of uptime is far below a week.
    static MonitorReading calmReading() {
        MonitorReading reading;
        reading.diskFree = 50;
        reading.diskTotal = 100;
        reading.uptimeSeconds = 3600;
        reading.batteryHealthPct = 90;
        reading.ramPressure = "normal";
        return reading;
    }
};

// The two disk steps replace each other instead of adding up: 9 % free costs 25 and gives 75,
// while 10 % to 19 % costs 10 and gives 90. Memory pressure works alike, with 5 for "warning" and
// 10 for "critical", and any other spelling costs nothing. A missing reading, a missing free value
// or a disk total of zero also costs nothing, whereas a sweep that never happened costs the same
// 15 as one that is too old. The week is 7 * 86'400 = 604'800 seconds, and exactly that much is
// still fine.
TEST(HealthScorerTest, DeductionsAndTheirEdges) {
    struct Case {
        const char* name;
        void (*change)(Inputs&);
        int points;
        std::vector<std::string> applied;
    } cases[] = {
        {"nothing wrong", [](Inputs&) {}, 100, {}},
        {"no reading", [](Inputs& in) { in.reading.reset(); }, 100, {}},
        {"never swept", [](Inputs& in) { in.lastOmnisweepAt.reset(); }, 85, {"no_recent_omnisweep"}},
        {"never swept, no reading",
         [](Inputs& in) {
             in.reading.reset();
             in.lastOmnisweepAt.reset();
         },
         85,
         {"no_recent_omnisweep"}},
        {"swept exactly a week ago", [](Inputs& in) { in.lastOmnisweepAt = now - 604'800s; }, 100, {}},
        {"swept a week and a second ago",
         [](Inputs& in) { in.lastOmnisweepAt = now - 604'801s; },
         85,
         {"no_recent_omnisweep"}},
        {"disk 9 % free", [](Inputs& in) { in.reading->diskFree = 9; }, 75, {"low_disk_space"}},
        {"disk exactly 10 % free", [](Inputs& in) { in.reading->diskFree = 10; }, 90, {"low_disk_space"}},
        {"disk 19 % free", [](Inputs& in) { in.reading->diskFree = 19; }, 90, {"low_disk_space"}},
        {"disk exactly 20 % free", [](Inputs& in) { in.reading->diskFree = 20; }, 100, {}},
        {"disk of no size", [](Inputs& in) { in.reading->diskFree = in.reading->diskTotal = 0; }, 100, {}},
        {"no disk free value", [](Inputs& in) { in.reading->diskFree.reset(); }, 100, {}},
        {"no Full Disk Access", [](Inputs& in) { in.fdaGranted = false; }, 90, {"fda_missing"}},
        {"Trash exactly 2 GB", [](Inputs& in) { in.trashBytes = 2'000'000'000; }, 100, {}},
        {"Trash a byte over 2 GB",
         [](Inputs& in) { in.trashBytes = 2'000'000'001; },
         95,
         {"trash_overfilled"}},
        {"up exactly a week", [](Inputs& in) { in.reading->uptimeSeconds = 604'800; }, 100, {}},
        {"up a week and a second",
         [](Inputs& in) { in.reading->uptimeSeconds = 604'801; },
         95,
         {"long_uptime"}},
        {"one pending update", [](Inputs& in) { in.pendingUpdates = 1; }, 95, {"pending_updates"}},
        {"five unused apps", [](Inputs& in) { in.unusedApps = 5; }, 100, {}},
        {"six unused apps", [](Inputs& in) { in.unusedApps = 6; }, 95, {"unused_apps"}},
        {"battery health exactly 60", [](Inputs& in) { in.reading->batteryHealthPct = 60; }, 100, {}},
        {"battery health 59.9",
         [](Inputs& in) { in.reading->batteryHealthPct = 59.9; },
         90,
         {"battery_critical"}},
        {"pressure warning",
         [](Inputs& in) { in.reading->ramPressure = "warning"; },
         95,
         {"high_memory_pressure"}},
        {"pressure critical",
         [](Inputs& in) { in.reading->ramPressure = "critical"; },
         90,
         {"high_memory_pressure"}},
        {"pressure in other words", [](Inputs& in) { in.reading->ramPressure = "Critical"; }, 100, {}},
        {"every rule at once",
         [](Inputs& in) {
             // Takes the dearer step where a rule has two, so this is the largest total deduction
             // among the cases: 25 + 10 + 15 + 5 + 5 + 5 + 5 + 10 + 10 = 90, which leaves 10.
             in.reading->diskFree = 5;
             in.reading->uptimeSeconds = 700'000;
             in.reading->batteryHealthPct = 50;
             in.reading->ramPressure = "critical";
             in.fdaGranted = false;
             in.lastOmnisweepAt.reset();
             in.trashBytes = 3'000'000'000;
             in.pendingUpdates = 1;
             in.unusedApps = 6;
         },
         10,
         {"low_disk_space", "fda_missing", "no_recent_omnisweep", "trash_overfilled", "long_uptime",
          "pending_updates", "unused_apps", "battery_critical", "high_memory_pressure"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case keeps changes from leaking into the next one. It also
        // guarantees that reading is set when a change function dereferences it.
        Inputs in;
        c.change(in);
        // A null pointer stands for having no reading. The rules on disk, uptime, battery and
        // memory pressure are then passed over, while the others still apply.
        HealthResult result =
            HealthScorer::compute(in.reading ? &*in.reading : nullptr, in.fdaGranted, in.lastOmnisweepAt,
                                  in.trashBytes, in.pendingUpdates, in.unusedApps, now);
        EXPECT_EQ(result.points, c.points);
        EXPECT_EQ(result.score, HealthScorer::bucket(c.points));
        // factors holds an entry for every key, true or false, not just for the rules that
        // applied. Checking the size first also catches a key that factorKeys does not list.
        ASSERT_EQ(result.factors.size(), HealthScorer::factorKeys.size());
        for (auto key : HealthScorer::factorKeys) {
            bool expected = std::find(c.applied.begin(), c.applied.end(), key) != c.applied.end();
            EXPECT_EQ(result.factors.at(std::string(key)), expected) << key;
        }
    }
}

// The pairs sit on both sides of each limit, and the lower limit belongs to the better bucket: 90,
// 75, 55 and 35 are the smallest values of their buckets.
TEST(HealthScorerTest, BucketEdges) {
    struct Case {
        int points;
        const char* score;
    } cases[] = {{100, "excellent"},
                 {90, "excellent"},
                 {89, "good"},
                 {75, "good"},
                 {74, "fair"},
                 {55, "fair"},
                 {54, "requires_attention"},
                 {35, "requires_attention"},
                 {34, "critical"},
                 {0, "critical"}};
    for (const auto& c : cases)
        EXPECT_EQ(HealthScorer::bucket(c.points), c.score) << c.points;
    // Without a reading, the missing access costs 10 and the missing sweep 15, which lands exactly
    // on the lower limit of "good". One pending update takes off 5 more and tips the score into
    // "fair".
    EXPECT_EQ(HealthScorer::compute(nullptr, false, std::nullopt, 0, 0, 0, now).score, "good"); // 75
    EXPECT_EQ(HealthScorer::compute(nullptr, false, std::nullopt, 0, 1, 0, now).score, "fair"); // 70
}

// The bucket name with an underscore becomes camel case, and a value already in that form passes
// unchanged, so mapping twice does no harm. Matching respects case, and an empty or unrecognised
// value becomes "unknown" instead of being passed through.
TEST(HealthScorerTest, BadgeValueMapsTheStoredBucket) {
    struct Case {
        const char* stored;
        const char* badge;
    } cases[] = {{"requires_attention", "requiresAttention"},
                 {"requiresAttention", "requiresAttention"},
                 {"excellent", "excellent"},
                 {"critical", "critical"},
                 {"unknown", "unknown"},
                 {"Excellent", "unknown"},
                 {"", "unknown"}};
    for (const auto& c : cases)
        EXPECT_EQ(HealthScorer::badgeValue(c.stored), c.badge) << c.stored;
}

} // namespace
} // namespace kestrova
