// What the screens show of a removal run, shared by the module screens and Omnisweep: the running
// view (title, bar, counts line, the latest handled items), the question asked before deleting for
// good, and which findings a run with a given category list acts on.
#pragma once

#include "removal/CleanProgressEvent.h"
#include "design/AppModule.h"
#include "models/CleanupRun.h"
#include "models/FindingCategory.h"
#include "models/SessionSnapshot.h"
#include "state/RunPart.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::app {

class KeptByIgnoreList;

// One statistic line of a done view. tone: "success", "muted" or "warning".
struct StatLine {
    std::string symbol;
    std::string primary;
    std::string secondary;
    std::string tone;
    bool operator==(const StatLine&) const = default;
};

// One row of the list of handled items. status: "done" or "pending".
struct ProgressItem {
    std::string id;
    std::string name;
    std::string detail;
    std::string status;
    bool operator==(const ProgressItem&) const = default;
};

struct RunningView {
    std::string title;
    double value = 0;
    double total = 1;
    // The bar moves without a measure while the helper works: the run cannot tell how far it is.
    bool busy = false;
    std::string countsLine;
    // What the helper is doing for the run and what follows it, or that the run is stopping.
    std::string note;
    std::vector<ProgressItem> rows;
};

// The selected findings a run would act on, and their size.
struct RemovalTotals {
    int64_t count = 0;
    int64_t bytes = 0;
    bool operator==(const RemovalTotals&) const = default;
};

