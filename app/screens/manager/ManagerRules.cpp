/*
 * Works out what the finding manager shows and asks, from a snapshot, the user's query, the policy
 * and a given time. digest() is where the parts meet: it sums the findings by category, builds the
 * category rows, banner, bar text and question, then the second pane and the visible rows. The
 * pane and the rows resolve the chosen entry by the same fallback rules, so the highlighted entry
 * is the one whose findings are listed. The row helpers work on one finding at a time and serve
 * the item model. Counting fully ticked duplicate sets also looks at the disk.
 */
#include "ManagerRules.h"

#include "cleanup/Format.h"
#include "cleanup/SelectionService.h"
#include "junk/CleanupScanner.h"
#include "state/KeptByIgnoreList.h"
#include "state/RemovalRoute.h"

#include "apps/ApplicationsScanner.h"
#include "apps/SharedFiles.h"
#include "models/InstalledApp.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace kestrova::app::manager {

namespace {

constexpr std::string_view separator = " \u00b7 ";

std::string metaOr(const Finding& finding, std::string_view key) {
    return meta(finding, key).value_or(std::string());
}

std::string decimal(int64_t value) {
    return std::to_string(value);
}

std::string plainBytes(int64_t bytes) {
    return Format::bytes(bytes);
}

// "n items (S)" as the questions write a count with its bytes.
std::string itemsWithBytes(int64_t count, int64_t bytes) {
    return decimal(count) + " items (" + plainBytes(bytes) + ")";
}

} // namespace

// These texts are also the names that sortKeyNamed accepts, so a changed text changes what can be
// looked up. The key none has no text and gives an empty view.
std::string_view rawValue(SortKey key) {
    switch (key) {
    case SortKey::size:
        return "Size";
    case SortKey::name:
        return "Name";
    case SortKey::date:
        return "Date";
    case SortKey::lastOpened:
        return "Last opened";
    case SortKey::none:
        break;
    }
    return {};
}

std::string_view rawValue(LargeOldGrouping grouping) {
    switch (grouping) {
    case LargeOldGrouping::kind:
        return "Kind";
    case LargeOldGrouping::size:
        return "Size";
    case LargeOldGrouping::accessed:
        return "Last opened";
    }
    return {};
}

std::optional<SortKey> sortKeyNamed(std::string_view text) {
    for (auto key : allSortKeys)
        if (rawValue(key) == text)
            return key;
    return std::nullopt;
}

std::optional<LargeOldGrouping> groupingNamed(std::string_view text) {
    for (auto grouping : allGroupings)
        if (rawValue(grouping) == text)
            return grouping;
    return std::nullopt;
}

bool isClutter(FindingCategory category) {
    return category == FindingCategory::largeOld || category == FindingCategory::duplicate ||
           category == FindingCategory::similar || category == FindingCategory::download;
}

// ---- buckets -------------------------------------------------------------------------------------

std::vector<std::string_view> bucketNames(const SessionSnapshot& snapshot, LargeOldGrouping grouping,
                                          Date now) {
    // The set drops repeats but sorts by letters, so the names are read back through bucketOrder
    // to get the grouping's own order. Buckets without a finding are left out.
    std::set<std::string_view> present;
    for (const auto& finding : snapshot.findings)
        if (finding.category == FindingCategory::largeOld)
            present.insert(FindingFilter::bucketOf(finding, grouping, now));
    std::vector<std::string_view> names;
    for (auto name : FindingFilter::bucketOrder(grouping))
        if (present.contains(name))
            names.push_back(name);
    return names;
}

// ---- visible rows --------------------------------------------------------------------------------

bool isBucketGrouping(const Query& query) {
    // The kind grouping uses the snapshot's own groups; the size and last-opened buckets are
    // computed from the findings. With a bucket grouping, query.groupId holds a bucket's name
    // instead of a group's id.
    return query.category == FindingCategory::largeOld && query.grouping != LargeOldGrouping::kind;
}

// Returns the chosen group if the snapshot still has it in this category, otherwise the category's
// first group, so a choice that went with an earlier snapshot falls back instead of emptying the
// list. Null means that the category has no group.
const FindingGroup* currentGroup(const SessionSnapshot& snapshot, const Query& query) {
    const FindingGroup* first = nullptr;
    for (const auto& group : snapshot.groups) {
        if (group.category != query.category)
            continue;
        if (query.groupId && group.id == *query.groupId)
            return &group;
        if (!first)
            first = &group;
    }
    return first;
}

// The same fallback as currentGroup, over names: with "A" and "B" present, a choice of "B" gives
// "B", while no choice or a vanished "C" gives "A". The returned view comes from names, not from
// chosen.
std::optional<std::string_view> currentBucket(const std::vector<std::string_view>& names,
                                              const std::optional<std::string>& chosen) {
    if (names.empty())
        return std::nullopt;
    if (chosen)
        for (auto name : names)
            if (name == *chosen)
                return name;
    return names.front();
}

