/*
 * Builds the popover's wording from plain values: tiles() calls one helper per tile, and the other
 * public functions each format a single line, list or outcome. Nothing is stored between calls, so
 * a result depends on the arguments alone, the current time included. A null reading, or a field
 * the reading lacks, shows as the missing dash or leaves its part out. Numbers are cut rather than
 * rounded for display, while warnings compare the uncut values, so a tile may warn at a figure
 * that looks like the limit itself.
 */
#include "PopoverFormat.h"

#include "cleanup/Format.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrova::app {

namespace {

// In seconds, 7 × 24 × 3600, to match the duration<double> it is compared with.
constexpr double week = 604800.0;

// Cuts toward zero instead of rounding: 9.99 gives "9", and 99.9 never shows as 100.
std::string whole(double value) {
    return std::to_string(static_cast<int64_t>(std::trunc(value)));
}

// The separator goes in only once there is text before it, so no parts give an empty string and
// one part stands alone.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

PopoverFormat::Tile makeTile(std::string symbol, std::string label, std::string value) {
    PopoverFormat::Tile tile;
    tile.symbol = std::move(symbol);
    tile.label = std::move(label);
    tile.value = std::move(value);
    return tile;
}

PopoverFormat::Tile storageTile(const MonitorReading* r, int64_t trashBytes) {
    PopoverFormat::Tile tile = makeTile("internaldrive", "Storage", std::string(PopoverFormat::missing));
    // The Trash size comes from its own measurement, so it shows even while the disk figures are
    // missing.
    if (trashBytes > 0)
        tile.detail = "Trash " + Format::bytes(trashBytes);
    if (r && r->diskFree) {
        // An unknown or zero total counts as 1, which keeps the division below defined; any free
        // space then gives a share of at least 1 and no warning.
        const double total = static_cast<double>(std::max<int64_t>(r->diskTotal.value_or(1), 1));
        tile.value = Format::bytes(*r->diskFree) + " free";
        // Warns under a tenth free: 40 GB of 500 GB is 0.08 and warns, while 50 GB is exactly 0.1
        // and does not.
        tile.warning = static_cast<double>(*r->diskFree) / total < 0.1;
        tile.extra = PopoverFormat::Tile::Extra::storageBar;
    }
    return tile;
}

PopoverFormat::Tile memoryTile(const MonitorReading* r) {
    PopoverFormat::Tile tile = makeTile("memorychip", "Memory", std::string(PopoverFormat::missing));
    if (!r)
        return tile;
    if (r->ramUsed) {
        const double total = static_cast<double>(std::max<int64_t>(r->ramTotal.value_or(1), 1));
        tile.value = Format::bytes(*r->ramUsed) + " used";
        tile.progress = static_cast<double>(*r->ramUsed) / total;
    }
    // Once there is a reading the pressure is named even when unknown, as a dash; swap is added
    // only when some is in use.
    std::string detail = "pressure " + r->ramPressure.value_or(std::string(PopoverFormat::missing));
    if (r->swapBytes && *r->swapBytes > 0)
        detail += " · swap " + Format::bytes(*r->swapBytes);
    tile.detail = detail;
    // An empty optional never equals a string, so an unknown pressure does not warn.
    tile.warning = r->ramPressure == "critical";
    return tile;
}

PopoverFormat::Tile cpuTile(const MonitorReading* r) {
    PopoverFormat::Tile tile = makeTile("cpu", "CPU", std::string(PopoverFormat::missing));
    // Set before the null check, so the history is asked for even without a reading.
    tile.extra = PopoverFormat::Tile::Extra::cpuHistory;
    if (!r)
        return tile;
    if (r->cpuLoad) {
        // The load is a share of one: 0.905 shows as "90 %" and warns, while 0.9 shows the same
        // text without a warning.
        tile.value = PopoverFormat::percent(*r->cpuLoad * 100);
        tile.warning = *r->cpuLoad > 0.9;
    }
    if (r->uptimeSeconds)
        tile.detail = "up " + PopoverFormat::uptime(*r->uptimeSeconds);
    return tile;
}

// The caller must have checked that batteryPct is set, since it is dereferenced at once; tiles()
// does.
PopoverFormat::Tile batteryTile(const MonitorReading& r) {
    const double charge = *r.batteryPct;
    // Comparing the optional with true sends an unknown charging state to the plain battery
    // symbol.
    PopoverFormat::Tile tile = makeTile(r.charging == true ? "battery.100.bolt" : "battery.75percent",
                                        "Battery", PopoverFormat::batteryValue(charge, r.minutesRemaining));
    std::vector<std::string> details;
    if (r.batteryHealthPct)
        details.push_back("health " + PopoverFormat::percent(*r.batteryHealthPct));
    if (r.batteryCycles)
        details.push_back(std::to_string(*r.batteryCycles) + " cycles");
    tile.detail = joined(details, " · ");
    // The charge runs from 0 to 100 but progress from 0 to 1, so 85 becomes 0.85.
    tile.progress = charge / 100;
    // Either a low charge or a worn battery is enough, also while charging; an unknown health
    // counts for nothing.
    tile.warning = charge < 10 || (r.batteryHealthPct && *r.batteryHealthPct < 80);
    return tile;
}

// The two rates are independent: download fills the value and upload the detail, so one can show
// without the other.
PopoverFormat::Tile networkTile(const MonitorReading* r) {
    PopoverFormat::Tile tile = makeTile("network", "Network", std::string(PopoverFormat::missing));
    if (r && r->netDownBps)
        tile.value = "↓ " + Format::bytes(*r->netDownBps) + "/s";
    if (r && r->netUpBps)
        tile.detail = "↑ " + Format::bytes(*r->netUpBps) + "/s";
    return tile;
}

PopoverFormat::Tile protectionTile(const DefinitionsService::Status* status, Date now) {
    PopoverFormat::Tile tile = makeTile("shield", "Protection", std::string(PopoverFormat::missing));
    // Stands for a missing status and for a status without an update time; only the latter goes on
    // to the warning below.
    tile.detail = "built-in only";
    if (!status)
        return tile;
    tile.value = std::to_string(status->count) + " signatures";
    if (status->updatedAt)
        tile.detail = "updated " + Format::relative(*status->updatedAt, now);
    // With a readable date, the warning starts once more than seven days have passed; a date ahead
    // of now gives a negative age and no warning. Without one, only definitions that name a source
    // warn.
    if (auto updated = Clock::date(status->updatedAt))
        tile.warning = std::chrono::duration<double>(now - *updated).count() > week;
    else
        tile.warning = status->source.has_value();
    return tile;
}

} // namespace

