// Every text, tone and warning of the tray popover, derived from one copy of the monitor's reading,
// the Trash size the popover measured and the malware definitions' status. Pure: the presenter
// hands in what it read and draws what comes back.
#pragma once

#include "protection/DefinitionsService.h"
#include "monitors/MonitorReading.h"
#include "platform/Clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::app {

class PopoverFormat {
public:
    struct Inputs {
        const MonitorReading* reading = nullptr; // none before the monitor's first pass
        int64_t trashBytes = 0;
        const DefinitionsService::Status* definitions = nullptr;
        Date now{};
    };

    struct Tile {
        enum class Extra { none, storageBar, cpuHistory };
        std::string symbol;
        std::string label;
        std::string value;
        std::optional<std::string> detail;
        std::optional<double> progress; // 0…1
        bool warning = false;
        Extra extra = Extra::none;
    };

    struct Segment {
        std::string id;
        double value = 0;
        std::string tone; // a colour token's name
    };

    struct ProcessRow {
        int32_t pid = 0;
        std::string name;
        std::string figures; // "<cpu> % · <bytes>"
    };

    static constexpr std::string_view missing = "\u2014";
    static constexpr size_t processRowCount = 4;
    static constexpr size_t recommendationCount = 3;

    // "5h 12m" under a day, "3d 4h" from a day on.
    static std::string uptime(int64_t seconds);
    // A share of one (0.905) or a percentage (9.99) cut to its whole number, then " %".
    static std::string percent(double value);
    // "85 %", and " · 2h 15m" when the minutes left are known.
    static std::string batteryValue(double percentage, std::optional<int> minutesRemaining);
    // The badge's raw value: the scorer's "requires_attention" and every raw value the badge knows
    // pass through; anything else is "unknown".
    static std::string badgeScore(std::string_view score);
    static std::string header(int points);

    // Storage, memory, CPU, battery (only with a charge reading), network and protection.
    static std::vector<Tile> tiles(const Inputs& in);
    // Used, purgeable and free space of the reading's disk; negatives count as 0.
    static std::vector<Segment> storageSegments(const MonitorReading& reading);
    // The busiest processes, at most four, in the reading's order; none without a reading.
    static std::vector<ProcessRow> processes(const MonitorReading* reading);

    static std::string emptyTrashTitle(int64_t trashBytes);
    // While Empty Trash deletes: "Emptying the Trash…", then how far once the entries are counted
    // ("Emptying the Trash… 12345 of 50199").
    static std::string emptyingTrashNote(int64_t handled, int64_t total);
    // Once it ended: what went for good, or what stayed and why ("Couldn't empty the Trash:
    // Permission denied"; "Deleted 7 items for good; 2 couldn't be deleted: …").
    struct TrashOutcome {
        std::string text;
        bool failed = false;
        bool operator==(const TrashOutcome&) const = default;
    };
    static TrashOutcome trashEmptiedNote(int64_t removed, int64_t failed, std::string_view error);
    static std::string freeRamHelp(bool helperEnabled);
};

} // namespace kestrova::app