// Turns the query into the filter that both listing and narrowing use. No value means that there
// is no group or bucket to list, which visibleRows answers with no rows; the application category
// gets a filter even without findings.
std::optional<FindingFilter> itemFilter(const SessionSnapshot& snapshot, const Query& query, Date now) {
    FindingFilter filter;
    if (query.category == FindingCategory::app) {
        filter.categories = {FindingCategory::app};
        filter.appFilter = query.appFilter;
    } else if (isBucketGrouping(query)) {
        auto bucket = currentBucket(bucketNames(snapshot, query.grouping, now), query.groupId);
        if (!bucket)
            return std::nullopt;
        filter.categories = {FindingCategory::largeOld};
        filter.grouping = query.grouping;
        filter.bucket = std::string(*bucket);
    } else {
        // The group's findings, whatever their category, as the snapshot lists a group.
        const FindingGroup* group = currentGroup(snapshot, query);
        if (!group)
            return std::nullopt;
        filter.groupId = group->id;
    }
    filter.search = query.search;
    filter.sortKey = query.sortKey;
    filter.ascending = query.ascending;
    return filter;
}

// The rows of an earlier query are reused as the starting set when the new filter narrows the
// earlier one, as when a search is typed on. They are positions, so the caller must pass rows that
// were worked out from this same snapshot. Both filters are resolved against it with the same
// time, so that they compare like with like.
std::vector<uint32_t> visibleRows(const SessionSnapshot& snapshot, const Query& query, Date now,
                                  std::stop_token stop, Head head) {
    auto filter = itemFilter(snapshot, query, now);
    if (!filter)
        return {};
    FindingFilter::Start start{head.keys, nullptr};
    if (head.earlierQuery && head.earlierRows)
        if (auto earlier = itemFilter(snapshot, *head.earlierQuery, now);
            earlier && filter->narrows(*earlier))
            start.narrowing = head.earlierRows;
    return filter->apply(snapshot, now, std::move(stop), start).rows;
}

// ---- one row -------------------------------------------------------------------------------------

std::string homeRelative(std::string_view path, std::string_view home) {
    std::string out;
    // An empty home would match at every position without moving on, so the loop below would not
    // end.
    if (home.empty())
        return std::string(path);
    std::size_t from = 0;
    while (true) {
        auto at = path.find(home, from);
        if (at == std::string_view::npos)
            break;
        out.append(path.substr(from, at - from));
        out.push_back('~');
        from = at + home.size();
    }
    out.append(path.substr(from));
    return out;
}

bool isTask(const Finding& finding) {
    return finding.path.starts_with("task://");
}

std::string_view rowSymbol(const Finding& finding) {
    switch (finding.category) {
    case FindingCategory::maintenanceTask:
        return "wrench.adjustable";
    case FindingCategory::loginItem:
    case FindingCategory::backgroundItem:
        return "power";
    case FindingCategory::app:
        return "app.fill";
    case FindingCategory::leftover:
        return "doc.badge.gearshape";
    case FindingCategory::duplicate:
        return "doc.on.doc.fill";
    case FindingCategory::download:
        return "arrow.down.circle.fill";
    default:
        return finding.kind && *finding.kind == "folder" ? "folder.fill" : "doc.fill";
    }
}

std::string rowTitle(const Finding& finding, std::string_view home) {
    if (finding.category == FindingCategory::trash)
        return homeRelative(finding.displayName, home);
    return finding.displayName;
}

// Cuts the path at its last slash: "/opt/tool/run" gives "/opt/tool". A file right under the root
// keeps "/", since cutting at position 0 would leave nothing. A path without a slash gives an
// empty text, which rowSubtitle and detailRows leave out.
std::string appFolder(const Finding& finding, std::string_view home) {
    const auto slash = finding.path.rfind('/');
    if (finding.path.empty() || slash == std::string::npos)
        return {};
    return homeRelative(slash == 0 ? std::string_view("/") : std::string_view(finding.path).substr(0, slash),
                        home);
}

std::set<std::string> sharedAppNames(const SessionSnapshot& snapshot) {
    std::set<std::string> seen, shared;
    for (const auto& finding : snapshot.findings)
        if (finding.category == FindingCategory::app && !seen.insert(finding.displayName).second)
            shared.insert(finding.displayName);
    return shared;
}