// Integer division drops what is left over: 18720 s is 5 h with 720 s remaining, so "5h 12m";
// 273600 s is 3 days with 14400 s remaining, so "3d 4h". The seconds, and from a day on the
// minutes, are not shown.
std::string PopoverFormat::uptime(int64_t s) {
    if (s < 86400)
        return std::to_string(s / 3600) + "h " + std::to_string((s - 3600 * (s / 3600)) / 60) + "m";
    return std::to_string(s / 86400) + "d " + std::to_string((s % 86400) / 3600) + "h";
}

std::string PopoverFormat::percent(double value) {
    return whole(value) + " %";
}

std::string PopoverFormat::batteryValue(double percentage, std::optional<int> minutesRemaining) {
    std::string text = percent(percentage);
    // 135 minutes become 135 / 60 = 2 and 135 % 60 = 15, so "2h 15m".
    if (minutesRemaining)
        text += " · " + std::to_string(*minutesRemaining / 60) + "h " +
                std::to_string(*minutesRemaining % 60) + "m";
    return text;
}

// The scorer's spelling is translated first, as the list below holds only the badge's own. The
// match is exact, letter case included.
std::string PopoverFormat::badgeScore(std::string_view score) {
    if (score == "requires_attention")
        return "requiresAttention";
    for (std::string_view known : {"excellent", "good", "fair", "requiresAttention", "critical", "unknown"})
        if (score == known)
            return std::string(known);
    return "unknown";
}

