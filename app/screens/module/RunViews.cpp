/*
 * Puts a cleanup run into words and rows for the screens: the question asked before it, the
 * progress while it goes, and the result lines after it. Beforehand runAsk is the entry point: it
 * collects the paths bound for the Trash, lets the caller test them, and has runQuestion word the
 * question from the selected findings, counted by the totals functions. During the run, running
 * turns the latest event and the log of handled items into one view. Afterwards trashOutcome
 * splits what was removed into Trash and gone for good, and the line functions word that split and
 * the items left behind. The functions keep no state between calls, so question and totals agree
 * only when they get the same snapshot, categories and ignore list.
 */
#include "RunViews.h"
#include "state/KeptByIgnoreList.h"
#include "state/RemovalRoute.h"
#include "screens/manager/ManagerRules.h"
#include "apps/ApplicationsScanner.h"
#include "apps/SharedFiles.h"

#include "screens/window/HomePath.h"
#include "cleanup/Format.h"
#include "models/CleanupLog.h"

#include <algorithm>

namespace kestrova::app::RunViews {

using design::AppModule;

std::string runningTitle(AppModule module) {
    switch (module) {
    case AppModule::performance:
        return "Working on it…";
    case AppModule::applications:
        return "Uninstalling…";
    default:
        return "Cleaning up…";
    }
}

namespace {

// Whether the run leaves the finding because the ignore list keeps it now.
bool keptBy(const KeptByIgnoreList* kept, const Finding& finding) {
    // A null list means nothing is kept, so callers without an ignore list can pass nullptr and
    // have each ticked finding counted.
    return kept != nullptr && kept->keeps(finding);
}

using HelperStep = CleanProgressEvent::HelperStep;

// "emptying /var/cache/apt (120 MB)", "removing 3 system items (1.2 GB)", "running “Flush DNS cache”".
std::string helperDoing(const CleanProgressEvent& event, std::string_view home) {
    // The size is left out when the helper reports no bytes, so the text never shows an empty
    // amount in brackets.
    const std::string size = event.helperBytes > 0 ? " (" + Format::bytes(event.helperBytes) + ")" : "";
    switch (event.helper) {
    case HelperStep::runningTask:
        return "running “" + itemPath(event.path, home) + "”";
    case HelperStep::emptying:
        return "emptying " + itemPath(event.path, home) + size;
    case HelperStep::removing:
        // With several items a count stands in for the path, as the event carries just one path; a
        // single item is named by it.
        return event.helperItems > 1
                   ? "removing " + std::to_string(event.helperItems) + " system items" + size
                   : "removing " + itemPath(event.path, home) + size;
    case HelperStep::none:
        break;
    }
    return {};
}

} // namespace

// Builds the whole progress view afresh from the latest event and the log. Rows come out in a
// fixed order: handled items, then the one under way or the helper's, then the pending rest.
// Without an event yet, the view has just its title, "Starting…", the rows of the log and, if
// asked to stop, the stopping note.
RunningView running(std::string title, const std::optional<CleanProgressEvent>& event,
                    std::span<const CleanProgressEvent> log, std::string_view home, bool stopping) {
    RunningView view;
    view.title = std::move(title);
    int64_t remaining = 0;
    // The helper's step wins over an ordinary item under way: the two are told apart here so that
    // one event never gives two running rows.
    const bool helperWorks = event && event->helper != HelperStep::none;
    if (event) {
        view.value = static_cast<double>(event->done);
        // Kept at 1 or more so that a progress fraction never divides by zero; the counts line
        // still shows the event's own total, such as "0 of 0".
        view.total = static_cast<double>(std::max<int64_t>(event->total, 1));
        view.countsLine = std::to_string(event->done) + " of " + std::to_string(event->total) + " · " +
                          Format::bytes(event->bytesFreed) + " freed";
        remaining = std::max<int64_t>(event->total - event->done, 0);
    } else {
        view.countsLine = "Starting…";
    }
    const bool itemUnderWay = event && !helperWorks && event->underWay;
    // What has a running row of its own must not be counted again in "N more…". With 10 in total
    // and 4 done, 6 remain: an item under way leaves "5 more…", a helper step of 3 items leaves "3
    // more…". The clamp at 0 covers a helper step that reports more items than remain.
    int64_t pending = remaining;
    if (helperWorks)
        pending = std::max<int64_t>(remaining - event->helperItems, 0);
    else if (itemUnderWay)
        pending = std::max<int64_t>(remaining - 1, 0);
    view.rows = progressRows(log, pending, home);
    if (itemUnderWay) {
        // Named from the start of its removal on: one folder of many files may take minutes.
        auto rest = std::find_if(view.rows.begin(), view.rows.end(),
                                 [](const ProgressItem& row) { return row.status == "pending"; });
        view.rows.insert(rest, ProgressItem{"current", itemPath(event->path, home), "", "running"});
    }
    if (helperWorks) {
        // Root's part cannot be cut short by Stop: the view says how long the run still goes.
        const auto doing = helperDoing(*event, home);
        view.busy = true;
        view.note = stopping
                        ? "Stopping once the helper is done " + doing + " as administrator."
                        : "The helper is " + doing + " as administrator; the run goes on once it is done.";
        const ProgressItem working{"helper",
                                   event->helperItems > 1 && event->helper != HelperStep::runningTask
                                       ? std::to_string(event->helperItems) + " system items"
                                       : itemPath(event->path, home),
                                   "as administrator", "running"};
        // Before what is still to come, after what was handled.
        auto rest = std::find_if(view.rows.begin(), view.rows.end(),
                                 [](const ProgressItem& row) { return row.status == "pending"; });
        // When nothing is pending the search gives end(), and the insert then puts the row last.
        view.rows.insert(rest, working);
    } else if (stopping) {
        view.note = "Stopping…";
    }
    return view;
}

// One row for each logged event, in log order, then a single closing row for whatever remains. At
// 0 remaining that row is dropped, which running relies on when it looks for the first pending
// row.
std::vector<ProgressItem> progressRows(std::span<const CleanProgressEvent> log, int64_t remaining,
                                       std::string_view home) {
    std::vector<ProgressItem> rows;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const auto& event = log[i];
        // The index in front keeps row ids distinct when the same path is logged twice, and leaves
        // earlier ids unchanged as long as the log only grows at its end.
        rows.push_back({std::to_string(i) + "-" + event.path, itemPath(event.path, home),
                        event.done == event.total ? "last" : "", "done"});
    }
    if (remaining > 0)
        rows.push_back({"rest", std::to_string(remaining) + " more…", "", "pending"});
    return rows;
}