std::string rowSubtitle(const Finding& finding, std::string_view home, Date now, bool withFolder) {
    switch (finding.category) {
    case FindingCategory::trash: {
        // Where the Trash keeps it says nothing to the user; when it was trashed does.
        if (meta(finding, "trash_record") == std::optional<std::string>("false"))
            return "No Trash record \u00b7 " + homeRelative(finding.path, home);
        // A time is used if it has a "T" at position 10 and at least 16 characters: characters 0
        // to 9 are the day and 11 to 15 the hour and minute. The text is cut, not converted, so it
        // stays in the zone it was recorded in. Anything else falls back to the path.
        auto deleted = metaOr(finding, "deleted_at");
        if (deleted.size() >= 16 && deleted[10] == 'T')
            return "Deleted " + deleted.substr(0, 10) + " " + deleted.substr(11, 5);
        return homeRelative(finding.path, home);
    }
    case FindingCategory::maintenanceTask: {
        auto reason = metaOr(finding, "reason");
        return !reason.empty() ? reason : metaOr(finding, "description");
    }
    case FindingCategory::loginItem:
    case FindingCategory::backgroundItem: {
        // The marks add up: an entry that is both reads "Broken · Disabled · " before its program,
        // or before its path when no program is recorded.
        std::string lead;
        if (meta(finding, "broken") == std::optional<std::string>("true"))
            lead += "Broken \u00b7 ";
        if (meta(finding, "disabled") == std::optional<std::string>("true"))
            lead += "Disabled \u00b7 ";
        auto program = meta(finding, "program");
        return lead + (program ? *program : homeRelative(finding.path, home));
    }
    case FindingCategory::malware: {
        // Why the item is listed comes before where it is: the path alone says nothing of the threat.
        std::string path = homeRelative(finding.path, home);
        auto notes = findingNotes(finding);
        return notes.empty() ? path : notes.front().second + std::string(separator) + path;
    }
    case FindingCategory::app: {
        std::vector<std::string> parts;
        if (auto version = meta(finding, "version"))
            parts.push_back("v" + *version);
        if (withFolder)
            parts.push_back(appFolder(finding, home));
        if (auto vendor = meta(finding, "vendor"))
            parts.push_back(*vendor);
        auto opened = meta(finding, "last_opened_at");
        // Without a stored time, or with one that Clock::date gives no date for, the row reads
        // "never opened". The date is written out again so that Format::relative gets the clock's
        // own form.
        if (auto at = Clock::date(opened ? std::optional<std::string_view>(*opened) : std::nullopt))
            parts.push_back("opened " + Format::relative(Clock::string(*at), now));
        else
            parts.push_back("never opened");
        std::string out;
        // Empty parts are skipped before the separator is added, so an empty vendor or folder
        // leaves no doubled separator.
        for (const auto& part : parts) {
            if (part.empty())
                continue;
            if (!out.empty())
                out += separator;
            out += part;
        }
        return out;
    }
    default:
        return homeRelative(finding.path, home);
    }
}

bool subtitleIsPath(const Finding& finding) {
    return !isTask(finding) && findingNotes(finding).empty();
}

// At most one note, chosen by threat type: the reason for a suspicious item, the signature for the
// rest. An empty value counts as missing. rowSubtitle puts the note ahead of the path.
std::vector<std::pair<std::string, std::string>> findingNotes(const Finding& finding) {
    if (finding.category != FindingCategory::malware)
        return {};
    const auto threat = meta(finding, "threat_type");
    if (threat == std::optional<std::string>("suspicious")) {
        if (auto reason = meta(finding, "reason"); reason && !reason->empty())
            return {{"Reason", *reason}};
    } else if (auto signature = meta(finding, "signature"); signature && !signature->empty()) {
        return {{"Signature", *signature}};
    }
    return {};
}

// One flag per row, so the order of the tests is the priority: a locked 32-bit application shows
// "locked", and a keep suggestion shows when neither of the others applies.
std::string_view rowFlag(const Finding& finding) {
    if (finding.locked)
        return "locked";
    if (meta(finding, "is_32bit") == std::optional<std::string>("true"))
        return "unsupported";
    if (finding.keepSuggested)
        return "keepSuggested";
    return "none";
}

std::string rowLockReason(const Finding& finding) {
    if (!finding.locked)
        return {};
    // A suspicious item's "reason" says why it is suspicious; it is locked for want of the helper,
    // or of an administrator, which the scan notes apart.
    if (finding.category == FindingCategory::malware) {
        if (auto lockReason = metaOr(finding, "lock_reason"); !lockReason.empty())
            return lockReason;
        return std::string(finding.needsHelper ? CleanupScanner::helperReason : protectedBySystem);
    }
    auto reason = metaOr(finding, "reason");
    // A reason made of blanks alone counts as missing, so a locked row still gets the general
    // text.
    return reason.find_first_not_of(" \t\n") == std::string::npos ? std::string(protectedBySystem) : reason;
}

std::optional<std::string> rowDate(const Finding& finding, Date now) {
    if (finding.category == FindingCategory::maintenanceTask)
        return std::nullopt;
    return Format::relative(finding.mtime ? std::optional<std::string_view>(*finding.mtime) : std::nullopt,
                            now);
}

// Zero or less gives an empty text rather than a written zero; the detail rows call plainBytes
// directly and do write it.
std::string rowSize(int64_t bytes) {
    return bytes > 0 ? plainBytes(bytes) : std::string();
}

