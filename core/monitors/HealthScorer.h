// Turns one reading and a few facts about the program's state into a score of 0 to 100 points, its
// bucket and the nine factors that say which deductions applied. Pure: no state, never fails.
#pragma once

#include "monitors/MonitorReading.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

struct HealthResult {
    std::string score; // "excellent", "good", "fair", "requires_attention" or "critical"
    int points = 0;
    std::map<std::string, bool> factors;

    bool operator==(const HealthResult&) const = default;
};

class HealthScorer {
public:
    static constexpr std::array<std::string_view, 9> factorKeys{
        "low_disk_space",  "fda_missing", "no_recent_omnisweep", "trash_overfilled",    "long_uptime",
        "pending_updates", "unused_apps", "battery_critical",    "high_memory_pressure"};

    static HealthResult compute(const MonitorReading* reading, bool fdaGranted,
                                std::optional<Date> lastOmnisweepAt, int64_t trashBytes, int pendingUpdates,
                                int unusedApps, Date now);

    static std::string_view bucket(int points);

    // The score as the health badge names it: the stored bucket "requires_attention" is the badge's
    // "requiresAttention"; a text that names no verdict is "unknown". Every reader of a stored or
    // computed score goes through this.
    static std::string_view badgeValue(std::string_view score);
};

} // namespace kestrova