// Translates the categories asked for into those the run really touches. Naming either
// applications or leftovers brings in both, and a category without a case here is dropped, so a
// new one stays out of the questions and totals until it is listed.
std::set<FindingCategory> actedCategories(std::span<const FindingCategory> list) {
    std::set<FindingCategory> acted;
    for (auto category : list) {
        switch (category) {
        case FindingCategory::app:
        case FindingCategory::leftover:
            // The run's Applications part takes every selected application and leftover.
            acted.insert(FindingCategory::app);
            acted.insert(FindingCategory::leftover);
            break;
        case FindingCategory::systemJunk:
        case FindingCategory::trash:
        case FindingCategory::mailAttachments:
        case FindingCategory::aiClutter:
        case FindingCategory::malware:
        case FindingCategory::largeOld:
        case FindingCategory::duplicate:
        case FindingCategory::download:
        case FindingCategory::similar:
        case FindingCategory::loginItem:
        case FindingCategory::backgroundItem:
        case FindingCategory::maintenanceTask:
            acted.insert(category);
            break;
        default:
            break;
        }
    }
    return acted;
}

// Counts the ticked findings in the given categories, less those the ignore list keeps. Without a
// snapshot the totals are zero.
RemovalTotals selectedIn(const SessionSnapshot* snapshot, const std::set<FindingCategory>& categories,
                         const KeptByIgnoreList* kept) {
    RemovalTotals totals;
    if (!snapshot)
        return totals;
    // Gathers the ticked applications while the loop runs; its shared bytes can be asked for only
    // after the last one is added, since whether a file is still used by another application
    // depends on the whole selection.
    SharedFiles leaving;
    for (const auto& finding : snapshot->findings)
        if (finding.selected && categories.contains(finding.category) && !keptBy(kept, finding)) {
            ++totals.count;
            totals.bytes += finding.bytes;
            if (finding.category == FindingCategory::app)
                leaving.add(finding);
        }
    // What only the ticked applications use goes with them, counted once.
    totals.bytes += leaving.goingBytes();
    return totals;
}