// The labels are found by the kind's numeric value, so their order must follow the enum, and a
// kind added there needs a label here: the index is not checked.
std::string_view kindLabel(AppResource::Kind kind) {
    static constexpr std::array<std::string_view, 11> labels{
        "Binary",     "Preferences", "Support files", "Cache",         "Logs", "Container",
        "Login item", "Saved state", "Web data",      "Crash reports", "Other"};
    return labels[static_cast<std::size_t>(kind)];
}

// Takes the resources by value, so that sorting works on its own copy and the model's stored list
// keeps its order. The location line comes first; with no resources the noDetails text follows it,
// which is what the model shows until setResources has been called for the bundle.
std::vector<DetailRow> detailRows(std::vector<AppResource> resources, std::string_view home,
                                  std::string_view location) {
    std::vector<DetailRow> rows;
    if (!location.empty())
        rows.push_back({"location", std::string(locationKind), std::string(location), ""});
    if (resources.empty()) {
        rows.push_back({"", "", std::string(noDetails), ""});
        return rows;
    }
    std::stable_sort(resources.begin(), resources.end(),
                     [](const AppResource& a, const AppResource& b) { return a.bytes > b.bytes; });
    rows.reserve(rows.size() + resources.size());
    for (const auto& resource : resources)
        rows.push_back({resource.id, std::string(kindLabel(resource.kind)), homeRelative(resource.path, home),
                        plainBytes(resource.bytes)});
    return rows;
}

// ---- panes, bar and question ---------------------------------------------------------------------

std::string summaryText(int64_t count, int64_t bytes) {
    // With nothing ticked the bar shows the prompt. Items without bytes are given by count alone:
    // 3 of them read "3 items selected".
    if (count == 0)
        return std::string(tickPrompt);
    std::string out = decimal(count) + " items";
    if (bytes > 0)
        out += std::string(separator) + plainBytes(bytes);
    return out + " selected";
}

// The type is checked before get_ref, which throws when the value is not a string. The accepted
// codes are the raw values of the three stores whose apps count as uninstalled through a package
// manager.
bool isUninstalledByManager(const Finding& finding) {
    auto store = finding.metaValue("store");
    if (!store || !store->is_string())
        return false;
    const auto& code = store->get_ref<const std::string&>();
    return code == rawValue(InstalledApp::Store::package) || code == rawValue(InstalledApp::Store::flatpak) ||
           code == rawValue(InstalledApp::Store::snap);
}

// Says how many of the apps are bare launchers: 2 of 2 begins "This removes the launchers", 2 of 5
// begins "For 2 of them this removes the launchers". None gives an empty text, which the caller
// leaves out.
std::string launcherNote(int64_t launchers, int64_t apps) {
    if (launchers <= 0)
        return {};
    const std::string what = launchers == 1 ? "removes the launcher; the program it starts stays."
                                            : "removes the launchers; the programs they start stay.";
    if (launchers == apps)
        return "This " + what;
    return "For " + decimal(launchers) + " of them this " + what;
}

std::string sharedNote(int64_t files, int64_t apps) {
    if (files <= 0)
        return {};
    const std::string whose = apps == 1 ? "its" : "their";
    return files == 1 ? "1 of " + whose + " files stays because another app uses it."
                      : decimal(files) + " of " + whose + " files stay because another app uses them.";
}

// Counts the duplicate sets of which no copy would be left after the run. A set with 3 listed
// copies counts only if all 3 are ticked and unlocked, the ignore list keeps none of them, and no
// unlisted copy recorded with them is still on disk. lastCopyNote turns the count into the
// warning.
int64_t fullyTickedSets(const SessionSnapshot& snapshot, const KeptByIgnoreList* kept) {
    std::unordered_map<std::string_view, std::vector<const Finding*>> sets;
    for (const auto& finding : snapshot.findings)
        if (finding.category == FindingCategory::duplicate && finding.groupId)
            sets[*finding.groupId].push_back(&finding);
    // Whether the run leaves this listed copy, or one of its set it no longer lists.
    auto stays = [kept](const Finding& copy) {
        if (!copy.selected || copy.locked || (kept != nullptr && kept->keeps(copy)))
            return true;
        const auto outside = copy.metaValue(SelectionService::keptCopiesKey);
        if (!outside || !outside->is_array())
            return false;
        std::error_code error;
        // symlink_status does not follow links, so a link at the path counts as a copy that stays.
        // A lookup that fails for another reason than absence gives a type other than not_found,
        // so the set is then not reported as losing its last copy.
        return std::any_of(outside->begin(), outside->end(), [&](const nlohmann::json& path) {
            return path.is_string() &&
                   std::filesystem::symlink_status(path.get<std::string>(), error).type() !=
                       std::filesystem::file_type::not_found;
        });
    };
    return std::count_if(sets.begin(), sets.end(), [&](const auto& set) {
        // The cheap test first: the ignore list is asked only about sets ticked whole.
        const auto& copies = set.second;
        return std::all_of(copies.begin(), copies.end(),
                           [](const Finding* copy) { return copy->selected && !copy->locked; }) &&
               std::none_of(copies.begin(), copies.end(), [&](const Finding* copy) { return stays(*copy); });
    });
}

