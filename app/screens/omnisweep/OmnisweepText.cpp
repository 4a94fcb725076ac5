/*
 * Works out the texts and numbers of the Omnisweep screen from the data handed in, keeping nothing
 * between calls. The table of tiles is the base: runCategories() joins the categories of its rows,
 * tile() counts the findings of one row, and results() puts all tiles together with the totals of
 * what a run would take. Once a run has ended, done() picks the headline and gathers the statistic
 * lines, leaning on RunViews for the wording shared with other screens.
 */
#include "OmnisweepText.h"

#include "screens/window/HomePath.h"
#include "screens/LowerCase.h"
#include "cleanup/Format.h"
#include "state/AppStore.h"
#include "state/ModuleSpec.h"

#include <algorithm>
#include <cctype>

namespace kestrova::app::OmnisweepText {
namespace {

using design::AppModule;

bool in(std::span<const FindingCategory> list, FindingCategory category) {
    return std::find(list.begin(), list.end(), category) != list.end();
}

} // namespace

std::vector<FindingCategory> runCategories() {
    std::vector<FindingCategory> list;
    // A category that two rows share keeps its first place: rows with {a, b} and {b, c} give a, b,
    // c.
    for (const auto& row : OmnisweepTiles::tiles)
        for (auto category : row.categories)
            if (!in(list, category))
                list.push_back(category);
    return list;
}

std::vector<ScanStatusRow> scanStatus(const std::map<AppModule, std::string>& moduleProgress,
                                      std::string_view progressMessage, std::string_view home) {
    std::vector<ScanStatusRow> rows;
    // One row per module of the sequence, in its order, even when no progress is known yet.
    for (auto module : AppStore::omnisweepSequence) {
        // Waiting is the fallback: a module missing from the map, or with a text other than the
        // two below, stays so.
        ScanStatusRow row{std::string(design::AppModules::rawValue(module)), "waiting", ""};
        if (auto found = moduleProgress.find(module); found != moduleProgress.end()) {
            // The state is recognised by comparing with the store's own constants, so progress
            // must be recorded with exactly those texts.
            if (found->second == AppStore::doneText)
                row = {row.module, "done", "Done"};
            else if (found->second == AppStore::scanningText)
                row = {row.module, "running", tildePath(progressMessage, home)};
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string heroBody(CleanupRun::Policy policy) {
    return std::string(policy == CleanupRun::Policy::delete_ ? deletingBody : trashingBody);
}

std::vector<Recommendation> assistantRows(std::vector<Recommendation> current) {
    // Removed before the list is cut to three, so that it takes no place: of four rows with this
    // one first, the other three all show.
    std::erase_if(current, [](const Recommendation& item) { return item.id == "omnisweep"; });
    if (current.size() > 3)
        current.resize(3);
    return current;
}

OmnisweepTile tile(const OmnisweepTiles::Tile& row, const SessionSnapshot* snapshot,
                   const std::set<FindingCategory>& excluded) {
    OmnisweepTile tile;
    tile.module = std::string(design::AppModules::rawValue(row.module));
    // True for an empty list as well. One category still allowed is enough to keep the tile
    // active.
    const bool allExcluded = std::all_of(row.shown.begin(), row.shown.end(),
                                         [&](FindingCategory c) { return excluded.contains(c); });
    // Returns before counting, so findings still in the snapshot from excluded categories do not
    // show on the tile.
    if (allExcluded) {
        tile.kind = "dimmed";
        tile.stat = "—";
        tile.unit = "excluded in Settings ▸ Scanning";
        tile.checked = true;
        tile.excluded = true;
        return tile;
    }
    int64_t count = 0, total = 0, selected = 0, unused = 0, threats = 0;
    // Without a snapshot all counts stay 0: the tile is "empty", unchecked, and its toggle
    // selects.
    if (snapshot)
        for (const auto& finding : snapshot->findings) {
            // Goes by the shown categories, which may be more than those the tile selects. In a
            // partly excluded row, findings of an excluded category still count if the snapshot
            // has them.
            if (!in(row.shown, finding.category))
                continue;
            ++count;
            total += finding.bytes;
            selected += finding.selected ? 1 : 0;
            if (finding.category == FindingCategory::app && meta(finding, "unused") == "true")
                ++unused;
            // Only findings marked as malware make up the number of threats; the others still
            // count as findings, so a tile with "0 threats" need not be "empty".
            if (meta(finding, "threat_type") == "malware")
                ++threats;
        }
    if (row.module == AppModule::applications)
        tile.stat = std::to_string(unused) + " unused";
    else if (row.module == AppModule::protection)
        tile.stat = std::to_string(threats) + " threats";
    else
        tile.stat = total > 0 ? Format::bytes(total) : std::to_string(count) + " items";
    // Goes by the number of findings and not their size: 4 findings of 0 bytes read "4 items" and
    // are not empty.
    tile.kind = count == 0 ? "empty" : "omnisweep";
    tile.unit = std::string(row.unit);
    if (selected > 0)
        tile.unit += " · " + std::to_string(selected) + " selected";
    // One selected finding is enough. With 2 of 5 selected the tile is checked, its unit ends in
    // "2 selected", and the next toggle clears instead of selecting the other 3.
    tile.checked = selected > 0;
    tile.toggleSelects = selected == 0;
    return tile;
}

OmnisweepResults results(const SessionSnapshot* snapshot, const std::set<FindingCategory>& excluded,
                         CleanupRun::Policy policy) {
    OmnisweepResults view;
    // No snapshot and a snapshot without findings read the same: nothing to clean, no totals line
    // and Run left as it starts.
    const bool empty = !snapshot || snapshot->findings.empty();
    const auto acted = RunViews::actedCategories(runCategories());
    // The Trash's own items, and everything under the delete policy, leave for good.
    const bool forGood = policy == CleanupRun::Policy::delete_ ||
                         RunViews::selectedInTrash(snapshot, acted).count > 0 ||
                         RunViews::selectedForHelper(snapshot, acted).count > 0;
    // Under the Trash policy a single selected item that is already in the Trash, or that only the
    // helper can remove, is enough for the headline that promises a question.
    view.headline = empty     ? "Nothing to clean. Your computer is already tidy."
                    : forGood ? "Here's what can go. You'll be asked before anything leaves for good."
                              : "Here's what can go. Nothing leaves for good.";
    // Tiles are made even when there is nothing to clean, so positions always match the table,
    // which toggleTile() and its siblings index.
    for (const auto& row : OmnisweepTiles::tiles)
        view.tiles.push_back(tile(row, snapshot, excluded));
    if (!empty) {
        const auto list = runCategories();
        // Not the sum of the tiles: they count what they show, while this counts what a run acts
        // on, with files shared by selected applications counted once.
        auto totals = RunViews::selectedIn(snapshot, RunViews::actedCategories(list));
        view.totalsLine =
            Format::bytes(totals.bytes) + " selected · " + std::to_string(totals.count) + " items";
        // Decided by the count, so selected items of 0 bytes are enough to run.
        view.runEnabled = totals.count > 0;
        view.totals = totals;
    }
    return view;
}

// Matches the label of a breakdown part letter for letter; a label that is not listed gets the
// trash symbol, so renaming one elsewhere changes its symbol here.
std::string symbolFor(std::string_view label) {
    if (label == "Malware")
        return "shield.fill";
    if (label == "Applications")
        return "app.badge.checkmark";
    if (label == "Startup items")
        return "power";
    if (label == "Maintenance tasks")
        return "wrench.adjustable";
    if (label == "Large & Old Files" || label == "Duplicates" || label == "Downloads")
        return "doc.on.doc";
    return "trash.fill";
}

DoneView done(const std::optional<CleanupRun>& last, const std::vector<RunPart>& breakdown,
              std::span<const LeftItem> left, std::string_view home, std::span<const TaskOutcome> tasks,
              const std::optional<LogUnwritten>& logUnwritten) {
    DoneView view;
    // Without a last run the outcome is the default one and the status counts as done, which leads
    // to the plain "Done." unless a reason for nothing done is given.
    const auto outcome = last ? RunViews::trashOutcome(*last, breakdown) : RunViews::TrashOutcome{};
    const bool trashed = outcome.anyTrashed;
    const auto status = last ? last->status : CleanupRun::Status::done;
    const auto nothingDone = RunViews::nothingDoneHeadline(last, left);
    // The order matters: a run that did nothing says why before its status is looked at, and a
    // stopped, failed or partial run says so before any word on where the items went.
    if (nothingDone)
        view.headline = *nothingDone;
    else if (status == CleanupRun::Status::cancelled)
        view.headline = "Stopped where you said";
    else if (status == CleanupRun::Status::failed)
        view.headline = "The run didn't finish";
    else if (status == CleanupRun::Status::partial)
        view.headline = "Partly done. Some items were left alone.";
    else if (trashed && outcome.forGood.count > 0)
        view.headline =
            outcome.onlyFromTrash
                ? "Done. What was in the Trash is deleted for good, the rest is in the Trash, with a log."
                : "Done. Some items are deleted for good, the rest is in the Trash, with a log.";
    else if (trashed)
        view.headline = "Done. It's all in the Trash, with a log.";
    else
        view.headline = last ? "Done. Removed for good, with a log." : "Done.";

    if (nothingDone)
        view.stats.push_back(RunViews::nothingDoneLine());
    else
        view.stats = RunViews::removedLines(last, breakdown);
    for (const auto& part : breakdown) {
        // Launchers and shared files get lines of their own wording and skip the general one
        // below. Each part is passed alone, as a span of one, so the lines keep the order of the
        // breakdown.
        if (part.programsStay) {
            for (auto& line : RunViews::launcherLines(std::span(&part, 1)))
                view.stats.push_back(std::move(line));
            continue;
        }
        if (part.othersUse) {
            for (auto& line : RunViews::sharedLines(std::span(&part, 1)))
                view.stats.push_back(std::move(line));
            continue;
        }
        const std::string items = RunViews::partItems(part.items, part.inPart);
        // With a size, the size leads and the count follows, as "3 items". Without one the count
        // leads, and the second text says only how it ended.
        if (part.bytes > 0)
            view.stats.push_back({symbolFor(part.label),
                                  Format::bytes(part.bytes) + " of " + lowered(part.label),
                                  part.forGood ? items + " · deleted for good" : items, "muted"});
        else
            view.stats.push_back({symbolFor(part.label),
                                  std::to_string(part.items) + " " + lowered(part.label),
                                  part.forGood ? "deleted for good" : "done", "muted"});
    }
    // The lines for tasks, then for what was left, then for an unwritten log come after those for
    // what was removed.
    for (auto& line : RunViews::taskLines(tasks))
        view.stats.push_back(std::move(line));
    for (auto& line : RunViews::leftLines(last, left, home))
        view.stats.push_back(std::move(line));
    if (logUnwritten)
        view.stats.push_back(RunViews::logUnwrittenLine(*logUnwritten));
    return view;
}

} // namespace kestrova::app::OmnisweepText