namespace {

std::string items(int64_t count, int64_t bytes) {
    return std::to_string(count) + " items (" + Format::bytes(bytes) + ")";
}

} // namespace

// Gives zero unless the Trash is among the categories, so items in the Trash are not announced by
// a run that won't empty it.
RemovalTotals selectedInTrash(const SessionSnapshot* snapshot, const std::set<FindingCategory>& categories,
                              const KeptByIgnoreList* kept) {
    if (!categories.contains(FindingCategory::trash))
        return {};
    return selectedIn(snapshot, {FindingCategory::trash}, kept);
}

// Totals of the unlocked items that need the helper and are removed as files. The Trash is left
// out on purpose: removalQuestion adds these totals to the Trash's own, and an item in both would
// be counted twice.
RemovalTotals selectedForHelper(const SessionSnapshot* snapshot,
                                const std::set<FindingCategory>& categories, const KeptByIgnoreList* kept) {
    RemovalTotals totals;
    if (!snapshot)
        return totals;
    for (const auto& finding : snapshot->findings)
        if (finding.selected && !finding.locked && finding.needsHelper && !keptBy(kept, finding) &&
            finding.category != FindingCategory::trash && isRemovedAsFiles(finding.category) &&
            categories.contains(finding.category)) {
            ++totals.count;
            totals.bytes += finding.bytes;
        }
    return totals;
}