std::string lastCopyNote(int64_t files) {
    if (files <= 0)
        return {};
    return files == 1 ? "Every copy of 1 file is ticked: no copy of it will be left."
                      : "Every copy of " + decimal(files) + " files is ticked: no copy of them will be left.";
}

// Gives a question only when the acted categories include applications and at least one app would
// go through a package manager; otherwise no value. Leftovers are counted if their category is
// also acted on, since one uninstall question names both.
std::optional<std::string> packageManagerQuestion(const SessionSnapshot& snapshot,
                                                  std::span<const FindingCategory> acted,
                                                  CleanupRun::Policy policy, const KeptByIgnoreList* kept,
                                                  bool trashRefused) {
    auto isActed = [&](FindingCategory category) {
        return std::find(acted.begin(), acted.end(), category) != acted.end();
    };
    if (!isActed(FindingCategory::app))
        return std::nullopt;
    Ticked apps, leftovers;
    SharedFiles leaving;
    for (const auto& finding : snapshot.findings) {
        if (!finding.selected || finding.locked || (kept != nullptr && kept->keeps(finding)))
            continue;
        if (finding.category == FindingCategory::app) {
            ++apps.count;
            apps.bytes += finding.bytes;
            if (isUninstalledByManager(finding))
                ++apps.uninstalledCount;
            if (ApplicationsScanner::isLauncherOnly(finding))
                ++apps.launcherOnlyCount;
            leaving.add(finding);
        } else if (finding.category == FindingCategory::leftover && isActed(FindingCategory::leftover)) {
            ++leftovers.count;
            leftovers.bytes += finding.bytes;
        }
    }
    // Asked for after the loop, because whether a shared file goes depends on all the apps that
    // leave together.
    apps.sharedFilesCount = leaving.staying();
    apps.bytes += leaving.goingBytes();
    if (apps.uninstalledCount == 0)
        return std::nullopt;
    return confirmQuestion({FindingCategory::app, apps, policy, leftovers, trashRefused}).text;
}

// Chooses the wording by category and reports along with it whether anything is deleted for good.
// Categories named in the switch return from it; the rest share the move-or-delete wording at the
// end, which reads the policy, while the uninstall wording reads trashRefused instead.
Question confirmQuestion(const ConfirmFacts& facts) {
    const auto& t = facts.ticked;
    const auto n = decimal(t.count);
    switch (facts.category) {
    case FindingCategory::trash:
        return {"Delete " + itemsWithBytes(t.count, t.bytes) + " permanently?", true};
    case FindingCategory::maintenanceTask:
        return {"Run " + n + " task" + (t.count == 1 ? "" : "s") + " now?", false};
    case FindingCategory::loginItem:
        return {"Stop " + n + " items from launching at login?", false};
    case FindingCategory::backgroundItem:
        // The helper deletes their files, which no Trash can give back: said before it happens.
        return {t.count == 1
                    ? "Stop 1 background item for every user of this computer? Its unit or autostart "
                      "file is deleted for good."
                    : "Stop " + n +
                          " background items for every user of this computer? Their unit and "
                          "autostart files are deleted for good.",
                true};
    case FindingCategory::app:
    case FindingCategory::leftover: {
        // One uninstall removes both kinds: the question names everything it will take.
        const bool appsFirst = facts.category == FindingCategory::app;
        // The pane that asks supplies facts.ticked and the other kind comes in otherUninstall;
        // sorting them into apps and leftovers here gives both panes the same wording for the same
        // ticks.
        const Ticked& apps = appsFirst ? t : facts.otherUninstall;
        const Ticked& leftovers = appsFirst ? facts.otherUninstall : t;
        // Where the Trash has no room, what would go there is deleted for good instead.
        auto goes = [&](const std::string& what, const std::string& comma = "") {
            // The comma closes the inserted clause in the move wording: "Move 3 apps and their
            // files, and 2 leftover items (S), to the Trash?" The delete wording leaves it out.
            return facts.trashRefused ? "Delete " + what + " permanently?"
                                      : "Move " + what + comma + " to the Trash?";
        };
        if (apps.count == 0 && !appsFirst)
            return {goes(decimal(leftovers.count) + " leftover items (" + plainBytes(leftovers.bytes) + ")"),
                    facts.trashRefused};
        // What a package manager removes cannot come back from the Trash: said before it happens.
        const int64_t trashedApps = apps.count - apps.uninstalledCount;
        // Of 5 apps with 2 from a package manager, trashedApps is 3: the 2 are named here and the
        // 3 in the sentence below, so no app is counted twice.
        const std::string uninstalled =
            apps.uninstalledCount > 0
                ? "Uninstall " + decimal(apps.uninstalledCount) +
                      " apps through the package manager? They can't be restored from the Trash."
                : std::string();
        // Stays empty when package-managed apps are all there is. When nothing at all is counted
        // it falls to "0 apps and their files", so the question is not blank.
        std::string moved;
        if (trashedApps == 0 && leftovers.count > 0)
            moved = goes(decimal(leftovers.count) + " leftover items (" + plainBytes(leftovers.bytes) + ")");
        else if (trashedApps > 0 && leftovers.count == 0)
            moved = goes(decimal(trashedApps) + " apps and their files");
        else if (trashedApps > 0)
            moved = goes(decimal(trashedApps) + " apps and their files, and " + decimal(leftovers.count) +
                             " leftover items (" + plainBytes(leftovers.bytes) + ")",
                         ",");
        else if (uninstalled.empty())
            moved = goes("0 apps and their files");
        // An entry no package owns is its launcher: the program it starts is not touched.
        if (const auto note = launcherNote(apps.launcherOnlyCount, trashedApps); !note.empty())
            moved += " " + note;
        std::string question = moved.empty()         ? uninstalled
                               : uninstalled.empty() ? moved
                                                     : moved + " " + uninstalled;
        // What another application uses stays, whichever way the application goes.
        if (const auto note = sharedNote(apps.sharedFilesCount, apps.count); !note.empty())
            question += " " + note;
        // A package manager's removal counts as for good by itself; a refused Trash does so only
        // when there was something to move.
        return {question, apps.uninstalledCount > 0 || (facts.trashRefused && !moved.empty())};
    }
    default:
        break;
    }
    Question question{"Move " + itemsWithBytes(t.count, t.bytes) + " to the Trash?", false};
    // For 5 items of which the helper takes 2, the trash policy gives one question with both
    // parts, "Move 3 items (S) to the Trash and delete 2 items (S) permanently?", and reports it
    // as a deletion because of the 2. If the helper takes all 5, nothing goes to the Trash and the
    // plain delete wording is used.
    if (isRemovedAsFiles(facts.category)) {
        // Deleted outright: everything under the delete policy, and what the helper removes.
        if (facts.policy == CleanupRun::Policy::delete_ || t.helperCount == t.count)
            question = {"Delete " + itemsWithBytes(t.count, t.bytes) + " permanently?", true};
        else if (t.helperCount > 0)
            question = {"Move " + itemsWithBytes(t.count - t.helperCount, t.bytes - t.helperBytes) +
                            " to the Trash and delete " + itemsWithBytes(t.helperCount, t.helperBytes) +
                            " permanently?",
                        true};
    }
    // Ticking every copy of a file takes the file itself, not a spare copy of it: said before it goes.
    if (const auto note = lastCopyNote(t.lastCopiesCount); !note.empty())
        question.text += " " + note;
    return question;
}

