/*
 * Checks the rules that turn a session snapshot and the user's choices into what the finding
 * manager shows: buckets, filters, visible rows, row texts, the question before a run and the
 * banner. The rules are free functions that get their inputs as arguments, the time included, so a
 * test is often a table of inputs and expected texts run through one loop. The smaller rules are
 * tested by themselves, while digest() joins them, and its tests check that category, policy and
 * ticks reach the right texts. Rows are positions in the snapshot's findings throughout.
 */
#include "screens/manager/ManagerRules.h"

#include "app/SnapshotBuilder.h"
#include "database/AppDatabase.h"
#include "state/KeptByIgnoreList.h"
#include "models/IgnoreRule.h"
#include "support/TempDir.h"
#include "models/SnapshotKeys.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::app::manager {
namespace {

using test::SnapshotBuilder;
using namespace std::chrono_literals;

// Passed to the rules in place of the real clock, so that "opened 2 hr. ago" and the unused
// cut-off come out the same on any day. The optional is read without a check, so the text has to
// stay one that Clock::date can parse.
const Date now = *Clock::date("2026-06-01T12:00:00Z");

// A stored time that lies the given span before `now`: ago(3600s) stands for 11:00 UTC on the same
// day. It goes through Clock::string, so metadata built from it has a form the rules can read
// back.
std::string ago(std::chrono::seconds seconds) {
    return Clock::string(now - seconds);
}

// The display names of `rows`, in order.
std::string namesOf(const SessionSnapshot& snapshot, const std::vector<uint32_t>& rows) {
    std::string out;
    for (auto row : rows)
        out += (out.empty() ? "" : " ") + snapshot.findings[row].displayName;
    return out;
}

// Makes a lone finding for the rules that look at one finding and need no snapshot. The id and
// path are fillers; a test that depends on the path, the kind or a flag sets it afterwards.
Finding withMeta(std::string metadata, FindingCategory category = FindingCategory::app) {
    Finding f;
    f.id = "f";
    f.category = category;
    f.path = "/home/user/x";
    f.metadata = std::move(metadata);
    return f;
}

TEST(ManagerBuckets, ListsOnlyFilledBucketsInDisplayOrder) {
    SnapshotBuilder b;
    b.finding("small", 60'000'000, false, FindingCategory::largeOld)
        .finding("huge", 2'000'000'000, true, FindingCategory::largeOld)
        .finding("junk", 300'000'000); // another category never makes a bucket
    auto snapshot = b.build();
    // 60 MB lies in 50–100 MB and 2 GB lies above 1 GB. The 300 MB junk finding would fill 100–500
    // MB if the category were not looked at. The largest bucket comes first, although "small" was
    // added first.
    auto names = bucketNames(*snapshot, LargeOldGrouping::size, now);
    EXPECT_EQ(names, (std::vector<std::string_view>{"Over 1 GB", "50\u2013100 MB"}));
    EXPECT_TRUE(bucketNames(SessionSnapshot{}, LargeOldGrouping::accessed, now).empty());

    Query query;
    query.category = FindingCategory::largeOld;
    query.grouping = LargeOldGrouping::size;
    // The query names no bucket, so the first one is current. In a PaneRow the first flag says
    // current and the second says that something inside is ticked: the first row has both, because
    // it leads the list and "huge" is ticked, and the second has neither.
    auto rows = bucketRows(*snapshot, query, now);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (PaneRow{"Over 1 GB", "Over 1 GB", "2 GB", true, true}));
    EXPECT_EQ(rows[1], (PaneRow{"50\u2013100 MB", "50\u2013100 MB", "60 MB", false, false}));
    // A chosen bucket that no longer exists falls back to the first one without being forgotten.
    query.groupId = "100\u2013500 MB";
    EXPECT_EQ(namesOf(*snapshot, visibleRows(*snapshot, query, now)), "huge");
    // A bucket that still exists is obeyed, which shows that the answer before came from the
    // fallback and not from a choice that is ignored.
    query.groupId = "50\u2013100 MB";
    EXPECT_EQ(namesOf(*snapshot, visibleRows(*snapshot, query, now)), "small");
}

// Four applications cover the filters: a and b differ in the case of the vendor, b is ticked and
// was opened an hour ago, c was opened exactly at the cut-off and has an empty vendor, and d was
// never opened but is locked.
TEST(ManagerFilters, NamesCountsAndMatches) {
    SnapshotBuilder b;
    b.finding("a", 3, false, FindingCategory::app).finding("b", 2, true, FindingCategory::app);
    b.finding("c", 1, false, FindingCategory::app).finding("d", 1, false, FindingCategory::app);
    b.snapshot.findings[0].metadata = R"({"vendor":"acme","store":"direct"})";
    b.snapshot.findings[1].metadata =
        R"({"vendor":"Acme","store":"appstore","last_opened_at":")" + ago(3600s) + R"("})";
    b.snapshot.findings[2].metadata =
        R"({"vendor":"","last_opened_at":")" + ago(FindingFilter::unusedAfter) + R"("})";
    b.snapshot.findings[3].metadata = R"({"vendor":"Acme"})";
    b.snapshot.findings[3].locked = true;
    auto snapshot = b.build();

    // Three fixed filters come first, then the sorted vendors, then the sorted stores. Vendors
    // that differ in case stay apart, and capitals sort before small letters. The empty vendor of
    // c and the missing stores of c and d make no filter.
    EXPECT_EQ(FindingFilter::appFilterNames(*snapshot),
              (std::vector<std::string>{"All Applications", "Unused", "Selected", "Vendor: Acme",
                                        "Vendor: acme", "Store: appstore", "Store: direct"}));
    Query query;
    query.category = FindingCategory::app;
    std::vector<std::pair<std::string, std::string>> counts;
    // "Unused" counts 1 because a alone qualifies: b was opened an hour ago, c sits on the cut-off
    // and d is locked. "Vendor: Acme" counts 2, from b and d, so a lock keeps a finding out of
    // "Unused" but not out of its vendor.
    for (const auto& row : filterRows(*snapshot, query, now))
        counts.emplace_back(row.label, row.count);
    EXPECT_EQ(counts,
              (std::vector<std::pair<std::string, std::string>>{{"All Applications", "4"},
                                                                {"Unused", "1"}, // never opened, not locked
                                                                {"Selected", "1"},
                                                                {"Vendor: Acme", "2"},
                                                                {"Vendor: acme", "1"},
                                                                {"Store: appstore", "1"},
                                                                {"Store: direct", "1"}}));
    EXPECT_EQ(filterRows(SessionSnapshot{}, query, now).size(), 3u);
    // An unknown filter lists everything; a vanished vendor lists nothing.
    EXPECT_TRUE(FindingFilter::matchesApp(snapshot->findings[0], "whatever", now));
    // "Vendor: " at the front gives this name a known form, so the rest is compared with the
    // finding's vendor, "acme", and fails. The name above has no known form and lets everything
    // through.
    EXPECT_FALSE(FindingFilter::matchesApp(snapshot->findings[0], "Vendor: Gone", now));
    // Opened exactly at the cut-off is not unused; a time that does not parse is.
    EXPECT_FALSE(FindingFilter::matchesApp(snapshot->findings[2], "Unused", now));
    EXPECT_TRUE(FindingFilter::matchesApp(withMeta(R"({"last_opened_at":"later"})"), "Unused", now));
}

TEST(ManagerVisible, BaseSearchAndStableSort) {
    SnapshotBuilder b;
    b.group("g1", FindingCategory::systemJunk).group("g2", FindingCategory::systemJunk);
    b.finding("A", 1'000, false, FindingCategory::systemJunk, "g1")
        .finding("b", 3'000, false, FindingCategory::systemJunk, "g1")
        .finding("C", 1'000, false, FindingCategory::systemJunk, "g1")
        .finding("d", 2'000, false, FindingCategory::systemJunk, "g2");
    // A is dated 2026 and b 2025, while C has no date. Ascending gives C b A, since a missing date
    // sorts below a real one, and descending turns that round to A b C.
    b.snapshot.findings[0].mtime = "2026-01-02T00:00:00Z";
    b.snapshot.findings[1].mtime = "2025-01-02T00:00:00Z";
    b.snapshot.findings[2].path = "/data/Folder/C";
    auto snapshot = b.build();

    struct Case {
        const char* what;
        std::optional<std::string> group;
        QString search;
        SortKey key;
        bool ascending;
        std::string expected;
    };
    // With no group, or one that doesn't exist, the first group g1 is listed, so d shows up for
    // "g2" alone. Ascending order is stable: A and C, 1'000 bytes each, stay in snapshot order
    // before b, "A C b". Descending is that list turned round, "b C A"; a stable sort with the
    // comparison swapped would give "b A C" instead.
    for (const auto& c : std::vector<Case>{
             {"size, largest first; equal sizes reversed", std::nullopt, "", SortKey::size, false, "b C A"},
             {"size ascending keeps equal sizes in order", std::nullopt, "", SortKey::size, true, "A C b"},
             {"name ignores case", std::nullopt, "", SortKey::name, true, "A b C"},
             {"date ascending: no date first", std::nullopt, "", SortKey::date, true, "C b A"},
             {"date descending: no date last", std::nullopt, "", SortKey::date, false, "A b C"},
             {"search in the folder part of the path", std::nullopt, "folder", SortKey::size, false, "C"},
             {"search ignores case in names", std::nullopt, "c", SortKey::size, false, "C"},
             {"a search of spaces is not trimmed", std::nullopt, " ", SortKey::size, false, ""},
             {"the chosen group", "g2", "", SortKey::size, false, "d"},
             {"an unknown group falls back to the first", "gone", "", SortKey::size, true, "A C b"},
         }) {
        Query query;
        query.groupId = c.group;
        query.search = c.search;
        query.sortKey = c.key;
        query.ascending = c.ascending;
        EXPECT_EQ(namesOf(*snapshot, visibleRows(*snapshot, query, now)), c.expected) << c.what;
    }
    Query otherCategory;
    otherCategory.category = FindingCategory::privacy; // no groups: nothing listed
    EXPECT_TRUE(visibleRows(*snapshot, otherCategory, now).empty());
}

// A digest that starts from the list on screen lists what a fresh one lists: the shown rows are
// filtered only when the new choices narrow the shown ones, never when the group, the category or
// the order changed, or the search went back.
TEST(ManagerVisible, StartingFromTheShownListChangesNothingListed) {
    SnapshotBuilder b;
    b.group("g1", FindingCategory::systemJunk).group("g2", FindingCategory::systemJunk);
    b.finding("cache-a", 1'000, false, FindingCategory::systemJunk, "g1")
        .finding("Cache-b", 3'000, false, FindingCategory::systemJunk, "g1")
        .finding("log", 2'000, false, FindingCategory::systemJunk, "g1")
        .finding("cache-c", 2'000, false, FindingCategory::systemJunk, "g2")
        .finding("cache-d", 500, false, FindingCategory::privacy);
    auto snapshot = b.build();
    auto keys = SnapshotKeys::of(snapshot);
    auto query = [](std::optional<std::string> group, QString search, SortKey key = SortKey::size,
                    FindingCategory category = FindingCategory::systemJunk) {
        Query q;
        q.category = category;
        q.groupId = std::move(group);
        q.search = std::move(search);
        q.sortKey = key;
        return q;
    };
    struct Case {
        const char* what;
        Query shown;
        Query next;
    };
    // Typing on can only narrow: a text that holds "ca" also holds "c", so the shown rows include
    // every row still wanted. The other pairs break that. From g1 to g2 the shown rows lack
    // cache-c altogether, a new sort key needs another order, and going from "cache-" back to
    // "cache" may bring in rows that the longer text had left out.
    for (const auto& c : std::vector<Case>{
             {"typing on", query("g1", "c"), query("g1", "ca")},
             {"typing on, name order", query("g1", "", SortKey::name), query("g1", "CACHE", SortKey::name)},
             {"another group", query("g1", "c"), query("g2", "ca")},
             {"the first group, then the second", query(std::nullopt, "cache"), query("g2", "cache")},
             {"another category", query("g1", "c"),
              query(std::nullopt, "cache", SortKey::size, FindingCategory::privacy)},
             {"another order", query("g1", "c"), query("g1", "ca", SortKey::name)},
             {"a deleted character", query("g1", "cache-"), query("g1", "cache")},
         }) {
        const auto shownRows = visibleRows(*snapshot, c.shown, now);
        // Head gets plain pointers to the keys, the old query and its rows, so all three must
        // outlive the call that uses it. The keys and the rows belong to the same snapshot; a
        // position taken from another one would mean another finding.
        const Head head{keys.get(), &c.shown, &shownRows};
        EXPECT_EQ(namesOf(*snapshot, visibleRows(*snapshot, c.next, now, {}, head)),
                  namesOf(*snapshot, visibleRows(*snapshot, c.next, now)))
            << c.what;
    }
}

TEST(ManagerRow, SymbolsSubtitlesAndFlags) {
    const std::string home = "/home/user";
    struct Case {
        const char* what;
        FindingCategory category;
        std::optional<std::string> kind;
        std::string path;
        std::string metadata;
        std::string_view symbol;
        std::string subtitle;
    };
    const std::string opened = ago(7200s);
    // The subtitle is built from parts joined by a middle dot, and an empty or missing part leaves
    // no dot behind: version 2.1 with an empty vendor gives "v2.1 · never opened". Some parts
    // stand in for others: a task shows its reason, else its description, else nothing, and a
    // broken startup item without a program shows its path. The order is fixed, so a unit that is
    // both broken and disabled says "Broken" first, then "Disabled", then its program.
    for (
        const auto& c : std::vector<Case>{
            {"junk folder", FindingCategory::systemJunk, "folder", "/home/user/a/home/user", "{}",
             "folder.fill", "~/a~"},
            {"junk file", FindingCategory::systemJunk, std::nullopt, "/var/log/x", "{}", "doc.fill",
             "/var/log/x"},
            {"task reason",
             FindingCategory::maintenanceTask,
             {},
             "task://dns",
             R"({"reason":"Stale","description":"Flush"})",
             "wrench.adjustable",
             "Stale"},
            {"task empty reason",
             FindingCategory::maintenanceTask,
             {},
             "task://dns",
             R"({"reason":"","description":"Flush"})",
             "wrench.adjustable",
             "Flush"},
            {"task bare", FindingCategory::maintenanceTask, {}, "task://dns", "{}", "wrench.adjustable", ""},
            {"broken login item without program",
             FindingCategory::loginItem,
             {},
             "/home/user/.config/autostart/a",
             R"({"broken":true})",
             "power",
             "Broken \u00b7 ~/.config/autostart/a"},
            {"background item program",
             FindingCategory::backgroundItem,
             {},
             "/etc/x",
             R"({"program":"/usr/bin/x"})",
             "power",
             "/usr/bin/x"},
            // A startup item that is turned off says so before its program, as a broken one does.
            {"disabled autostart entry",
             FindingCategory::loginItem,
             {},
             "/home/user/.config/autostart/a.desktop",
             R"({"program":"/usr/bin/a","disabled":true,"broken":false})",
             "power",
             "Disabled \u00b7 /usr/bin/a"},
            {"broken and disabled unit",
             FindingCategory::backgroundItem,
             {},
             "/etc/systemd/system/b.service",
             R"({"program":"/opt/gone/b","disabled":true,"broken":true})",
             "power",
             "Broken \u00b7 Disabled \u00b7 /opt/gone/b"},
            // A threat's row leads with what matched or why it looks suspicious.
            {"malware with its signature", FindingCategory::malware, "app", "/home/user/Downloads/tool.app",
             R"({"hash":"ab","signature":"Linux.Backdoor.X","threat_type":"malware"})", "doc.fill",
             "Linux.Backdoor.X \u00b7 ~/Downloads/tool.app"},
            {"suspicious startup item with its reason", FindingCategory::malware, "plist",
             "/home/user/.config/autostart/x.desktop",
             R"j({"launch_item":true,"reason":"Starts a program from a temporary folder (/tmp/.x/run)","threat_type":"suspicious"})j",
             "doc.fill",
             "Starts a program from a temporary folder (/tmp/.x/run) \u00b7 ~/.config/autostart/x.desktop"},
            {"threat without a stored reason", FindingCategory::malware, "file", "/m", R"({"reason":""})",
             "doc.fill", "/m"},
            {"app, empty vendor, never opened",
             FindingCategory::app,
             {},
             "/a",
             R"({"version":"2.1","vendor":""})",
             "app.fill",
             "v2.1 \u00b7 never opened"},
            {"app opened",
             FindingCategory::app,
             {},
             "/a",
             R"({"vendor":"Acme","last_opened_at":")" + opened + "\"}",
             "app.fill",
             "Acme \u00b7 opened 2 hr. ago"},
            {"bare app", FindingCategory::app, {}, "/a", "{}", "app.fill", "never opened"},
            {"leftover",
             FindingCategory::leftover,
             {},
             "/home/user/.cache/a",
             "{}",
             "doc.badge.gearshape",
             "~/.cache/a"},
            {"duplicate", FindingCategory::duplicate, {}, "/d", "{}", "doc.on.doc.fill", "/d"},
            {"download", FindingCategory::download, {}, "/d", "{}", "arrow.down.circle.fill", "/d"},
            // An item in the Trash: when it was trashed, not the name the Trash gave it.
            {"trashed with a record",
             FindingCategory::trash,
             {},
             "/home/user/.local/share/Trash/files/report.2",
             R"({"trash_record":true,"original_path":"/home/user/report","deleted_at":"2026-12-14T10:03:00"})",
             "doc.fill",
             "Deleted 2026-12-14 10:03"},
            {"trashed without a record",
             FindingCategory::trash,
             {},
             "/home/user/.local/share/Trash/files/sub5.2",
             R"({"trash_record":false})",
             "doc.fill",
             "No Trash record \u00b7 ~/.local/share/Trash/files/sub5.2"},
        }) {
        Finding f = withMeta(c.metadata, c.category);
        f.kind = c.kind;
        f.path = c.path;
        EXPECT_EQ(rowSymbol(f), c.symbol) << c.what;
        EXPECT_EQ(rowSubtitle(f, home, now), c.subtitle) << c.what;
    }
    // A subtitle that leads with a sentence is cut at its end, so the reason's folder shows; a path
    // is cut in its middle.
    struct Cut {
        const char* what;
        FindingCategory category;
        std::string path;
        std::string metadata;
        bool isPath;
    };
    // The reason ends in a bracket followed by a quote, the very pair that would close a plain raw
    // string, hence the delimiter j. The two literals are joined by the compiler into one JSON
    // text.
    const std::string reason = R"j({"reason":"Starts a program from a temporary folder (/tmp/.x/run)",)j"
                               R"j("threat_type":"suspicious"})j";
    // The answer depends on what the subtitle leads with, not on the category alone: a threat with
    // a signature or a reason starts with words, while a threat whose reason is empty shows
    // nothing but its path. The program of a startup item counts as a path too.
    for (const auto& c : std::vector<Cut>{
             {"suspicious", FindingCategory::malware, "/home/user/.config/autostart/x.desktop", reason,
              false},
             {"signature", FindingCategory::malware, "/d/t.com",
              R"({"signature":"S","threat_type":"malware"})", false},
             {"task", FindingCategory::maintenanceTask, "task://flush_dns", R"({"description":"d"})", false},
             {"threat without a reason", FindingCategory::malware, "/m", R"({"reason":""})", true},
             {"autostart entry", FindingCategory::loginItem, "/a.desktop", R"({"program":"/usr/bin/a"})",
              true},
             {"cache", FindingCategory::systemJunk, "/home/user/.cache/a", "{}", true},
         }) {
        Finding f = withMeta(c.metadata, c.category);
        f.path = c.path;
        EXPECT_EQ(subtitleIsPath(f), c.isPath) << c.what;
    }

    // The same form of display name is shortened to "~" in a trash row and left whole in a junk
    // row, so the category decides whether the title goes through the home replacement.
    Finding trashed = withMeta("{}", FindingCategory::trash);
    trashed.displayName = "/home/user/Documents/report";
    EXPECT_EQ(rowTitle(trashed, home), "~/Documents/report");
    Finding cache = withMeta("{}", FindingCategory::systemJunk);
    cache.displayName = "/home/user/x";
    EXPECT_EQ(rowTitle(cache, home), "/home/user/x");

    struct Flag {
        bool locked;
        bool keep;
        std::string metadata;
        std::string_view flag;
    };
    // The flags have a rank and a row shows one: locked beats unsupported, and unsupported beats
    // keepSuggested, as the first two rows show by setting both. is_32bit counts when it is stored
    // as the text "true" as well as when it is a JSON true.
    for (const auto& c : std::vector<Flag>{{true, false, R"({"is_32bit":true})", "locked"},
                                           {false, true, R"({"is_32bit":"true"})", "unsupported"},
                                           {false, true, "{}", "keepSuggested"},
                                           {false, false, R"({"is_32bit":false})", "none"}}) {
        Finding f = withMeta(c.metadata);
        f.locked = c.locked;
        f.keepSuggested = c.keep;
        EXPECT_EQ(rowFlag(f), c.flag) << c.metadata;
    }

    // A locked box says why: the reason its scan stored, else the system's protection.
    const std::string helperReason = "Needs the privileged helper. Enable it in Settings \u25b8 General.";
    struct Lock {
        const char* what;
        FindingCategory category;
        bool locked;
        bool needsHelper;
        std::string metadata;
        std::string reason;
    };
    for (const auto& c : std::vector<Lock>{
             {"system cache without the helper", FindingCategory::systemJunk, true, true,
              R"({"reason":"Needs the privileged helper. Enable it in Settings \u25b8 General."})",
              helperReason},
             {"background item without the helper", FindingCategory::backgroundItem, true, true,
              R"({"reason":"Needs the privileged helper. Enable it in Settings \u25b8 General."})",
              helperReason},
             {"locked cache with no reason", FindingCategory::systemJunk, true, false, R"({"reason":""})",
              "Protected by the system"},
             {"locked without metadata", FindingCategory::systemJunk, true, false, "{}",
              "Protected by the system"},
             {"suspicious item: its reason is the threat", FindingCategory::malware, true, true,
              R"({"reason":"Runs from a hidden folder"})", helperReason},
             {"not locked", FindingCategory::systemJunk, false, true,
              R"({"reason":"Needs the privileged helper. Enable it in Settings \u25b8 General."})", ""},
         }) {
        Finding f = withMeta(c.metadata, c.category);
        f.locked = c.locked;
        f.needsHelper = c.needsHelper;
        EXPECT_EQ(rowLockReason(f), c.reason) << c.what;
    }

    Finding task = withMeta("{}", FindingCategory::maintenanceTask);
    // No value at all means that the row has no date to speak of, as for a task; a file whose date
    // is unknown gets a dash. The two must stay apart.
    EXPECT_FALSE(rowDate(task, now));
    Finding file = withMeta("{}", FindingCategory::systemJunk);
    EXPECT_EQ(rowDate(file, now), "\u2014");
    // A size of zero is left blank in a row, while the detail rows and the question write "0
    // bytes" out.
    EXPECT_EQ(rowSize(0), "");
    EXPECT_EQ(rowSize(1'500'000), "1.5 MB");
}

TEST(ManagerRow, DetailRowsLargestFirstOrOnePlaceholder) {
    auto resource = [](std::string id, AppResource::Kind kind, int64_t bytes) {
        AppResource r;
        r.id = id;
        r.kind = kind;
        r.path = "/home/user/.config/" + id;
        r.bytes = bytes;
        return r;
    };
    // The sizes 10, 0, 10 and 99 come out as d, a, c, b. A resource of 0 bytes is listed last, not
    // dropped.
    auto rows = detailRows(
        {resource("a", AppResource::Kind::cache, 10), resource("b", AppResource::Kind::log, 0),
         resource("c", AppResource::Kind::webkit, 10), resource("d", AppResource::Kind::support, 99)},
        "/home/user");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (DetailRow{"d", "Support files", "~/.config/d", "99 bytes"}));
    EXPECT_EQ(rows[1].id + rows[2].id, "ac"); // equal sizes keep the database's order
    EXPECT_EQ(rows[2].kind, "Web data");
    EXPECT_EQ(rows[3], (DetailRow{"b", "Logs", "~/.config/b", "0 bytes"}));
    // The message takes the place of the path and the other three fields are empty, so this row's
    // id names no resource.
    EXPECT_EQ(detailRows({}, "/home/user"),
              (std::vector<DetailRow>{{"", "", "No support files found outside the app", ""}}));
}

TEST(ManagerQuestion, SummaryAndConfirmation) {
    EXPECT_EQ(summaryText(0, 0), "Tick what should go");
    // The bytes are named when there are some, so three ticks without a size read "3 items
    // selected".
    EXPECT_EQ(summaryText(1, 4'000), "1 items \u00b7 4 KB selected");
    EXPECT_EQ(summaryText(3, 0), "3 items selected");

    using P = CleanupRun::Policy;
    using C = FindingCategory;
    // Ticked is filled by position: items, bytes, items the helper deletes, their bytes, apps a
    // package manager removes, launchers, and files that stay because another app uses them. So
    // {3, 3'000, 1, 1'000} is three items of which the helper takes one, and 2 items with 2 KB are
    // left for the Trash.
    struct Case {
        const char* what;
        C category;
        Ticked ticked;
        P policy;
        // What is ticked in the partner category, leftovers for apps and apps for leftovers, since
        // one uninstall takes both.
        Ticked other;
        std::string question;
    };
    // The counts overlap, so they are subtracted and not added. In the row with a launcher among
    // apps, {4, 9, 0, 0, 1, 1} means four apps: one goes to the package manager, so the question
    // moves 3, and one of those three is a launcher. Apps are named before leftovers whichever of
    // the two categories is on screen, and the bytes of apps, 9 in these rows, are not part of the
    // question.
    for (const auto& c : std::vector<Case>{
             {"junk to the Trash, one item stays plural",
              C::systemJunk,
              {1, 4'000},
              P::trash,
              {},
              "Move 1 items (4 KB) to the Trash?"},
             {"the Trash bins are emptied",
              C::trash,
              {2, 2'000},
              P::trash,
              {},
              "Delete 2 items (2 KB) permanently?"},
             {"one task", C::maintenanceTask, {1, 0}, P::trash, {}, "Run 1 task now?"},
             {"two tasks", C::maintenanceTask, {2, 0}, P::trash, {}, "Run 2 tasks now?"},
             {"login items", C::loginItem, {2, 0}, P::trash, {}, "Stop 2 items from launching at login?"},
             {"a background item",
              C::backgroundItem,
              {1, 0},
              P::trash,
              {},
              "Stop 1 background item for every user of this computer? Its unit or autostart file is deleted "
              "for good."},
             {"background items",
              C::backgroundItem,
              {3, 0},
              P::trash,
              {},
              "Stop 3 background items for every user of this computer? Their unit and autostart files are "
              "deleted for good."},
             {"apps alone", C::app, {2, 9}, P::trash, {}, "Move 2 apps and their files to the Trash?"},
             {"leftovers alone",
              C::leftover,
              {3, 3'000},
              P::trash,
              {},
              "Move 3 leftover items (3 KB) to the Trash?"},
             {"privacy keeps the plain question",
              C::privacy,
              {1, 10},
              P::delete_,
              {},
              "Move 1 items (10 bytes) to the Trash?"},
             // What the run does decides the words.
             {"the delete policy deletes",
              C::systemJunk,
              {2, 2'000},
              P::delete_,
              {},
              "Delete 2 items (2 KB) permanently?"},
             {"helper items are deleted",
              C::largeOld,
              {2, 2'000, 2, 2'000},
              P::trash,
              {},
              "Delete 2 items (2 KB) permanently?"},
             {"some helper items",
              C::systemJunk,
              {3, 3'000, 1, 1'000},
              P::trash,
              {},
              "Move 2 items (2 KB) to the Trash and delete 1 items (1 KB) permanently?"},
             // One uninstall removes both kinds: both are counted.
             {"apps with ticked leftovers",
              C::app,
              {2, 9},
              P::trash,
              {3, 3'000},
              "Move 2 apps and their files, and 3 leftover items (3 KB), to the Trash?"},
             {"leftovers with ticked apps",
              C::leftover,
              {3, 3'000},
              P::trash,
              {1, 9},
              "Move 1 apps and their files, and 3 leftover items (3 KB), to the Trash?"},
             // What a package manager removes is no Trash matter, and the question says so.
             {"packaged apps alone",
              C::app,
              {2, 9, 0, 0, 2},
              P::trash,
              {},
              "Uninstall 2 apps through the package manager? They can't be restored from the Trash."},
             {"packaged and trashed apps with leftovers",
              C::app,
              {3, 9, 0, 0, 1},
              P::trash,
              {1, 1'000},
              "Move 2 apps and their files, and 1 leftover items (1 KB), to the Trash? Uninstall 1 apps "
              "through "
              "the package manager? They can't be restored from the Trash."},
             {"leftovers with a packaged app",
              C::leftover,
              {2, 2'000},
              P::trash,
              {1, 9, 0, 0, 1},
              "Move 2 leftover items (2 KB) to the Trash? Uninstall 1 apps through the package manager? They "
              "can't be restored from the Trash."},
             // An entry no package owns is its launcher: the program it starts is not removed.
             {"one launcher alone",
              C::app,
              {1, 9, 0, 0, 0, 1},
              P::trash,
              {},
              "Move 1 apps and their files to the Trash? This removes the launcher; the program it starts "
              "stays."},
             {"launchers alone",
              C::app,
              {2, 9, 0, 0, 0, 2},
              P::trash,
              {},
              "Move 2 apps and their files to the Trash? This removes the launchers; the programs they start "
              "stay."},
             {"a launcher among apps, leftovers and a packaged app",
              C::leftover,
              {2, 2'000},
              P::trash,
              {4, 9, 0, 0, 1, 1},
              "Move 3 apps and their files, and 2 leftover items (2 KB), to the Trash? For 1 of them this "
              "removes the launcher; the program it starts stays. Uninstall 1 apps through the package "
              "manager? They can't be restored from the Trash."},
             {"an app whose settings folder another version uses",
              C::app,
              {1, 9, 0, 0, 0, 0, 1},
              P::trash,
              {},
              "Move 1 apps and their files to the Trash? 1 of its files stays because another app uses it."},
             {"packaged apps whose files other apps use",
              C::app,
              {2, 9, 0, 0, 2, 0, 3},
              P::trash,
              {},
              "Uninstall 2 apps through the package manager? They can't be restored from the Trash. 3 of "
              "their files stay because another app uses them."},
         }) {
        const ConfirmFacts facts{c.category, c.ticked, c.policy, c.other};
        const auto question = confirmQuestion(facts);
        EXPECT_EQ(question.text, c.question) << c.what;
        // The button has the destructive look exactly when the question says nothing comes back.
        const bool forGood = c.question.find("permanently") != std::string::npos ||
                             c.question.find("deleted for good") != std::string::npos ||
                             c.question.find("can't be restored") != std::string::npos;
        // A mixed question counts as well: moving 2 apps to the Trash and uninstalling 1 through
        // the package manager has the destructive look, because that one can't come back. The
        // question about login items has none of the three phrases and stays plain.
        EXPECT_EQ(question.deletesForGood, forGood) << c.what;
    }
}

// Where the Trash has no room, what an uninstall would move there is asked about as deleted for
// good, and the action is drawn so; what a package manager uninstalls is asked about as ever.
TEST(ManagerQuestion, WhatTheTrashHasNoRoomForIsAskedAboutAsDeleted) {
    using C = FindingCategory;
    // The same words as for packaged apps when the Trash has room: they don't pass through it, so
    // its state changes nothing for them.
    const std::string packaged =
        "Uninstall 2 apps through the package manager? They can't be restored from the Trash.";
    const struct {
        const char* what;
        C category;
        Ticked ticked;
        Ticked other;
        std::string question;
    } cases[] = {
        {"leftovers alone", C::leftover, {2, 2000}, {}, "Delete 2 leftover items (2 KB) permanently?"},
        {"an AppImage with leftovers", C::app, {1, 9}, {2, 2000},
         "Delete 1 apps and their files, and 2 leftover items (2 KB) permanently?"},
        {"a launcher", C::app, {1, 9, 0, 0, 0, 1}, {},
         "Delete 1 apps and their files permanently? This removes the launcher; the program it starts "
         "stays."},
        {"packages alone", C::app, {2, 9, 0, 0, 2}, {}, packaged},
    };
    for (const auto& c : cases) {
        ConfirmFacts facts{c.category, c.ticked, CleanupRun::Policy::delete_, c.other};
        facts.trashRefused = true;
        const auto question = confirmQuestion(facts);
        EXPECT_EQ(question.text, c.question) << c.what;
        EXPECT_TRUE(question.deletesForGood) << c.what;
    }
}

// Ticking every copy of a file takes the file, not a spare copy: the question counts those files,
// red or not as the policy makes it. Two sets: "a" with copies a1 a2, "b" with b1 b2 b3.
TEST(ManagerQuestion, SaysWhichFilesLoseTheirLastCopy) {
    using P = CleanupRun::Policy;
    // Starts with a space because it follows the question directly. This is the singular form; the
    // row with both sets whole writes the plural out in full.
    const std::string one = " Every copy of 1 file is ticked: no copy of it will be left.";
    struct Case {
        const char* what;
        std::vector<std::string> ticked;
        P policy;
        std::string question;
        bool deletes;
    };
    // Each copy has 1'000 bytes, so five ticks read 5 KB. A set is counted when all of its copies
    // are ticked: a1 with b1 and b2 leaves a2 and b3, and no sentence is added, while a1 with b1,
    // b2 and b3 takes set b whole. The sentence does not change the look of the action, which
    // stays plain under the Trash policy.
    const Case cases[] = {
        {"one set, every copy", {"a1", "a2"}, P::delete_, "Delete 2 items (2 KB) permanently?" + one, true},
        {"one set, every copy, to the Trash",
         {"a1", "a2"},
         P::trash,
         "Move 2 items (2 KB) to the Trash?" + one,
         false},
        {"all but one copy", {"a1", "b1", "b2"}, P::delete_, "Delete 3 items (3 KB) permanently?", true},
        {"one of two sets whole",
         {"a1", "b1", "b2", "b3"},
         P::trash,
         "Move 4 items (4 KB) to the Trash?" + one,
         false},
        {"both sets whole",
         {"a1", "a2", "b1", "b2", "b3"},
         P::delete_,
         "Delete 5 items (5 KB) permanently? Every copy of 2 files is ticked: no copy of them will be left.",
         true},
    };
    for (const auto& c : cases) {
        SnapshotBuilder b;
        b.group("a", FindingCategory::duplicate).group("b", FindingCategory::duplicate);
        for (std::string id : {"a1", "a2", "b1", "b2", "b3"})
            b.finding(id, 1'000, std::find(c.ticked.begin(), c.ticked.end(), id) != c.ticked.end(),
                      FindingCategory::duplicate, id.substr(0, 1));
        Query query;
        query.category = FindingCategory::duplicate;
        // The snapshot may be gone once this statement ends, since nothing here keeps what build()
        // returned, so the parts of the digest read below must not point into it.
        const auto digested = digest(b.build().get(), ModuleSpec::clutter.categories, query, c.policy, now);
        EXPECT_EQ(digested.confirm, c.question) << c.what;
        EXPECT_EQ(digested.confirmDeletes, c.deletes) << c.what;
    }

    // A locked copy is left by the run whatever its stored tick, so its set never goes whole.
    SnapshotBuilder locked;
    locked.group("a", FindingCategory::duplicate)
        .finding("a1", 1, true, FindingCategory::duplicate, "a")
        .finding("a2", 1, true, FindingCategory::duplicate, "a");
    locked.snapshot.findings.back().locked = true;
    // Both copies are stored as ticked; without the lock the count would be 1.
    EXPECT_EQ(fullyTickedSets(locked.snapshot), 0);
}

// A set goes whole only when the run takes every copy of it: a copy the ignore list keeps now, or
// one taken off the list while it is still on disk, stays. Two sets ticked whole, "a" (a1 a2) and
// "b" (b1 b2), under a folder of the test's own.
TEST(ManagerQuestion, CountsOnlyTheSetsThatLoseEveryCopy) {
    kestrova::test::TempDir dir("copies");
    const std::string folder = dir.path().string();
    // a3 is really written, since a copy that has left the list counts only while its file is
    // there. The listed copies are paths without files, which makes no difference to the count:
    // with nothing kept, both sets are whole.
    const std::string outside = dir.write("a3", "a").string();
    struct Case {
        const char* what;
        std::vector<IgnoreRule> rules;
        // The copy of "a" no longer listed that a1's metadata names.
        std::optional<std::string> takenOff;
        int64_t whole;
    };
    auto rule = [](std::string kind, std::string value) {
        return IgnoreRule("duplicates", std::move(kind), std::move(value), "results");
    };
    // Two sets are whole at the start, and each set with a copy that stays takes one away. The
    // rule on a2 spares set a and the pattern b* spares set b, which leaves 1; the rule on the
    // folder covers all four copies and leaves 0. The system_junk rule added from the settings
    // holds for duplicates too, while the downloads rule added from results does not.
    const std::vector<Case> cases{
        {"nothing kept", {}, std::nullopt, 2},
        {"a copy's path", {rule("path", folder + "/a2")}, std::nullopt, 1},
        {"the folder of every copy",
         {IgnoreRule("system_junk", "path", folder, "settings")},
         std::nullopt,
         0},
        {"a pattern", {rule("glob", folder + "/b*")}, std::nullopt, 1},
        {"a file of no set", {rule("path", folder + "/c1")}, std::nullopt, 2},
        {"another scope's rule",
         {IgnoreRule("downloads", "path", folder + "/a2", "results")},
         std::nullopt,
         2},
        {"a copy taken off the list, still there", {}, outside, 1},
        {"a copy taken off the list, gone since", {}, folder + "/gone", 2},
    };
    for (const auto& c : cases) {
        SnapshotBuilder b;
        b.group("a", FindingCategory::duplicate).group("b", FindingCategory::duplicate);
        for (std::string id : {"a1", "a2", "b1", "b2"}) {
            b.finding(id, 1'000, true, FindingCategory::duplicate, id.substr(0, 1));
            b.snapshot.findings.back().path = folder + "/" + id;
        }
        // front() is a1, the copy added first. One path named here that still exists is enough to
        // stop set a from counting as whole, although that copy is no finding of the snapshot.
        if (c.takenOff)
            b.snapshot.findings.front().metadata = nlohmann::json{{"kept_copies", {*c.takenOff}}}.dump();
        // Each case gets a new database, so the rules of one row can't keep copies in the next.
        // The rules must be written before the load below.
        auto db = AppDatabase::inMemory();
        db->write({}, [&](Connection& connection) {
            for (const auto& each : c.rules)
                connection.insert(each);
        });
        const KeptByIgnoreList kept = KeptByIgnoreList::load(*db);
        EXPECT_EQ(fullyTickedSets(b.snapshot, &kept), c.whole) << c.what;
    }
}

// The banner says what happens to the items shown: the helper's system items and everything under
// the delete policy are gone for good, whatever the category's Trash text says.
TEST(ManagerBanner, SaysWhereEachCategorysItemsGo) {
    using Policy = CleanupRun::Policy;
    // Looks a category up in a module's own specs, so the banners are checked with the texts the
    // module holds. A category the module doesn't have gives a default-made spec.
    auto row = [](const ModuleSpec& spec, FindingCategory category) {
        for (const auto& entry : spec.categories)
            if (entry.category == category)
                return entry;
        return ModuleSpec::CategorySpec{};
    };
    const auto junk = row(ModuleSpec::cleanup, FindingCategory::systemJunk);
    const auto trash = row(ModuleSpec::cleanup, FindingCategory::trash);
    const auto largeOld = row(ModuleSpec::clutter, FindingCategory::largeOld);
    const auto duplicate = row(ModuleSpec::clutter, FindingCategory::duplicate);
    const auto leftover = row(ModuleSpec::applications, FindingCategory::leftover);
    const auto ai = row(ModuleSpec::cleanup, FindingCategory::aiClutter);
    const std::string off = " Moving to the Trash is turned off in Settings \u25B8 General.";
    const std::string helper =
        "Cache folders are kept and emptied; apps rebuild what they need. System caches and logs are emptied "
        "by the privileged helper, which deletes them for good.";
    struct Case {
        const char* what;
        ModuleSpec::CategorySpec row;
        Policy policy;
        // systemItems is a part of items, not a number beside it: 2 of 2 means system files alone,
        // 1 of 3 means both kinds.
        int64_t items, systemItems;
        std::optional<Banner> banner;
    };
    // For junk under the Trash policy the share of system items picks one of three banners: with 0
    // of 3 all go to the Trash, with 2 of 2 all are deleted, and with 1 of 3 the lead says both.
    // The delete policy drops the advice to empty the Trash and says where moving there is turned
    // off. Duplicates keep their own lead under it, and the Trash's own items get a warning even
    // under the Trash policy.
    const Case cases[] = {
        {"user caches to the Trash", junk, Policy::trash, 3, 0,
         Banner{"info", "These files go to the Trash",
                "Cache folders are kept and emptied; apps rebuild what they need. Empty the Trash afterwards "
                "to reclaim the space."}},
        {"only system caches", junk, Policy::trash, 2, 2,
         Banner{"warning", "These files are deleted for good", helper}},
        {"both", junk, Policy::trash, 3, 1,
         Banner{"warning", "Your files go to the Trash; system files are deleted for good",
                helper + " Empty the Trash afterwards to reclaim the rest of the space."}},
        {"user caches, delete policy", junk, Policy::delete_, 3, 0,
         Banner{"warning", "These files are deleted for good",
                "Cache folders are kept and emptied; apps rebuild what they need." + off}},
        {"the Trash's own items", trash, Policy::trash, 2, 0,
         Banner{"warning", "Items in the Trash are deleted for good",
                "They are already in the Trash, so cleaning here removes them permanently."}},
        {"large files, delete policy", largeOld, Policy::delete_, 1, 0,
         Banner{"warning", "Files are deleted for good",
                "Only files over 50 MB that you haven't opened in 30 days are listed. Nothing is "
                "pre-selected." +
                    off}},
        {"duplicates, delete policy", duplicate, Policy::delete_, 4, 0,
         Banner{"warning", "Keep one, remove the rest",
                "Smart selection keeps the newest copy of each group. Removed copies are deleted for good." +
                    off}},
        // Uninstalls always use the Trash.
        {"leftovers, delete policy", leftover, Policy::delete_, 1, 0,
         Banner{"info", "Leftovers of apps that are no longer installed",
                "No installed app uses these files any more. They go to the Trash."}},
        {"no banner", ai, Policy::trash, 0, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(categoryBanner(c.row, c.policy, c.items, c.systemItems), c.banner) << c.what;

    // The digest carries the banner of the category on screen, counted from the snapshot.
    SnapshotBuilder snapshot;
    // One junk item that needs the helper gives 1 of 1 system items, the case where all are
    // deleted. The policy is the Trash, so a digest that passed on no system items would show the
    // lead for the Trash instead.
    snapshot.finding("apt", 10);
    snapshot.snapshot.findings.back().needsHelper = true;
    const auto built = snapshot.build();
    Query query;
    query.category = FindingCategory::systemJunk;
    const auto digested = digest(built.get(), ModuleSpec::cleanup.categories, query, Policy::trash, now);
    ASSERT_TRUE(digested.banner);
    EXPECT_EQ(digested.banner->lead, "These files are deleted for good");
}

// Protection's banner says where its signatures come from: the feed's and the test file's, or,
// when the build names no feed, the built-in test signature alone.
TEST(ManagerBanner, ProtectionSaysWhichSignaturesWereChecked) {
    // Taken by position. The check on the next line stops the test if the module's first category
    // is another one, before its texts are compared with the wrong banner.
    const auto& malware = ModuleSpec::protection.categories[0];
    ASSERT_EQ(malware.category, FindingCategory::malware);
    const std::string lead = "Matches are removed with the app or file they belong to";
    const struct {
        bool feed;
        std::string body;
    } cases[] = {
        {true,
         "Signatures come from an open feed (MalwareBazaar) plus the EICAR test file. Suspicious startup "
         "items are listed with the reason and left for you to decide."},
        {false,
         "This build has no definitions URL, so only the built-in test signature (the EICAR test file) "
         "was checked. Suspicious startup items are listed with the reason and left for you to decide."},
    };
    SnapshotBuilder snapshot;
    snapshot.finding("eicar.com", 68, true, FindingCategory::malware);
    const auto built = snapshot.build();
    Query query;
    query.category = FindingCategory::malware;
    for (const auto& c : cases) {
        // Both policies must give the same banner, so neither adds a sentence about the Trash
        // here.
        for (auto policy : {CleanupRun::Policy::trash, CleanupRun::Policy::delete_})
            EXPECT_EQ(categoryBanner(malware, policy, 1, 0, c.feed), (Banner{"warning", lead, c.body}))
                << c.feed;
        // The flag has to travel through the digest to the banner. Both values are tried, so a
        // digest that ignored it would fail in one of the two rounds.
        const auto digested = digest(built.get(), ModuleSpec::protection.categories, query,
                                     CleanupRun::Policy::trash, now, {}, {}, c.feed);
        ASSERT_TRUE(digested.banner);
        EXPECT_EQ(digested.banner->body, c.body) << c.feed;
    }
}

TEST(ManagerPanes, CategoryRowsGroupRowsAndDigest) {
    // The second value says whether the category is offered. Where it is false the count reads
    // "soon", with a snapshot or without, even though m below is a ticked finding in that
    // category.
    static constexpr ModuleSpec::CategorySpec specs[] = {
        {FindingCategory::systemJunk, true, "Lead", "Body", false},
        {FindingCategory::trash, true, "", "", false},
        {FindingCategory::mailAttachments, false, "", "", false},
    };
    Query query;
    // A null snapshot is a valid input: the three categories are still listed, the first with a
    // count of "0", and the summary falls back to its hint.
    auto empty = digest(nullptr, specs, query, CleanupRun::Policy::trash, now);
    ASSERT_EQ(empty.categories.size(), 3u);
    EXPECT_EQ(empty.categories[0],
              (CategoryRowFacts{FindingCategory::systemJunk, "System Junk", "0", true, false, true}));
    EXPECT_EQ(empty.categories[2].count, "soon");
    EXPECT_EQ(empty.summary, "Tick what should go");
    EXPECT_TRUE(empty.rows.empty());

    SnapshotBuilder b;
    // The last two numbers are the group's bytes and its item count. The pane shows the bytes when
    // there are some and the count otherwise, so g with 0 bytes and 7 items reads "7", and the
    // other group reads "1 byte". These are stored totals: g reads 7 although no finding here
    // belongs to it.
    b.group("g", FindingCategory::systemJunk, 0, 7).group("one", FindingCategory::systemJunk, 1, 1);
    b.finding("x", 0, false, FindingCategory::trash)
        .finding("y", 0, true, FindingCategory::trash)
        .finding("z", 0, false, FindingCategory::trash)
        .finding("j", 1, true, FindingCategory::systemJunk, "one")
        .finding("m", 5, true, FindingCategory::mailAttachments);
    auto snapshot = b.build();
    auto full = digest(snapshot.get(), specs, query, CleanupRun::Policy::trash, now);
    EXPECT_EQ(full.categories[0].count, "1 byte");
    EXPECT_EQ(full.categories[1].count, "3"); // three findings of 0 bytes: a count, not a size
    EXPECT_TRUE(full.categories[1].hasSelection);
    EXPECT_EQ(full.categories[2].count, "soon");
    ASSERT_EQ(full.secondPane.size(), 2u);
    // g is current because the query names no group and g comes first. The tick of j marks the
    // second row, not the current one.
    EXPECT_EQ(full.secondPane[0], (PaneRow{"g", "g", "7", true, false}));
    EXPECT_EQ(full.secondPane[1], (PaneRow{"one", "one", "1 byte", false, true}));
    // j alone is counted: y is ticked in the trash and m in mail attachments, and the summary
    // covers the category on screen.
    EXPECT_EQ(full.summary, "1 items \u00b7 1 byte selected");
    EXPECT_TRUE(full.rows.empty()); // the first group is current, and it is empty

    // The snapshot is unchanged; another category is enough to move the summary and the question
    // to y. The question deletes although the policy is the Trash, since these items are already
    // in it, and it writes "0 bytes" where the summary leaves the size out.
    query.category = FindingCategory::trash;
    auto trash = digest(snapshot.get(), specs, query, CleanupRun::Policy::trash, now);
    EXPECT_EQ(trash.summary, "1 items selected");
    EXPECT_EQ(trash.confirm, "Delete 1 items (0 bytes) permanently?");
}

TEST(ManagerMenus, EntriesFollowTheCategory) {
    EXPECT_EQ(selectEntries(FindingCategory::largeOld),
              (std::vector<std::string_view>{"Select All", "Deselect All", "", "Smartly", "Oldest", "Newest",
                                             "Smallest", "Largest"}));
    EXPECT_EQ(selectEntries(FindingCategory::systemJunk),
              (std::vector<std::string_view>{"Select All", "Deselect All", "", "Smart Selection"}));
    EXPECT_EQ(offeredSortKeys(FindingCategory::app).size(), 4u);
    EXPECT_EQ(offeredSortKeys(FindingCategory::download),
              (std::vector<SortKey>{SortKey::size, SortKey::name, SortKey::date}));
    EXPECT_EQ(directionEntry(false), "Ascending");
    // The lookup goes by the label on screen. "Last opened" names a sort key here and a grouping
    // below, so the two lookups can't share one table.
    EXPECT_EQ(sortKeyNamed("Last opened"), SortKey::lastOpened);
    // The case has to match, and a label that is not known gives no value, so the result needs a
    // check before use.
    EXPECT_FALSE(sortKeyNamed("size"));
    EXPECT_EQ(groupingNamed("Last opened"), LargeOldGrouping::accessed);
    EXPECT_EQ(homeRelative("/home/user2/x", "/home/user"), "~2/x");
    // The search is quoted as typed, spaces included, in line with the search itself, which isn't
    // trimmed either.
    EXPECT_EQ(emptyText(" x "), "No matches for \u201c x \u201d.");
    EXPECT_EQ(emptyText(""), "Nothing here.");
}

} // namespace
} // namespace kestrova::app::manager