// Splits the totals into up to three groups, moved to the Trash, deleted permanently and gone for
// good, and words a clause for each that applies. The other arguments must be parts of `totals`
// and must not overlap, as they are subtracted from it. An empty result means there is nothing to
// ask.
std::string removalQuestion(CleanupRun::Policy policy, const RemovalTotals& totals,
                            const RemovalTotals& inTrash, const RemovalTotals& forHelper,
                            const RemovalTotals& toTrash) {
    // Under the delete policy everything is said to go for good already, but for what goes to the
    // Trash whatever the policy; under the Trash policy the helper's items go for good all the
    // same and are named with the Trash's own.
    const bool deleting = policy == CleanupRun::Policy::delete_;
    const RemovalTotals system = deleting ? RemovalTotals{} : forHelper;
    // Under the Trash policy, with 10 items of which 2 are in the Trash and 1 is for the helper,
    // forGood is 3 and the remaining 7 are moved: "Move 7 items (…) to the Trash and delete 3
    // items (…) for good (2 in the Trash, 1 system items)?"
    const RemovalTotals forGood{inTrash.count + system.count, inTrash.bytes + system.bytes};
    const RemovalTotals rest{totals.count - forGood.count, totals.bytes - forGood.bytes};
    // Under the delete policy, with 10 items of which 2 are in the Trash and 3 are uninstalled to
    // it, rest is 8: 3 are moved and 5 deleted permanently. The helper's items are then among the
    // 5, because `system` was set to zero above.
    const RemovalTotals moved = deleting ? toTrash : rest;
    const RemovalTotals deleted =
        deleting ? RemovalTotals{rest.count - toTrash.count, rest.bytes - toTrash.bytes} : RemovalTotals{};
    // Under the delete policy a run with nothing for the Trash says it deletes, whatever it holds.
    const bool deletes = deleted.count > 0 || (deleting && moved.count == 0 && forGood.count == 0);
    // Nothing leaves for good: nothing to ask.
    if (forGood.count == 0 && !deletes)
        return {};
    std::vector<std::string> clauses;
    if (moved.count > 0)
        clauses.push_back("move " + items(moved.count, moved.bytes) + " to the Trash");
    if (deletes)
        clauses.push_back("delete " + items(deleted.count, deleted.bytes) + " permanently");
    // The breakdown in brackets appears only when both sources are present; with just one, the
    // clause names that source directly.
    if (forGood.count > 0)
        clauses.push_back(
            system.count == 0 ? "delete " + std::to_string(inTrash.count) + " items in the Trash (" +
                                    Format::bytes(inTrash.bytes) + ") for good"
            : inTrash.count == 0 ? "delete " + std::to_string(system.count) + " system items (" +
                                       Format::bytes(system.bytes) + ") for good"
                                 : "delete " + items(forGood.count, forGood.bytes) + " for good (" +
                                       std::to_string(inTrash.count) + " in the Trash, " +
                                       std::to_string(system.count) + " system items)");
    std::string question;
    // Joins as a sentence does: three clauses give "a, b and c", two give "a and b".
    for (std::size_t i = 0; i < clauses.size(); ++i)
        question += (i == 0 ? "" : i + 1 == clauses.size() ? " and " : ", ") + clauses[i];
    // At least one clause exists, since the early return took the case without any. Each clause
    // begins with a lowercase ASCII letter, which this arithmetic needs: "move" becomes "Move".
    question.front() = static_cast<char>(question.front() - 'a' + 'A');
    return question + "?";
}