std::string emptyText(const QString& search) {
    if (search.isEmpty())
        return "Nothing here.";
    return "No matches for \u201c" + search.toStdString() + "\u201d.";
}

std::vector<PaneRow> groupRows(const SessionSnapshot& snapshot, const Query& query) {
    std::unordered_set<std::string_view> ticked;
    for (const auto& finding : snapshot.findings)
        if (finding.selected && finding.groupId && finding.category == query.category)
            ticked.insert(*finding.groupId);
    const FindingGroup* current = currentGroup(snapshot, query);
    std::vector<PaneRow> rows;
    for (const auto& group : snapshot.groups) {
        if (group.category != query.category)
            continue;
        rows.push_back({group.id, group.name,
                        group.totalBytes > 0 ? plainBytes(group.totalBytes) : decimal(group.itemCount),
                        current && current->id == group.id, ticked.contains(group.id)});
    }
    return rows;
}

std::vector<PaneRow> bucketRows(const SessionSnapshot& snapshot, const Query& query, Date now) {
    struct Sum {
        int64_t bytes = 0;
        bool ticked = false;
    };
    // Bytes and ticks are summed by bucket name in one walk; the presence of a key also says that
    // the bucket has findings, which replaces a second walk through bucketNames.
    std::map<std::string_view, Sum> sums;
    for (const auto& finding : snapshot.findings) {
        if (finding.category != FindingCategory::largeOld)
            continue;
        auto& sum = sums[FindingFilter::bucketOf(finding, query.grouping, now)];
        sum.bytes += finding.bytes;
        sum.ticked = sum.ticked || finding.selected;
    }
    std::vector<std::string_view> names;
    for (auto name : FindingFilter::bucketOrder(query.grouping))
        if (sums.contains(name))
            names.push_back(name);
    // The same rule as itemFilter uses, on the same names in the same order, so the highlighted
    // bucket is the one listed.
    auto current = currentBucket(names, query.groupId);
    std::vector<PaneRow> rows;
    for (auto name : names)
        rows.push_back({std::string(name), std::string(name), plainBytes(sums[name].bytes), name == current,
                        sums[name].ticked});
    return rows;
}

std::vector<PaneRow> filterRows(const SessionSnapshot& snapshot, const Query& query, Date now) {
    std::vector<PaneRow> rows;
    for (auto& name : FindingFilter::appFilterNames(snapshot)) {
        int64_t count = 0;
        for (const auto& finding : snapshot.findings)
            if (FindingFilter::matchesApp(finding, name, now))
                ++count;
        const bool chosen = name == query.appFilter;
        rows.push_back({name, name, decimal(count), chosen, false});
    }
    return rows;
}