std::string PopoverFormat::header(int points) {
    return "System health · " + std::to_string(points);
}

std::vector<PopoverFormat::Tile> PopoverFormat::tiles(const Inputs& in) {
    std::vector<Tile> tiles{storageTile(in.reading, in.trashBytes), memoryTile(in.reading),
                            cpuTile(in.reading)};
    // This check is what lets batteryTile dereference the charge. Without a battery the tile is
    // left out, not shown as missing, so the positions of the tiles after it shift by one.
    if (in.reading && in.reading->batteryPct)
        tiles.push_back(batteryTile(*in.reading));
    tiles.push_back(networkTile(in.reading));
    tiles.push_back(protectionTile(in.definitions, in.now));
    return tiles;
}

std::vector<PopoverFormat::Segment> PopoverFormat::storageSegments(const MonitorReading& r) {
    const int64_t free = r.diskFree.value_or(0);
    const int64_t total = std::max<int64_t>(r.diskTotal.value_or(1), 1);
    const int64_t purgeable = r.diskPurgeable.value_or(0);
    // Used is a difference and can fall below zero, for instance when the total is unknown and
    // counts as 1; it then becomes an empty part.
    auto value = [](int64_t bytes) { return std::max(0.0, static_cast<double>(bytes)); };
    // Linux keeps no purgeable space: an empty part would only crowd the legend.
    if (purgeable <= 0)
        return {{"Used", value(total - free), "accent"}, {"Free", value(free), "border"}};
    // Purgeable space is taken out of the used part: of 500 with 100 free and 50 purgeable, 350 is
    // used, and the three parts add up to the total.
    return {{"Used", value(total - free - purgeable), "accent"},
            {"Purgeable", value(purgeable), "warning"},
            {"Free", value(free), "border"}};
}

std::vector<PopoverFormat::ProcessRow> PopoverFormat::processes(const MonitorReading* reading) {
    std::vector<ProcessRow> rows;
    if (!reading)
        return rows;
    for (const auto& process : reading->topProcesses) {
        if (rows.size() == processRowCount)
            break;
        // The share is scaled by 100 before it is cut, so 0.257 reads "25 %".
        rows.push_back(
            {process.pid, process.name, whole(process.cpu * 100) + " % · " + Format::bytes(process.ram)});
    }
    return rows;
}

std::string PopoverFormat::emptyTrashTitle(int64_t trashBytes) {
    return trashBytes > 0 ? "Empty Trash · " + Format::bytes(trashBytes) : "Empty Trash";
}

std::string PopoverFormat::emptyingTrashNote(int64_t handled, int64_t total) {
    const std::string lead = "Emptying the Trash…";
    // A total of 0 means the entries are not counted yet, and "0 of 0" would say nothing.
    return total > 0 ? lead + " " + std::to_string(handled) + " of " + std::to_string(total) : lead;
}

// The order of the cases matters: failures are handled first, so a removed count of 0 further down
// can only mean there was nothing to delete. With 7 removed and 2 failed the second case applies
// and is marked failed. The error text is used only when something failed.
PopoverFormat::TrashOutcome PopoverFormat::trashEmptiedNote(int64_t removed, int64_t failed,
                                                            std::string_view error) {
    const std::string reason = error.empty() ? std::string() : ": " + std::string(error);
    if (failed > 0 && removed == 0)
        return {"Couldn't empty the Trash" + reason, true};
    if (failed > 0)
        return {"Deleted " + std::to_string(removed) + " items for good; " + std::to_string(failed) +
                    " couldn't be deleted" + reason,
                true};
    if (removed == 0)
        return {"The Trash was empty.", false};
    return {"Deleted " + std::to_string(removed) + " items in the Trash for good.", false};
}

std::string PopoverFormat::freeRamHelp(bool helperEnabled) {
    return helperEnabled ? "Asks the system to drop its file caches"
                         : "Needs the privileged helper (Settings ▸ General)";
}

} // namespace kestrova::app