// Words the full question for a run: first the removal itself, or the package manager's question
// when there is one, then notes on launchers, shared files and last copies. An empty result means
// the run needs no confirmation. `trashRefused` makes applications and leftovers count as deleted
// instead of moved.
std::string runQuestion(const SessionSnapshot* snapshot, std::span<const FindingCategory> list,
                        CleanupRun::Policy policy, const KeptByIgnoreList* kept, bool trashRefused) {
    // A task removes nothing: only what goes is asked about.
    auto acted = actedCategories(list);
    // The erase takes place whether or not the second test is reached, so the tasks are out of all
    // counts that follow. A run of tasks with nothing else ticked ends here; without this, the
    // delete policy would ask about deleting 0 items.
    if (acted.erase(FindingCategory::maintenanceTask) > 0 && selectedIn(snapshot, acted, kept).count == 0)
        return {};
    const auto inTrash = selectedInTrash(snapshot, acted, kept);
    const auto forHelper = selectedForHelper(snapshot, acted, kept);
    // Applications and leftovers go to the Trash whatever the policy (or through their package
    // manager, which the uninstall question names).
    std::set<FindingCategory> uninstalled, others;
    for (auto category : acted)
        (category == FindingCategory::app || category == FindingCategory::leftover ? uninstalled : others)
            .insert(category);
    // What the run acts on, not the list it was given: running the leftovers alone still runs the
    // applications part, which uninstalls every ticked application.
    const std::vector<FindingCategory> actedList(acted.begin(), acted.end());
    // A question that is asked also says which duplicates go with every copy.
    auto withLastCopies = [&](std::string question) {
        // The note is added only to a question that already exists; on its own it would make a run
        // ask for confirmation when nothing goes for good.
        if (snapshot && acted.contains(FindingCategory::duplicate) && !question.empty())
            if (const auto note = manager::lastCopyNote(manager::fullyTickedSets(*snapshot, kept));
                !note.empty())
                question += " " + note;
        return question;
    };
    // The package manager's question covers the applications part, so the rest leaves that part
    // out. Under the delete policy it counts the other categories, and is skipped at 0 since
    // removalQuestion would still word a deletion. Under the Trash policy the totals passed are
    // just the Trash's and the helper's items: nothing is left over to move, and only the "for
    // good" clause can appear.
    if (snapshot)
        if (auto uninstall = manager::packageManagerQuestion(*snapshot, actedList, policy, kept, trashRefused)) {
            // After it, what else the run takes for good: under the delete policy all of it.
            const auto rest =
                policy == CleanupRun::Policy::delete_
                    ? (selectedIn(snapshot, others, kept).count > 0
                           ? removalQuestion(policy, selectedIn(snapshot, others, kept), inTrash, forHelper)
                           : std::string())
                    : removalQuestion(policy,
                                      {inTrash.count + forHelper.count, inTrash.bytes + forHelper.bytes},
                                      inTrash, forHelper);
            return withLastCopies(rest.empty() ? *uninstall : *uninstall + " " + rest);
        }
    // The last argument is what goes to the Trash even under the delete policy. When the Trash has
    // refused, it is zero, so the applications and leftovers fall into the permanently deleted
    // count.
    auto question = removalQuestion(policy, selectedIn(snapshot, acted, kept), inTrash, forHelper,
                                    trashRefused ? RemovalTotals{} : selectedIn(snapshot, uninstalled, kept));
    // Entries no package owns go as their launchers; the question says the programs stay.
    if (snapshot && acted.contains(FindingCategory::app)) {
        // The launcher note needs both counts, to tell a selection of launchers alone from a mixed
        // one, and the shared note needs all ticked applications gathered first. Locked and kept
        // ones are passed over, as the run leaves them.
        int64_t apps = 0, launchers = 0;
        SharedFiles leaving;
        for (const auto& finding : snapshot->findings)
            if (finding.selected && !finding.locked && finding.category == FindingCategory::app &&
                !keptBy(kept, finding)) {
                ++apps;
                if (ApplicationsScanner::isLauncherOnly(finding))
                    ++launchers;
                leaving.add(finding);
            }
        if (const auto note = manager::launcherNote(launchers, apps); !note.empty() && !question.empty())
            question += " " + note;
        if (const auto note = manager::sharedNote(leaving.staying(), apps);
            !note.empty() && !question.empty())
            question += " " + note;
    }
    return withLastCopies(question);
}

// Lists the paths the run would move to the Trash, so that the caller can test whether it takes
// them. The tests mirror the split made in the question: a path missing here would be promised to
// the Trash without having been tested.
std::vector<std::string> trashBound(const SessionSnapshot* snapshot, std::span<const FindingCategory> list,
                                    CleanupRun::Policy policy, const KeptByIgnoreList* kept) {
    std::vector<std::string> paths;
    if (!snapshot)
        return paths;
    const auto acted = actedCategories(list);
    for (const auto& finding : snapshot->findings) {
        if (!finding.selected || finding.locked || !acted.contains(finding.category) || keptBy(kept, finding))
            continue;
        // Applications and leftovers go to the Trash under either policy, but for what a package
        // manager uninstalls.
        const bool uninstalled = finding.category == FindingCategory::app ||
                                 finding.category == FindingCategory::leftover;
        // Applications and leftovers depend only on who uninstalls them. Others need the Trash
        // policy and must be plain file removals that the helper isn't needed for and that aren't
        // in the Trash already.
        if (uninstalled ? !manager::isUninstalledByManager(finding)
                        : policy == CleanupRun::Policy::trash && !finding.needsHelper &&
                              isRemovedAsFiles(finding.category) && finding.category != FindingCategory::trash)
            paths.push_back(finding.path);
    }
    return paths;
}