// The category's own banner stands unless the policy, the helper or a missing definitions feed
// calls for other text; forGood then replaces lead and body and turns the style to a warning. A
// category without a lead has no banner at all.
std::optional<Banner> categoryBanner(const ModuleSpec::CategorySpec& row, CleanupRun::Policy policy,
                                     int64_t items, int64_t systemItems, bool definitionsFeed) {
    if (row.bannerLead.empty())
        return std::nullopt;
    Banner banner{row.warning ? "warning" : "info", std::string(row.bannerLead), std::string(row.bannerBody)};
    const bool deleting = policy == CleanupRun::Policy::delete_;
    constexpr std::string_view trashOff = " Moving to the Trash is turned off in Settings \u25B8 General.";
    // The parameters are taken by value because callers pass banner.lead itself: a copy is made
    // before banner is overwritten.
    auto forGood = [&banner](std::string lead, std::string body) {
        banner = {"warning", std::move(lead), std::move(body)};
    };
    switch (row.category) {
    case FindingCategory::systemJunk: {
        constexpr std::string_view rebuilt =
            "Cache folders are kept and emptied; apps rebuild what they need.";
        constexpr std::string_view helper =
            " System caches and logs are emptied by the privileged helper, which deletes them for good.";
        // The order of the tests matters. With 4 items, all 4 for the helper, the first wording is
        // used under either policy; with 1 of 4, the delete policy adds the helper's sentence and
        // the trash policy gives the split wording. With none for the helper under the trash
        // policy, the category's own banner stays.
        if (items > 0 && systemItems == items)
            forGood("These files are deleted for good", std::string(rebuilt) + std::string(helper));
        else if (deleting)
            forGood("These files are deleted for good", std::string(rebuilt) +
                                                            (systemItems > 0 ? std::string(helper) : "") +
                                                            std::string(trashOff));
        else if (systemItems > 0)
            forGood("Your files go to the Trash; system files are deleted for good",
                    std::string(rebuilt) + std::string(helper) +
                        " Empty the Trash afterwards to reclaim the rest of the space.");
        break;
    }
    case FindingCategory::mailAttachments:
        if (deleting)
            forGood(banner.lead, "Thunderbird and Evolution keep a copy of every attachment you open. The "
                                 "originals stay in your mailbox; these copies are deleted for good." +
                                     std::string(trashOff));
        break;
    case FindingCategory::largeOld:
        if (deleting)
            forGood("Files are deleted for good", banner.body + std::string(trashOff));
        break;
    case FindingCategory::duplicate:
        if (deleting)
            forGood(banner.lead, "Smart selection keeps the newest copy of each group. Removed copies are "
                                 "deleted for good." +
                                     std::string(trashOff));
        break;
    case FindingCategory::download:
        if (deleting)
            forGood(banner.lead, "Installers and archives you already used are the usual suspects. They are "
                                 "deleted for good." +
                                     std::string(trashOff));
        break;
    case FindingCategory::malware:
        // The feed's signatures are only there when the build names a feed.
        if (!definitionsFeed)
            banner.body = std::string(testSignatureOnlyBody);
        break;
    default:
        break;
    }
    return banner;
}

