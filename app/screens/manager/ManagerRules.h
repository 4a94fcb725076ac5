// What the finding manager shows, worked out from a snapshot and the user's choices alone: the
// current group, bucket or application filter and the layer's finding filter that lists it, the
// texts of a row, the panes' rows, the bottom bar's summary and the confirmation
// question. Pure functions, safe on any thread, so the whole digest of a 100,000-finding session
// is worked out on a worker and the screen only draws it.
#pragma once

#include "models/AppResource.h"
#include "models/CleanupRun.h"
#include "models/Finding.h"
#include "models/FindingFilter.h"
#include "models/FindingCategory.h"
#include "models/SessionSnapshot.h"
#include "platform/Clock.h"
#include "state/ModuleSpec.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::app {
class KeptByIgnoreList;
}

namespace kestrova::app::manager {

// The item pane's sort keys and the large-and-old groupings are the layer's; the manager adds their
// labels, which are also the names its menus go by.
using SortKey = FindingFilter::SortKey;
using LargeOldGrouping = FindingFilter::Grouping;

// The keys the sort menu offers, in its order; the layer's `none` is never one of them.
inline constexpr std::array<SortKey, 4> allSortKeys{SortKey::size, SortKey::name, SortKey::date,
                                                    SortKey::lastOpened};
inline constexpr std::array<LargeOldGrouping, 3> allGroupings{LargeOldGrouping::kind, LargeOldGrouping::size,
                                                              LargeOldGrouping::accessed};

// "Size", "Name", "Date", "Last opened"; "Kind", "Size", "Last opened".
std::string_view rawValue(SortKey key);
std::string_view rawValue(LargeOldGrouping grouping);
// Exact, case-sensitive matches of the whole label.
std::optional<SortKey> sortKeyNamed(std::string_view text);
std::optional<LargeOldGrouping> groupingNamed(std::string_view text);

inline constexpr std::string_view tickPrompt = "Tick what should go";
inline constexpr std::string_view noDetails = "No support files found outside the app";

// The categories whose "Select" menu offers the clutter rules, whatever the module.
bool isClutter(FindingCategory category);

// ---- buckets of the large-and-old category -------------------------------------------------------
// The buckets that hold at least one large-and-old finding, in display order.
std::vector<std::string_view> bucketNames(const SessionSnapshot& snapshot, LargeOldGrouping grouping,
                                          Date now);

// ---- the visible rows ----------------------------------------------------------------------------
// The user's choices that decide what the item pane lists.
struct Query {
    FindingCategory category = FindingCategory::systemJunk;
    std::optional<std::string> groupId; // a stored group's id, or a bucket's name
    LargeOldGrouping grouping = LargeOldGrouping::kind;
    std::string appFilter = std::string(FindingFilter::allApplications);
    QString search;
    SortKey sortKey = SortKey::size;
    bool ascending = false;