// Chooses between the ordinary question and the one for a Trash that won't take the items. The
// paths are tested before anything is worded, because the answer changes what the question must
// say.
RunAsk runAsk(const SessionSnapshot* snapshot, std::span<const FindingCategory> list, CleanupRun::Policy policy,
              const KeptByIgnoreList* kept, const std::function<bool(const std::vector<std::string>&)>& trashTakes) {
    const auto paths = trashBound(snapshot, list, policy, kept);
    // The test is called only when something is bound for the Trash. With no such path, or no test
    // given, the ordinary question stands.
    if (paths.empty() || !trashTakes || trashTakes(paths))
        return {runQuestion(snapshot, list, policy, kept), {}, false};
    // The wording switches to the delete policy, whatever policy was passed in, and the true flag
    // tells the caller that this happened, so the run can be made to match what the user agreed
    // to.
    return {runQuestion(snapshot, list, CleanupRun::Policy::delete_, kept, true), std::string(trashFullDetail),
            true};
}

// Works out where the removed items went. The parts marked for good are summed, and the Trash's
// share is what the run's totals leave after them: 10 removed with 3 for good gives 7 moved.
TrashOutcome trashOutcome(const CleanupRun& last, std::span<const RunPart> breakdown) {
    TrashOutcome outcome;
    for (const auto& part : breakdown)
        if (part.forGood) {
            outcome.forGood.count += part.items;
            outcome.forGood.bytes += part.bytes;
            outcome.forGoodInPart += part.inPart;
            // A single for-good part from elsewhere turns this off and later parts can't turn it
            // back on, so "that were in the Trash" is said only when it holds for the whole sum.
            outcome.onlyFromTrash = outcome.onlyFromTrash && part.fromTrash;
        }
    // Clamped because the run's totals and the parts are separate figures; parts adding up to more
    // than the total must not show a negative count.
    outcome.trashed = {std::max<int64_t>(last.itemsRemoved - outcome.forGood.count, 0),
                       std::max<int64_t>(last.bytesFreed - outcome.forGood.bytes, 0)};
    // Where the items went is what the parts' rows say, not the policy: an uninstall moves to the
    // Trash under either. Only a run without parts to tell (nothing removed) goes by the policy.
    if (breakdown.empty()) {
        outcome.anyTrashed = last.policy == CleanupRun::Policy::trash &&
                             (outcome.trashed.count > 0 || outcome.trashed.bytes > 0 ||
                              (outcome.forGood.count == 0 && outcome.forGood.bytes == 0));
        return outcome;
    }
    // A part without items still counts when it has bytes, as an item removed in part frees space
    // without being counted as removed.
    outcome.anyTrashed = std::any_of(breakdown.begin(), breakdown.end(), [](const RunPart& part) {
        return part.toTrash && (part.items > 0 || part.bytes > 0);
    });
    return outcome;
}

// Says "freed" when nothing went to the Trash, and otherwise separates what was moved from what
// was deleted, since moved items still take up space. Without a run it gives one line of zeros.
std::vector<StatLine> removedLines(const std::optional<CleanupRun>& last,
                                   std::span<const RunPart> breakdown) {
    const int64_t bytes = last ? last->bytesFreed : 0;
    const int64_t items = last ? last->itemsRemoved : 0;
    if (!last || !trashOutcome(*last, breakdown).anyTrashed)
        return {{"checkmark.circle.fill", Format::bytes(bytes) + " freed", std::to_string(items) + " items",
                 "success"}};
    const auto outcome = trashOutcome(*last, breakdown);
    std::vector<StatLine> lines{
        {"trash.fill", Format::bytes(outcome.trashed.bytes) + " moved to the Trash",
         std::to_string(outcome.trashed.count) + " items · empty the Trash to reclaim the space", "success"}};
    // Bytes alone are enough for this line: a folder deleted in part adds bytes but no whole item.
    if (outcome.forGood.count > 0 || outcome.forGood.bytes > 0)
        lines.push_back({"trash.slash", Format::bytes(outcome.forGood.bytes) + " deleted for good",
                         partItems(outcome.forGood.count, outcome.forGoodInPart) +
                             (outcome.onlyFromTrash ? " that were in the Trash"
                              // The user chose to delete them; the Trash has the applications beside them.
                              : last->policy == CleanupRun::Policy::delete_
                                  ? ""
                                  : " the Trash can't take back: system items and the Trash's own"),
                         "success"});
    return lines;
}