namespace RunViews {

// "Working on it…", "Uninstalling…" or "Cleaning up…".
std::string runningTitle(design::AppModule module);
// `stopping`: Stop was pressed. What the helper was given runs to its end all the same.
RunningView running(std::string title, const std::optional<CleanProgressEvent>& event,
                    std::span<const CleanProgressEvent> log, std::string_view home, bool stopping = false);
// The handled items, newest last, then a pending "N more…" row while items remain.
std::vector<ProgressItem> progressRows(std::span<const CleanProgressEvent> log, int64_t remaining,
                                       std::string_view home);

// The categories whose selected findings a removal run with this list touches: its file
// categories, applications and leftovers together when it names either, the startup kinds it
// names, and the maintenance tasks.
std::set<FindingCategory> actedCategories(std::span<const FindingCategory> list);
// The selected findings of those categories; the bytes hold, once, the files that only selected
// applications share, which go with them. What `kept` keeps is left out: the run leaves it.
RemovalTotals selectedIn(const SessionSnapshot* snapshot, const std::set<FindingCategory>& categories,
                         const KeptByIgnoreList* kept = nullptr);
// Asked before a run that deletes anything for good, saying where each item goes: everything under
// the delete policy but `toTrash` (what goes to the Trash under either policy), and the items in the
// Trash under either ("Move 3 items (4 KB) to the Trash and delete 2 items in the Trash (1 MB) for
// good?"). `totals` counts everything the run takes, `inTrash` those of them that are in the Trash.
// Empty when everything goes to the Trash.
std::string removalQuestion(CleanupRun::Policy policy, const RemovalTotals& totals,
                            const RemovalTotals& inTrash, const RemovalTotals& forHelper = {},
                            const RemovalTotals& toTrash = {});
// The selected findings in the Trash among those a run with these categories acts on.
RemovalTotals selectedInTrash(const SessionSnapshot* snapshot, const std::set<FindingCategory>& categories,
                              const KeptByIgnoreList* kept = nullptr);
// The selected findings outside the Trash that only the helper can remove: it deletes them for
// good whatever the policy.
RemovalTotals selectedForHelper(const SessionSnapshot* snapshot, const std::set<FindingCategory>& categories,
                                const KeptByIgnoreList* kept = nullptr);
// The question before a run over these categories, or none: apps a package manager removes are
// asked about whatever the policy (they can't come back from the Trash), and what else leaves for
// good is named beside them. Applications and leftovers go to the Trash under either policy.
// `kept`: the ignore list as it is now; the question counts only what it does not keep, which is
// what the run takes.
// `trashRefused`: the Trash has no room, so what would go there (applications' files too) is
// deleted for good.
std::string runQuestion(const SessionSnapshot* snapshot, std::span<const FindingCategory> list,
                        CleanupRun::Policy policy, const KeptByIgnoreList* kept = nullptr,
                        bool trashRefused = false);

// What a run over these categories moves to the Trash under `policy`: the paths of the user's own
// selected files and folders (not the Trash's own items, nor the helper's), and of the selected
// applications and leftovers no package manager uninstalls.
std::vector<std::string> trashBound(const SessionSnapshot* snapshot, std::span<const FindingCategory> list,
                                    CleanupRun::Policy policy, const KeptByIgnoreList* kept = nullptr);

// Said under the question when the Trash cannot take what a removal would move there.
constexpr std::string_view trashFullDetail =
    "The disk is full: the Trash needs room on it to take anything, and moving items there frees "
    "none. Files go to the Trash again once the disk has room.";

// What the window asks before a removal: the question (none: the run starts at once), a line
// that says more, and whether the run deletes for good what the policy would move to the Trash.
struct RunAsk {
    std::string question;
    std::string detail;
    bool forGood = false;
};
// As runQuestion; but where the Trash has no room for what would go there (`trashTakes` says
// no), the question the delete policy asks, with trashFullDetail, for a run that deletes.
RunAsk runAsk(const SessionSnapshot* snapshot, std::span<const FindingCategory> list, CleanupRun::Policy policy,
              const KeptByIgnoreList* kept, const std::function<bool(const std::vector<std::string>&)>& trashTakes);

// What a done view says besides its headline: how much went to the Trash and how much was deleted
// for good, by the parts of the breakdown and what their rows say.
struct TrashOutcome {
    RemovalTotals trashed;
    // Its bytes include what went of items deleted in part; its count does not.
    RemovalTotals forGood;
    int64_t forGoodInPart = 0;
    // Something went to the Trash, or nothing was removed at all.
    bool anyTrashed = false;
    // Everything deleted for good had been in the Trash.
    bool onlyFromTrash = true;
};
TrashOutcome trashOutcome(const CleanupRun& last, std::span<const RunPart> breakdown);
// The statistic lines for what moved to the Trash or was freed, and for what the Trash policy
// deleted for good all the same.
std::vector<StatLine> removedLines(const std::optional<CleanupRun>& last, std::span<const RunPart> breakdown);

// "3 items", "1 items in part", "2 items and 1 in part": what a line of the breakdown counts.
std::string partItems(int64_t items, int64_t inPart);

// A line for the launchers a run removed whose programs stay where they are.
std::vector<StatLine> launcherLines(std::span<const RunPart> breakdown);
// Whether the applications part of a run removed leftovers and no application.
bool onlyLeftovers(std::span<const RunPart> breakdown);
// A line for the files of removed applications that stayed because another application uses them.
std::vector<StatLine> sharedLines(std::span<const RunPart> breakdown);

// Whether an item the run did not finish was still done in part: its row names what was done
// ("ran", "disabled", "deleted", "emptied") where an item not done at all reads "failed" or
// "skipped".
bool partlyDone(const LeftItem& item);

// The lines for what a run left: how many items, how many of them failed, were done in part or
// were skipped; then each of the first `shown` items with its own message ("Failed: Permission
// denied", "Skipped: changed since scan", "Partly done: Ran …"); then how many more the log holds.
inline constexpr std::size_t shownLeftItems = 3;
std::vector<StatLine> leftLines(const std::optional<CleanupRun>& last, std::span<const LeftItem> items,
                                std::string_view home);

// The headline of a run that was given items and did none of them, saying why: the one reason
// they share ("Nothing was done. The helper isn't running."), or that each says its own below.
// None for a run that did something (an item done in part included), or was stopped or failed as
// a whole.
std::optional<std::string> nothingDoneHeadline(const std::optional<CleanupRun>& last,
                                               std::span<const LeftItem> items);
// The first statistic line of such a run: nothing done is no success.
StatLine nothingDoneLine();
// The record of `items` items of the run waits for room on the disk holding the database.
StatLine recordsWaitingLine(int64_t items);
// The run's log file is not written: it waits for room on the disk, or another failure kept it.
StatLine logUnwrittenLine(const LogUnwritten& why);
// One line per task the run ran, with the task's own message.
std::vector<StatLine> taskLines(std::span<const TaskOutcome> tasks);

} // namespace RunViews
} // namespace kestrova::app