// Gives the manager's state for one query. Without a snapshot it still fills the category rows,
// the bar text and the question from zero sums, but leaves the second pane and the rows empty. A
// null kept means that no ignore list is applied.
Digest digest(const SessionSnapshot* snapshot, std::span<const ModuleSpec::CategorySpec> categories,
              const Query& query, CleanupRun::Policy policy, Date now, std::stop_token stop, Head head,
              bool definitionsFeed, const KeptByIgnoreList* kept) {
    Digest out;
    // One walk for every category's sums and ticks.
    struct Sums {
        int64_t count = 0;
        int64_t bytes = 0;
        int64_t systemCount = 0;
        Ticked ticked;
        // What the question counts: the ticked items the ignore list does not keep. A folder that
        // only holds a kept path counts whole; the run empties it around that path, and what the
        // path holds is not known without walking it.
        Ticked asked;
    };
    std::map<FindingCategory, Sums> sums;
    // Two tallies, because a file shared by two ticked apps goes when both leave, but stays if the
    // ignore list keeps one of them.
    SharedFiles leaving, askedLeaving;
    auto add = [](Ticked& ticked, SharedFiles& goingWith, const Finding& finding) {
        ++ticked.count;
        ticked.bytes += finding.bytes;
        if (finding.needsHelper) {
            ++ticked.helperCount;
            ticked.helperBytes += finding.bytes;
        }
        if (finding.category == FindingCategory::app && isUninstalledByManager(finding))
            ++ticked.uninstalledCount;
        if (finding.category == FindingCategory::app && ApplicationsScanner::isLauncherOnly(finding))
            ++ticked.launcherOnlyCount;
        if (finding.category == FindingCategory::app)
            goingWith.add(finding);
    };
    if (snapshot)
        for (const auto& finding : snapshot->findings) {
            auto& sum = sums[finding.category];
            ++sum.count;
            sum.bytes += finding.bytes;
            if (finding.needsHelper)
                ++sum.systemCount;
            if (!finding.selected)
                continue;
            add(sum.ticked, leaving, finding);
            if (kept == nullptr || !kept->keeps(finding))
                add(sum.asked, askedLeaving, finding);
        }
    // What ticked applications share goes with the last of them, once; what another uses stays.
    if (auto apps = sums.find(FindingCategory::app); apps != sums.end()) {
        apps->second.ticked.sharedFilesCount = leaving.staying();
        apps->second.ticked.bytes += leaving.goingBytes();
        apps->second.asked.sharedFilesCount = askedLeaving.staying();
        apps->second.asked.bytes += askedLeaving.goingBytes();
    }

    for (const auto& spec : categories) {
        CategoryRowFacts row;
        row.category = spec.category;
        row.label = std::string(title(spec.category));
        row.live = spec.live;
        // The lookup adds a zero entry for a category without findings, so its row can show 0;
        // references into a std::map stay valid when other entries are added.
        const Sums& sum = sums[spec.category];
        if (!spec.live)
            row.count = "soon";
        else if (snapshot && sum.bytes > 0)
            row.count = plainBytes(sum.bytes);
        else
            row.count = decimal(sum.count);
        row.selected = spec.category == query.category;
        if (row.selected)
            out.banner = categoryBanner(spec, policy, sum.count, sum.systemCount, definitionsFeed);
        row.hasSelection = snapshot && sum.ticked.count > 0;
        out.categories.push_back(std::move(row));
    }

    // The bar counts all ticks, the question only those that the ignore list lets go: with 5
    // ticked and 1 kept, the bar says 5 items and the question 4.
    out.ticked = sums[query.category].ticked;
    out.summary = summaryText(out.ticked.count, out.ticked.bytes);
    ConfirmFacts facts{query.category, sums[query.category].asked, policy, {}};
    // fullyTickedSets may look at the disk, so it runs for the duplicate category alone.
    if (snapshot && query.category == FindingCategory::duplicate)
        facts.ticked.lastCopiesCount = fullyTickedSets(*snapshot, kept);
    if (query.category == FindingCategory::app)
        facts.otherUninstall = sums[FindingCategory::leftover].asked;
    else if (query.category == FindingCategory::leftover)
        facts.otherUninstall = sums[FindingCategory::app].asked;
    auto question = confirmQuestion(facts);
    out.confirm = std::move(question.text);
    out.confirmDeletes = question.deletesForGood;
    // Applications and leftovers go to the Trash under either policy.
    const bool uninstalls = query.category == FindingCategory::app || query.category == FindingCategory::leftover;
    // Prepares a second question for when the Trash cannot take the items. It stays empty for the
    // trash category, for categories not removed as files, and for other files under the delete
    // policy, whose first question already says that they are deleted.
    if (uninstalls || (policy == CleanupRun::Policy::trash && query.category != FindingCategory::trash &&
                       isRemovedAsFiles(query.category))) {
        // Both fields are set because the uninstall wording reads trashRefused and the file
        // wording reads the policy. facts is changed in place, so the ordinary question has to be
        // built before this.
        facts.policy = CleanupRun::Policy::delete_;
        facts.trashRefused = true;
        out.confirmDeleting = confirmQuestion(facts).text;
    }

    if (!snapshot)
        return out;
    if (query.category == FindingCategory::app)
        out.secondPane = filterRows(*snapshot, query, now);
    else if (isBucketGrouping(query))
        out.secondPane = bucketRows(*snapshot, query, now);
    else
        out.secondPane = groupRows(*snapshot, query);
    // The stop request and the earlier rows are handed on here and nowhere else: the sums above
    // run to their end.
    out.rows = visibleRows(*snapshot, query, now, stop, head);
    return out;
}

std::vector<std::string_view> selectEntries(FindingCategory category) {
    if (isClutter(category))
        return {"Select All", "Deselect All", "", "Smartly", "Oldest", "Newest", "Smallest", "Largest"};
    return {"Select All", "Deselect All", "", "Smart Selection"};
}

std::vector<SortKey> offeredSortKeys(FindingCategory category) {
    std::vector<SortKey> keys;
    // The result keeps the order of allSortKeys; the last-opened key is offered for applications
    // alone.
    for (auto key : allSortKeys)
        if (key != SortKey::lastOpened || category == FindingCategory::app)
            keys.push_back(key);
    return keys;
}

// Names the direction that choosing the entry switches to, not the current one: an ascending list
// offers "Descending".
std::string_view directionEntry(bool ascending) {
    return ascending ? "Descending" : "Ascending";
}

} // namespace kestrova::app::manager