    bool operator==(const Query&) const = default;
};

bool isBucketGrouping(const Query& query);
// The stored group the pane treats as chosen: the named one, else the category's first; null when
// the category has none.
const FindingGroup* currentGroup(const SessionSnapshot& snapshot, const Query& query);
std::optional<std::string_view> currentBucket(const std::vector<std::string_view>& names,
                                              const std::optional<std::string>& chosen);
// What the item pane lists: the findings of the current group, bucket or application filter, found
// and sorted as the user chose; none when there is no current group or bucket.
std::optional<FindingFilter> itemFilter(const SessionSnapshot& snapshot, const Query& query, Date now);
// What a digest may start from: the snapshot's shared keys, and the list a complete earlier digest
// of the same snapshot showed, which a search typed on from there only narrows.
struct Head {
    const SnapshotKeys* keys = nullptr;
    const Query* earlierQuery = nullptr;
    const std::vector<uint32_t>* earlierRows = nullptr;
};
// Positions in the snapshot of the listed findings, in display order. Gives up (and returns what it
// has) once `stop` is requested.
std::vector<uint32_t> visibleRows(const SessionSnapshot& snapshot, const Query& query, Date now,
                                  std::stop_token stop = {}, Head head = {});

// ---- one row -------------------------------------------------------------------------------------
// Every occurrence of the home folder's path replaced by "~".
std::string homeRelative(std::string_view path, std::string_view home);
std::string_view rowSymbol(const Finding& finding);
// `withFolder`: an application whose name another listed application shares also shows the folder
// it is in, which tells the two apart.
std::string rowSubtitle(const Finding& finding, std::string_view home, Date now, bool withFolder = false);
// The folder an application is in, home-relative ("~/Applications/Obsidian"), as its id names a
// second copy; empty for a finding without a path.
std::string appFolder(const Finding& finding, std::string_view home);
// The names that more than one application of the snapshot goes by.
std::set<std::string> sharedAppNames(const SessionSnapshot& snapshot);
// Whether the subtitle is a path, cut in its middle to keep both ends; a sentence (a task's text,
// a threat's signature or reason leading the path) is cut at its end so its start shows.
bool subtitleIsPath(const Finding& finding);
// The row's name: the display name, the home folder shown as "~" for an item in the Trash (whose
// name is where it came from).
std::string rowTitle(const Finding& finding, std::string_view home);
// What the scan found against the item, as label and value lines for the properties sheet: the
// signature a threat matched, or the reason a startup item looks suspicious. The row's subtitle
// leads with the value.
std::vector<std::pair<std::string, std::string>> findingNotes(const Finding& finding);
// "none", "locked", "keepSuggested" or "unsupported".
std::string_view rowFlag(const Finding& finding);
// Why a locked row can't be ticked: the reason its scan stored, else the system's protection.
// Empty for a row that isn't locked.
std::string rowLockReason(const Finding& finding);
inline constexpr std::string_view protectedBySystem = "Protected by the system";
// Absent for maintenance tasks, which have no date.
std::optional<std::string> rowDate(const Finding& finding, Date now);
std::string rowSize(int64_t bytes);
bool isTask(const Finding& finding);

// The detail rows under an opened application row: its resources, largest first (stable), or the
// one line saying there are none.
struct DetailRow {
    std::string id;
    std::string kind;
    std::string path;
    std::string size;
    bool operator==(const DetailRow&) const = default;
};
std::string_view kindLabel(AppResource::Kind kind);
// An application with a folder (`location`, see appFolder) has that first, as its "Location".
std::vector<DetailRow> detailRows(std::vector<AppResource> resources, std::string_view home,
                                  std::string_view location = {});
inline constexpr std::string_view locationKind = "Location";

// ---- panes, bar and question ---------------------------------------------------------------------
struct Ticked {
    int64_t count = 0;
    int64_t bytes = 0;
    // Of those, the ones only the privileged helper can remove (it deletes them outright).
    int64_t helperCount = 0;
    int64_t helperBytes = 0;
    // Of the ticked applications, those a package manager or Flatpak removes: nothing of them
    // goes to the Trash.
    int64_t uninstalledCount = 0;
    // Of the ticked applications, entries no package owns whose removal takes the launcher
    // only: the program each starts stays.
    int64_t launcherOnlyCount = 0;
    // Of the ticked applications' files, those an installed application that is not ticked also
    // uses: they stay. (What only ticked applications use goes, and counts in `bytes` once.)
    int64_t sharedFilesCount = 0;
    // Of the ticked duplicates, the files every listed copy of which is ticked: none of them stays.
    int64_t lastCopiesCount = 0;
};

// What the confirmation question is built from.
struct ConfirmFacts {
    FindingCategory category = FindingCategory::systemJunk;
    Ticked ticked; // of the manager category
    CleanupRun::Policy policy = CleanupRun::Policy::trash;
    // The uninstall removes ticked applications and ticked leftovers together, so each of those
    // categories' questions counts the other's ticked items too.
    Ticked otherUninstall;
    // The Trash has no room: what would go there, applications' files too, is deleted for good.
    bool trashRefused = false;
};

std::string summaryText(int64_t count, int64_t bytes);
// The question asked before a category's run, and whether the run takes something that cannot
// come back from the Trash (the action then has the destructive look). Both come from the same
// branch, so the look follows exactly what the question says.
struct Question {
    std::string text;
    bool deletesForGood = false;
};
Question confirmQuestion(const ConfirmFacts& facts);
// An application finding that its package manager, Flatpak or snap removes (by its "store").
bool isUninstalledByManager(const Finding& finding);
// What the question adds when `launchers` of the `apps` ticked applications go as launchers only;
// empty when none do.
std::string launcherNote(int64_t launchers, int64_t apps);
// What the question adds when `files` of the `apps` ticked applications' files stay because
// another application uses them; empty when none do.
std::string sharedNote(int64_t files, int64_t apps);
// The duplicate sets of the snapshot every copy of which a run takes: each listed copy is ticked,
// and none stays. A locked copy is never ticked, so its set always keeps it; the run leaves what
// `kept` (the ignore list as it is now) keeps, and a copy taken off the list with "Add to Ignore
// List" while it is still on disk.
int64_t fullyTickedSets(const SessionSnapshot& snapshot, const KeptByIgnoreList* kept = nullptr);
// What the question adds when `files` files would lose their last copy; empty when none would.
std::string lastCopyNote(int64_t files);
// The question a removal of `acted` categories asks before it starts because ticked apps go
// through a package manager and can't come back from the Trash; nothing when there are none. What
// `kept` keeps is not asked about: the run leaves it.
std::optional<std::string> packageManagerQuestion(const SessionSnapshot& snapshot,
                                                  std::span<const FindingCategory> acted,
                                                  CleanupRun::Policy policy,
                                                  const KeptByIgnoreList* kept = nullptr,
                                                  bool trashRefused = false);
std::string emptyText(const QString& search);

struct CategoryRowFacts {
    FindingCategory category{};
    std::string label;
    std::string count;
    bool selected = false;
    bool hasSelection = false;
    bool live = false;
    bool operator==(const CategoryRowFacts&) const = default;
};

// A row of the second pane: a stored group (key: its id), a bucket or a filter (key: its name).
struct PaneRow {
    std::string key;
    std::string label;
    std::string count;
    bool selected = false;
    bool hasSelection = false;
    bool operator==(const PaneRow&) const = default;
};

std::vector<PaneRow> groupRows(const SessionSnapshot& snapshot, const Query& query);
std::vector<PaneRow> bucketRows(const SessionSnapshot& snapshot, const Query& query, Date now);
std::vector<PaneRow> filterRows(const SessionSnapshot& snapshot, const Query& query, Date now);

// The banner over a category's items: what happens to them when removed. A category's own text
// says the Trash; the system items the helper empties and everything under the delete policy are
// deleted for good, and the banner says so. `items` counts the category's findings, `systemItems`
// those of them only the helper removes. Without a definitions feed (`definitionsFeed` false) the
// malware banner says that only the built-in test signature was checked. None for a category
// without a banner.
struct Banner {
    std::string tone; // "info" or "warning"
    std::string lead;
    std::string body;
    bool operator==(const Banner&) const = default;
};
std::optional<Banner> categoryBanner(const ModuleSpec::CategorySpec& row, CleanupRun::Policy policy,
                                     int64_t items = 0, int64_t systemItems = 0, bool definitionsFeed = true);
inline constexpr std::string_view testSignatureOnlyBody =
    "This build has no definitions URL, so only the built-in test signature (the EICAR test file) was "
    "checked. Suspicious startup items are listed with the reason and left for you to decide.";

// Everything the manager draws that follows the snapshot and the choices, in one piece.
struct Digest {
    std::vector<uint32_t> rows;
    std::vector<CategoryRowFacts> categories;
    std::vector<PaneRow> secondPane;
    Ticked ticked;
    std::string summary;
    std::string confirm;
    std::optional<Banner> banner;
    bool confirmDeletes = false;
    // The question the delete policy asks, where the policy moves the ticked items to the Trash:
    // asked instead when the Trash has no room for them.
    std::string confirmDeleting;
};

// `snapshot` may be null (no finished scan). `definitionsFeed`: whether signatures come from a feed.
// `kept`: the ignore list as it is now; the question counts only what it does not keep, as the run
// leaves that (the summary still counts every ticked item).
Digest digest(const SessionSnapshot* snapshot, std::span<const ModuleSpec::CategorySpec> categories,
              const Query& query, CleanupRun::Policy policy, Date now, std::stop_token stop = {},
              Head head = {}, bool definitionsFeed = true, const KeptByIgnoreList* kept = nullptr);

// The "Select" menu's entries in order, an empty text for the divider.
std::vector<std::string_view> selectEntries(FindingCategory category);
// The sort keys offered in the sort menu.
std::vector<SortKey> offeredSortKeys(FindingCategory category);
// Named after the direction a click switches to.
std::string_view directionEntry(bool ascending);

} // namespace kestrova::app::manager
