// Everything the Omnisweep screen shows, derived from the store's values: the assistant rows, the
// per-module scan status, the five tiles, the totals, the Run list, and the done view with its
// breakdown. Plain functions of plain values, tested as tables.
#pragma once

#include "OmnisweepTiles.h"
#include "screens/module/ModuleScreenText.h"
#include "screens/module/RunViews.h"
#include "models/CleanupRun.h"
#include "models/SessionSnapshot.h"
#include "monitors/Recommendations.h"
#include "state/RunPart.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova::app {

// One tile of the results. kind: "omnisweep", "empty" or "dimmed".
struct OmnisweepTile {
    std::string module;
    std::string kind;
    std::string stat;
    std::string unit;
    bool checked = false;
    bool excluded = false;
    // What a click on the check box asks: select the tile's categories (true) or clear them.
    bool toggleSelects = true;
    bool operator==(const OmnisweepTile&) const = default;
};

// One row of the scan's status list. status: "running", "done" or "waiting".
struct ScanStatusRow {
    std::string module;
    std::string status;
    std::string text;
    bool operator==(const ScanStatusRow&) const = default;
};

struct OmnisweepResults {
    std::string headline;
    std::vector<OmnisweepTile> tiles;
    // Present only with results; counts what Run acts on.
    std::optional<RemovalTotals> totals;
    std::string totalsLine;
    bool runEnabled = false;
};

namespace OmnisweepText {

// The start view's text under the headline: where Run puts what it removes, by the policy.
std::string heroBody(CleanupRun::Policy policy);
inline constexpr std::string_view trashingBody =
    "Finds what can go, checks for threats and lines up the fixes. Nothing moves until you press Run, and "
    "what moves goes to the Trash with a log.";
inline constexpr std::string_view deletingBody =
    "Finds what can go, checks for threats and lines up the fixes. Nothing moves until you press Run. "
    "Moving to the Trash is turned off in Settings \u25B8 General, so junk, threats and clutter are then "
    "deleted for good; app leftovers and startup entries still go to the Trash. Every run keeps a log.";

// Every tile's categories in table order, each once.
std::vector<FindingCategory> runCategories();
std::vector<ScanStatusRow> scanStatus(const std::map<design::AppModule, std::string>& moduleProgress,
                                      std::string_view progressMessage, std::string_view home);
// The suggestions the start view lists: the Omnisweep one left out, at most three.
std::vector<Recommendation> assistantRows(std::vector<Recommendation> current);
OmnisweepTile tile(const OmnisweepTiles::Tile& row, const SessionSnapshot* snapshot,
                   const std::set<FindingCategory>& excluded);
OmnisweepResults results(const SessionSnapshot* snapshot, const std::set<FindingCategory>& excluded,
                         CleanupRun::Policy policy = CleanupRun::Policy::trash);
std::string symbolFor(std::string_view label);
// `left` are the items the run left; `home` shortens their paths. `logUnwritten`: why the run's
// log file is not written, when it is not.
DoneView done(const std::optional<CleanupRun>& last, const std::vector<RunPart>& breakdown,
              std::span<const LeftItem> left = {}, std::string_view home = {},
              std::span<const TaskOutcome> tasks = {},
              const std::optional<LogUnwritten>& logUnwritten = std::nullopt);

} // namespace OmnisweepText
} // namespace kestrova::app
