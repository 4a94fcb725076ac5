/*
 * Starts from 100 points, takes off a fixed amount for each condition that holds and marks its
 * factor true, then names the bucket the result falls in. A value missing from the reading costs
 * nothing, but a missing sweep date does count. badgeValue works apart from compute and respells a
 * bucket for the badge.
 */
#include "monitors/HealthScorer.h"

#include <algorithm>
#include <chrono>

namespace kestrova {
namespace {

constexpr double week = 604'800;

} // namespace

HealthResult HealthScorer::compute(const MonitorReading* reading, bool fdaGranted,
                                   std::optional<Date> lastOmnisweepAt, int64_t trashBytes,
                                   int pendingUpdates, int unusedApps, Date now) {
    HealthResult result;
    // Enters the nine keys as false first, so the map also holds the factors that did not apply.
    for (auto key : factorKeys)
        result.factors[std::string(key)] = false;
    int points = 100;
    auto deduct = [&](std::string_view factor, int amount) {
        points -= amount;
        result.factors[std::string(factor)] = true;
    };

    // The total is a divisor and so must be above zero. Only one tier applies: 15 free of 100
    // gives 0.15 and costs 10, while exactly 0.2 costs nothing.
    if (reading && reading->diskFree && reading->diskTotal && *reading->diskTotal > 0) {
        double ratio = static_cast<double>(*reading->diskFree) / static_cast<double>(*reading->diskTotal);
        if (ratio < 0.1)
            deduct("low_disk_space", 25);
        else if (ratio < 0.2)
            deduct("low_disk_space", 10);
    }
    if (!fdaGranted)
        deduct("fda_missing", 10);
    // A difference that is not a number fails the comparison and so counts as too old.
    if (!lastOmnisweepAt || !(std::chrono::duration<double>(now - *lastOmnisweepAt).count() <= week))
        deduct("no_recent_omnisweep", 15);
    if (trashBytes > 2'000'000'000)
        deduct("trash_overfilled", 5);
    if (reading && reading->uptimeSeconds && *reading->uptimeSeconds > 604'800)
        deduct("long_uptime", 5);
    if (pendingUpdates > 0)
        deduct("pending_updates", 5);
    if (unusedApps > 5)
        deduct("unused_apps", 5);
    if (reading && reading->batteryHealthPct && *reading->batteryHealthPct < 60)
        deduct("battery_critical", 10);
    if (reading && reading->ramPressure == "critical")
        deduct("high_memory_pressure", 10);
    else if (reading && reading->ramPressure == "warning")
        deduct("high_memory_pressure", 5);

    // The largest deductions add up to 90, so the sum stays at 10 or more; the clamp matters once
    // amounts or factors change.
    result.points = std::clamp(points, 0, 100);
    result.score = bucket(result.points);
    return result;
}

std::string_view HealthScorer::bucket(int points) {
    if (points > 89)
        return "excellent";
    if (points > 74)
        return "good";
    if (points > 54)
        return "fair";
    // Tested after the higher limits, which leaves 35 to 54 for the last return.
    if (points < 35)
        return "critical";
    return "requires_attention";
}

std::string_view HealthScorer::badgeValue(std::string_view score) {
    if (score == "requires_attention")
        return "requiresAttention";
    // Returns the literal from the list and not the argument, so the view stays valid after the
    // caller's text is gone.
    for (std::string_view known : {"excellent", "good", "fair", "requiresAttention", "critical", "unknown"}) {
        if (score == known)
            return known;
    }
    return "unknown";
}

} // namespace kestrova