// Keeps whole and partial removals apart: 3 and 0 give "3 items", 0 and 2 give "2 items in part",
// 3 and 2 give "3 items and 2 in part".
std::string partItems(int64_t items, int64_t inPart) {
    if (inPart == 0)
        return std::to_string(items) + " items";
    if (items == 0)
        return std::to_string(inPart) + " items in part";
    return std::to_string(items) + " items and " + std::to_string(inPart) + " in part";
}

// One line for each part whose programs stay behind; parts with no items are passed over, so no
// line speaks of 0 launchers.
std::vector<StatLine> launcherLines(std::span<const RunPart> breakdown) {
    std::vector<StatLine> lines;
    for (const auto& part : breakdown)
        if (part.programsStay && part.items > 0)
            lines.push_back(
                {"info.circle.fill",
                 part.items == 1 ? "1 launcher removed" : std::to_string(part.items) + " launchers removed",
                 part.items == 1 ? "removes the launcher; the program it starts stays"
                                 : "removes the launchers; the programs they start stay",
                 "muted"});
    return lines;
}

// Recognised by exclusion: an action other than failed or skipped counts as partly done. A new
// action value therefore lands here until it is tested for.
bool partlyDone(const LeftItem& item) {
    return item.action != CleanupLog::failed && item.action != CleanupLog::skipped;
}

// Parts are matched by label, and one with no items counts as absent, so an applications part that
// removed nothing doesn't hide that only leftovers went.
bool onlyLeftovers(std::span<const RunPart> breakdown) {
    auto has = [&](std::string_view label) {
        return std::any_of(breakdown.begin(), breakdown.end(),
                           [&](const RunPart& part) { return part.label == label && part.items > 0; });
    };
    return has(leftoversPartLabel) && !has(applicationsPartLabel);
}

// Here a part's items are the files that stayed because other applications use them, not files
// removed.
std::vector<StatLine> sharedLines(std::span<const RunPart> breakdown) {
    std::vector<StatLine> lines;
    for (const auto& part : breakdown)
        if (part.othersUse && part.items > 0)
            lines.push_back({"info.circle.fill",
                             part.items == 1 ? "1 file stays" : std::to_string(part.items) + " files stay",
                             part.items == 1 ? "another app uses it" : "another app uses them", "muted"});
    return lines;
}

// Gives a summary line with the counts, then a line for each left item up to shownLeftItems, then
// one for the remainder. The counts come from the run and the reasons from `items`, so the summary
// is right even when the list is shorter.
std::vector<StatLine> leftLines(const std::optional<CleanupRun>& last, std::span<const LeftItem> items,
                                std::string_view home) {
    std::vector<StatLine> lines;
    if (!last || last->itemsFailed + last->itemsSkipped == 0)
        return lines;
    // Items done in part count among the failed ones; they are told apart here.
    const auto partly =
        std::min<int64_t>(last->itemsFailed, std::count_if(items.begin(), items.end(), partlyDone));
    std::string counts;
    if (last->itemsFailed > partly)
        counts = std::to_string(last->itemsFailed - partly) + " failed";
    if (partly > 0)
        counts += (counts.empty() ? "" : " · ") + std::to_string(partly) + " done in part";
    if (last->itemsSkipped > 0)
        counts += (counts.empty() ? "" : " · ") + std::to_string(last->itemsSkipped) + " skipped";
    lines.push_back({"exclamationmark.triangle.fill",
                     std::to_string(last->itemsFailed + last->itemsSkipped) +
                         (partly > 0 ? " items not done in full" : " items left alone"),
                     counts, "warning"});
    for (std::size_t i = 0; i < items.size() && i < shownLeftItems; ++i) {
        const auto& item = items[i];
        const bool skipped = item.action == CleanupLog::skipped;
        const bool inPart = partlyDone(item);
        lines.push_back({skipped  ? "minus"
                         : inPart ? "info.circle.fill"
                                  : "xmark",
                         itemPath(item.path, home),
                         std::string(skipped  ? "Skipped: "
                                     : inPart ? "Partly done: "
                                              : "Failed: ") +
                             (item.message.empty() ? "no reason given" : item.message),
                         "warning"});
    }
    // This test must come before the subtraction: the sizes are unsigned, and a shorter list would
    // wrap round to a huge number.
    if (items.size() > shownLeftItems)
        lines.push_back({"list.bullet.indent", std::to_string(items.size() - shownLeftItems) + " more",
                         "each with its reason in the log", "muted"});
    return lines;
}

