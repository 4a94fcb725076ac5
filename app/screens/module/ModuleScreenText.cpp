/*
 * Decides the wording of a module's screen from plain data, keeping no state between calls.
 * summary() goes through the snapshot for the totals and headline, builds a tile for each category
 * row of the spec, and last works out what the action button covers and is called. done()
 * describes a run that has ended: it picks one headline, testing for runs that fell short before
 * any success text, then gathers stat lines in a fixed order. Both lean on RunViews for the rules
 * about runs, and the presenter turns the results into QML values.
 */
#include "ModuleScreenText.h"

#include "cleanup/Format.h"
#include "screens/LowerCase.h"

#include <algorithm>
#include <cctype>

namespace kestrova::app::ModuleScreenText {
namespace {

using design::AppModule;

bool contains(const std::vector<FindingCategory>& list, FindingCategory category) {
    return std::find(list.begin(), list.end(), category) != list.end();
}

ModuleTile categoryTile(const ModuleSpec& spec, const ModuleSpec::CategorySpec& row,
                        const SessionSnapshot* snapshot, const std::set<FindingCategory>& excluded) {
    const auto c = row.category;
    // With no snapshot these all stay 0, so a live category that is not excluded gets an "empty"
    // tile reading "0 items", or "0 unused" for apps.
    int64_t count = 0, selected = 0, unused = 0;
    const int64_t bytes = snapshot ? snapshot->bytes(c) : 0;
    if (snapshot)
        for (const auto& finding : snapshot->findings) {
            if (finding.category != c)
                continue;
            ++count;
            selected += finding.selected ? 1 : 0;
            if (c == FindingCategory::app && meta(finding, "unused") == "true")
                ++unused;
        }
    const bool isExcluded = excluded.contains(c);
    // Not built in and excluded look alike as a kind; the unit text below tells them apart.
    const bool dimmed = !row.live || isExcluded;

    ModuleTile tile;
    // The raw value goes out to QML and comes back through the presenter's actions, which parse it
    // with fromRawValue, so it has to stay in that form and not become a title.
    tile.category = std::string(rawValue(c));
    // Dimmed is tested first, so an excluded category without findings is "dimmed" and not
    // "empty".
    tile.kind = dimmed ? "dimmed" : count == 0 ? "empty" : "action";
    // Apps are rated by how many are unused, not by size. With 12 apps, 3 of them unused and 1
    // selected, the stat is "3 unused" and the unit starts "of 12 apps" and ends "1 selected".
    if (c == FindingCategory::app)
        tile.stat = std::to_string(unused) + " unused";
    else if (bytes > 0)
        tile.stat = Format::bytes(bytes);
    else
        tile.stat = std::to_string(count) + " items";
    // A category that is not live says so even when it is also excluded, in line with the action
    // below, which offers "enable" only for a live one.
    if (!row.live)
        tile.unit = "not in this build";
    else if (isExcluded)
        tile.unit = "excluded in Settings ▸ Scanning";
    else if (c == FindingCategory::app)
        tile.unit = "of " + std::to_string(count) + " apps · " + Format::bytes(bytes) + " · " +
                    std::to_string(selected) + " selected";
    else
        tile.unit = lowered(title(c)) + " · " + std::to_string(selected) + " selected";
    tile.subtitle = std::string(title(c));
    tile.primaryTitle = std::string(spec.actionTitleFor(c));
    // An excluded tile cannot be opened for review, even if the snapshot still holds findings for
    // it.
    tile.reviewable = !dimmed;
    // A category this build does not scan has nothing to enable, excluded or not: the tile would
    // read the same after.
    if (isExcluded && row.live)
        tile.primaryAction = "enable";
    else if (row.live && selected > 0)
        tile.primaryAction = "clean";
    return tile;
}

} // namespace

std::string heroBody(const ModuleSpec& spec, CleanupRun::Policy policy) {
    // Of the modules' own texts only Cleanup's says where its files go; uninstalled apps and
    // startup entries go to the Trash whatever the policy.
    if (policy == CleanupRun::Policy::delete_ && spec.module == AppModule::cleanup)
        return std::string(cleanupDeletingBody);
    return std::string(spec.heroBody);
}

ModuleSummary summary(const ModuleSpec& spec, const SessionSnapshot* snapshot,
                      const std::set<FindingCategory>& excluded, int cocktail, bool definitionsFeed) {
    ModuleSummary summary;
    // Only live categories enter the totals, while a tile counts its own findings whether live or
    // not, so the tiles can add up to more than the headline.
    const auto live = spec.liveCategories();
    int64_t totalCount = 0, totalBytes = 0;
    if (snapshot)
        for (const auto& finding : snapshot->findings)
            if (contains(live, finding.category)) {
                ++totalCount;
                totalBytes += finding.bytes;
            }
    // Without a definitions feed, an empty protection result gets a headline of its own instead of
    // the general one for nothing to do.
    const bool onlyTheTestSignature = spec.module == AppModule::protection && !definitionsFeed;
    // The size is given only when there is one: three findings of 0 bytes read "3 items found".
    if (totalCount == 0)
        summary.headline = onlyTheTestSignature ? testSignatureOnlyHeadline : nothingToDo;
    else if (totalBytes > 0)
        summary.headline = Format::bytes(totalBytes) + " in " + std::to_string(totalCount) + " items";
    else
        summary.headline = std::to_string(totalCount) + " items found";

    // Added before the category tiles, so it comes first on the screen. With no tasks available it
    // turns into an "info" tile and gets no primary action.
    if (spec.module == AppModule::performance) {
        ModuleTile tile;
        tile.subtitle = "Recommended";
        tile.unit = "weekly set: DNS cache, RAM, maintenance scripts";
        tile.primaryTitle = "Run Tasks";
        if (cocktail > 0) {
            tile.kind = "action";
            tile.stat = std::to_string(cocktail) + " tasks";
            tile.primaryAction = "runTasks";
        } else {
            tile.kind = "info";
            tile.stat = "Needs the helper";
        }
        summary.tiles.push_back(std::move(tile));
    }
    for (const auto& row : spec.categories)
        summary.tiles.push_back(categoryTile(spec, row, snapshot, excluded));

    // The selection is counted over the acted categories, not over the totals above; this count
    // also enables the button.
    const auto acted = RunViews::actedCategories(live);
    summary.selected = RunViews::selectedIn(snapshot, acted);
    // Ticked tasks are run, not removed: the button says so, and says both when both are ticked.
    const int64_t tasks = acted.contains(FindingCategory::maintenanceTask)
                              ? RunViews::selectedIn(snapshot, {FindingCategory::maintenanceTask}).count
                              : 0;
    const std::string run(spec.actionTitleFor(FindingCategory::maintenanceTask));
    // Zero has to be tested first: with nothing selected both counts are 0, and the equality below
    // would pick the tasks' title. With 5 selected, 2 tasks give both titles joined by "and", and
    // 5 tasks give the tasks' title alone.
    if (tasks == 0)
        summary.actionTitle = spec.actionTitle;
    else if (tasks == summary.selected.count)
        summary.actionTitle = run;
    else
        summary.actionTitle = std::string(spec.actionTitle) + " and " + run;
    return summary;
}

DoneView done(AppModule module, const std::optional<CleanupRun>& last, std::span<const RunPart> breakdown,
              std::span<const LeftItem> left, std::string_view home, std::span<const TaskOutcome> tasks,
              bool definitionsFeed, int64_t recordsWaiting, const std::optional<LogUnwritten>& logUnwritten) {
    DoneView view;
    // Without a last run the outcome is a default one and the status counts as done, so unless
    // nothingDoneHeadline steps in, the module's success text is used; for Cleanup that is the
    // bare "Cleaned."
    const auto outcome = last ? RunViews::trashOutcome(*last, breakdown) : RunViews::TrashOutcome{};
    // Everything that left went to the Trash; or some of it (the Trash's own items) is gone for good.
    const bool trashed = outcome.anyTrashed;
    // Needs both parts: a run that deleted everything for good has nothing in the Trash, so it is
    // not mixed and reads "Removed for good."
    const bool mixed = trashed && outcome.forGood.count > 0;
    const auto status = last ? last->status : CleanupRun::Status::done;
    // Looked at before the status, so a cancelled run that did nothing gets this headline and not
    // "Stopped".
    const auto nothingDone = RunViews::nothingDoneHeadline(last, left);
    // A run that did not finish as asked is never headed as a success.
    if (nothingDone)
        view.headline = *nothingDone;
    else if (status == CleanupRun::Status::cancelled)
        view.headline = "Stopped";
    else if (status == CleanupRun::Status::failed)
        view.headline = "The run didn't finish";
    else if (status == CleanupRun::Status::partial)
        view.headline = "Partly done. Some items were left alone.";
    else if (module == AppModule::cleanup)
        view.headline = mixed     ? (outcome.onlyFromTrash
                                         ? "Cleaned. The Trash has the rest; what was in it is deleted for good."
                                         : "Cleaned. The Trash has the rest; some items are deleted for good.")
                        : trashed ? "Cleaned. The Trash has it if you need it back."
                        : last    ? "Cleaned. Removed for good."
                                  : "Cleaned.";
    else if (module == AppModule::protection)
        view.headline = "Threats removed!";
    else if (module == AppModule::performance)
        view.headline = "Done. Feels lighter already.";
    else if (module == AppModule::applications)
        view.headline = RunViews::onlyLeftovers(breakdown) ? "Leftovers removed!" : "Apps removed!";
    else
        view.headline = "Space reclaimed!";

    // The tasks say what they did themselves; the count is of everything else.
    const int64_t others = (last ? last->itemsRemoved : 0) - static_cast<int64_t>(tasks.size());
    // One of these at most opens the list. With 5 items removed and 2 tasks, others is 3 and the
    // plain count reads "3 items done". With 2 items and 2 tasks it is 0 and no count is added, as
    // the task lines already tell it. With no tasks, a count of 0 is still shown unless some item
    // left behind is partly done.
    if (nothingDone)
        view.stats.push_back(RunViews::nothingDoneLine());
    else if (last && last->bytesFreed > 0)
        view.stats = RunViews::removedLines(last, breakdown);
    else if (others > 0 || (tasks.empty() && std::none_of(left.begin(), left.end(), RunViews::partlyDone)))
        view.stats.push_back({trashed ? "trash.fill" : "checkmark.circle.fill",
                              std::to_string(std::max<int64_t>(others, 0)) + " items done",
                              "nothing else to do", "success"});
    // From here on lines are added whatever the headline says, so a run that did nothing can still
    // show what was left and why.
    for (auto& line : RunViews::taskLines(tasks))
        view.stats.push_back(std::move(line));
    for (auto& line : RunViews::launcherLines(breakdown))
        view.stats.push_back(std::move(line));
    for (auto& line : RunViews::sharedLines(breakdown))
        view.stats.push_back(std::move(line));
    for (auto& line : RunViews::leftLines(last, left, home))
        view.stats.push_back(std::move(line));
    // These last notes concern the records and the log, not the files, so they follow the lines
    // about items.
    if (recordsWaiting > 0)
        view.stats.push_back(RunViews::recordsWaitingLine(recordsWaiting));
    if (logUnwritten)
        view.stats.push_back(RunViews::logUnwrittenLine(*logUnwritten));
    // The same condition as in summary(), but here the note is added whether or not threats were
    // removed.
    if (module == AppModule::protection && !definitionsFeed)
        view.stats.push_back(
            {"info.circle.fill", std::string(testSignatureOnly), std::string(noDefinitionsURL), "muted"});
    return view;
}

} // namespace kestrova::app::ModuleScreenText
