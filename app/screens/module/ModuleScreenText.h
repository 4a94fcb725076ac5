// Everything the generic module screen shows, derived from the module's description, its loaded
// results and the user's exclusions: the results headline and tiles, the done view's headline and
// statistic lines. Plain functions of plain values, so each case is one row of a table.
#pragma once

#include "RunViews.h"
#include "models/CleanupRun.h"
#include "models/SessionSnapshot.h"
#include "state/ModuleSpec.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova::app {

// One result tile. kind: "action", "info", "empty" or "dimmed". primaryAction names what the
// tile's main button does: "enable" (scan the category again, only where the build scans it),
// "clean" (remove its selection), "runTasks" (the weekly maintenance set) or "" (no button).
struct ModuleTile {
    std::string category; // stored name; empty for the maintenance tile
    std::string kind;
    std::string stat;
    std::string unit;
    std::string subtitle;
    std::string primaryTitle;
    std::string primaryAction;
    bool reviewable = false;
    bool operator==(const ModuleTile&) const = default;
};

struct ModuleSummary {
    std::string headline;
    std::vector<ModuleTile> tiles;
    // What the action button would act on; it is enabled only when this holds something.
    RemovalTotals selected;
    // The action button's title: what it does with what is ticked.
    std::string actionTitle;
};

struct DoneView {
    std::string headline;
    std::vector<StatLine> stats;
};

namespace ModuleScreenText {

inline constexpr std::string_view nothingToDo = "Nothing to do here. Nice and tidy.";
inline constexpr std::string_view lastAttemptFailed = "Last attempt failed: ";
// Protection without a definitions feed has one signature to match: a clean scan claims no more.
inline constexpr std::string_view testSignatureOnlyHeadline =
    "Nothing found. Only the built-in test signature was checked.";
inline constexpr std::string_view testSignatureOnly = "Only the built-in test signature was checked";
inline constexpr std::string_view noDefinitionsURL = "this build has no definitions URL";

// The start view's text under the headline. Under the delete policy a module whose text says its
// items go to the Trash says instead that they are deleted for good, and why.
std::string heroBody(const ModuleSpec& spec, CleanupRun::Policy policy);
inline constexpr std::string_view cleanupDeletingBody =
    "Caches, logs, developer tool caches, mail attachment copies and whatever sits in the Trash. Every "
    "item is listed before it goes, and it is deleted for good: moving to the Trash is turned off in "
    "Settings \u25B8 General.";

// `cocktail` is the number of runnable weekly maintenance tasks; it matters for Performance only.
// `definitionsFeed`: whether Protection's signatures come from a feed, or only the built-in one.
ModuleSummary summary(const ModuleSpec& spec, const SessionSnapshot* snapshot,
                      const std::set<FindingCategory>& excluded, int cocktail, bool definitionsFeed = true);
// `breakdown` and `left` are the last run's parts and the items it left; `home` shortens paths.
// `tasks` are the maintenance tasks it ran, whose own messages say what they did. `logUnwritten`:
// why its log file is not written, when it is not.
DoneView done(design::AppModule module, const std::optional<CleanupRun>& last,
              std::span<const RunPart> breakdown = {}, std::span<const LeftItem> left = {},
              std::string_view home = {}, std::span<const TaskOutcome> tasks = {},
              bool definitionsFeed = true, int64_t recordsWaiting = 0,
              const std::optional<LogUnwritten>& logUnwritten = std::nullopt);

} // namespace ModuleScreenText
} // namespace kestrova::app