// Gives a headline only for a partial run that removed nothing, left something and did no item in
// part. In other cases it gives nothing and the caller keeps its usual headline.
std::optional<std::string> nothingDoneHeadline(const std::optional<CleanupRun>& last,
                                               std::span<const LeftItem> items) {
    if (!last || last->status != CleanupRun::Status::partial || last->itemsRemoved > 0 ||
        last->itemsFailed + last->itemsSkipped == 0 || std::any_of(items.begin(), items.end(), partlyDone))
        return std::nullopt;
    constexpr std::string_view nothing = "Nothing was done.";
    // A shared reason may be stated only when each left item is listed; with 5 left and 4 listed,
    // the fifth may differ. As the count isn't zero here, this also proves the list non-empty
    // before front() is read.
    const bool allKnown = static_cast<int64_t>(items.size()) == last->itemsFailed + last->itemsSkipped;
    const bool shared = allKnown && !items.front().message.empty() &&
                        std::all_of(items.begin(), items.end(), [&items](const LeftItem& item) {
                            return item.message == items.front().message;
                        });
    if (!shared)
        return std::string(nothing) + " Each item says why below.";
    std::string reason = items.front().message;
    // A reason of the program's own begins a sentence; one that begins with a tool's name
    // ("run-parts: …") keeps the name as the tool spells it.
    const std::string_view firstWord = std::string_view(reason).substr(0, reason.find(' '));
    // Only a first word made up of a to z is capitalised: "permission denied" becomes "Permission
    // denied.", while the hyphen and colon in "run-parts:" leave it alone. If there is no space,
    // the whole reason is the first word.
    if (!firstWord.empty() &&
        std::all_of(firstWord.begin(), firstWord.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        reason.front() = static_cast<char>(reason.front() - 'a' + 'A');
    if (reason.back() != '.' && reason.back() != '!' && reason.back() != '?')
        reason += '.';
    return std::string(nothing) + " " + reason;
}

StatLine nothingDoneLine() {
    return {"circle.slash", "0 items done", "everything is where it was", "warning"};
}

// A task's own message is the main text and its name the detail beneath, in the order the tasks
// were given.
std::vector<StatLine> taskLines(std::span<const TaskOutcome> tasks) {
    std::vector<StatLine> lines;
    for (const auto& task : tasks)
        lines.push_back({"checkmark.circle.fill", task.message, task.task, "success"});
    return lines;
}

StatLine recordsWaitingLine(int64_t items) {
    return {"info.circle.fill",
            items == 1 ? "The record of 1 item waits for room on the disk"
                       : "The record of " + std::to_string(items) + " items waits for room on the disk",
            "another program keeps the disk full; the record is kept and stored as soon as the disk has room",
            "warning"};
}

// A full disk is worded as a wait, since the file is written later; another cause is shown as a
// failure with its own reason.
StatLine logUnwrittenLine(const LogUnwritten& why) {
    if (why.forRoom)
        return {"info.circle.fill", "The run's log file waits for room on the disk",
                "the run is recorded; its log file is written as soon as the disk has room", "warning"};
    return {"exclamationmark.triangle.fill", "The run's log file couldn't be written", why.reason, "warning"};
}

} // namespace kestrova::app::RunViews
