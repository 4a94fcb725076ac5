// What the Omnisweep screen shows: the tile table, the tiles, totals and Run list, the scan's
// status rows, the assistant rows, and the done view with its breakdown.
#include "screens/omnisweep/OmnisweepText.h"

#include "app/SnapshotBuilder.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

using C = FindingCategory;
using design::AppModule;
using test::runOf;
using test::SnapshotBuilder;
using test::trashedPart;

// Writes to the finding at the end of the builder's list, so call it straight after the finding()
// it belongs to. A finding() in between would move the metadata to the wrong item, and on an empty
// list back() is undefined behaviour.
void setMeta(SnapshotBuilder& builder, std::string json) {
    builder.snapshot.findings.back().metadata = std::move(json);
}

// Comparing whole vectors fixes the order as well as the content, so moving a category, listing it
// twice or adding one breaks the test. Installed applications and background items are absent from
// the list, so a tick on one of them can't bring it into the run.
TEST(OmnisweepTextTest, RunListNamesEveryTileCategoryOnceInTableOrder) {
    EXPECT_EQ(
        OmnisweepText::runCategories(),
        (std::vector<C>{C::systemJunk, C::trash, C::mailAttachments, C::aiClutter, C::malware, C::loginItem,
                        C::maintenanceTask, C::leftover, C::duplicate, C::largeOld, C::download}));
    // The Applications tile counts installed applications but ticks and removes leftovers only.
    const auto& applications = OmnisweepTiles::tiles[3];
    // Tiles are picked by position here and in the Tiles test below. This check fails first if the
    // table is reordered, before the category checks report a confusing mismatch against another
    // tile.
    EXPECT_EQ(applications.module, AppModule::applications);
    // The table's own container is copied into a vector so that it can be compared with a plain
    // list. The order counts here too.
    EXPECT_EQ(std::vector<C>(applications.categories.begin(), applications.categories.end()),
              std::vector<C>{C::leftover});
    // The shown list is wider than the acted one. Letting C::app slip from here into categories
    // would put installed applications in the Run list.
    EXPECT_EQ(std::vector<C>(applications.shown.begin(), applications.shown.end()),
              (std::vector<C>{C::app, C::leftover}));
}

// One snapshot serves all the cases. Each case picks a tile by its row and gives the excluded
// categories, so a change to a finding below can shift the expected text of more than one case.
TEST(OmnisweepTextTest, Tiles) {
    SnapshotBuilder builder;
    // Sizes add up whether ticked or not, in decimal units: 3000 + 1000 bytes gives "4 KB". The
    // selected count takes ticked items only, so j1 alone gives "1 selected".
    builder.finding("j1", 3000, true, C::systemJunk).finding("j2", 1000, false, C::trash);
    builder.finding("m1", 10, true, C::malware);
    // The two malware findings differ in threat_type, which is what separates the "1 threats" stat
    // from the number of findings in the tile.
    setMeta(builder, R"({"threat_type":"malware"})");
    builder.finding("m2", 10, false, C::malware);
    setMeta(builder, R"({"threat_type":"pup"})");
    // Both have size 0, and this tile counts items rather than bytes: one login item plus one task
    // gives "2 items". With neither ticked, the caption has no selected part.
    builder.finding("s1", 0, false, C::loginItem).finding("s2", 0, false, C::maintenanceTask);
    // The ticked leftover l1 supplies the "1 selected" of the applications tile, while a1 is there
    // as an installed application that isn't unused. No finding belongs to the heapwise tile,
    // which is how the snapshot covers the empty kind.
    builder.finding("a1", 5000, false, C::app).finding("l1", 200, true, C::leftover);
    auto snapshot = builder.build();
    struct Case {
        std::size_t row;
        std::set<C> excluded;
        OmnisweepTile tile;
    } cases[] = {
        {0, {}, {"cleanup", "omnisweep", "4 KB", "of junk to clean · 1 selected", true, false, false}},
        // The stat counts malware only; the other finding still counts for kind and selection.
        {1,
         {},
         {"protection", "omnisweep", "1 threats", "threats to remove · 1 selected", true, false, false}},
        {2, {}, {"performance", "omnisweep", "2 items", "startup items · tasks", false, false, true}},
        // No unused application: 0 unused on a ticked, non-empty tile.
        {3,
         {},
         {"applications", "omnisweep", "0 unused", "apps · leftovers to remove · 1 selected", true, false,
          false}},
        {4, {}, {"heapwise", "empty", "0 items", "of clutter found", false, false, true}},
        // Some categories excluded: a normal tile; all of them: dimmed, whatever the snapshot holds.
        {0,
         {C::systemJunk},
         {"cleanup", "omnisweep", "4 KB", "of junk to clean · 1 selected", true, false, false}},
        {1, {C::malware}, {"protection", "dimmed", "—", "excluded in Settings ▸ Scanning", true, true, true}},
    };
    // Tiles are compared as whole values, so text, kind and flags must all match. The last case
    // expects a dash instead of a count even though the snapshot still holds m1, which is ticked.
    for (const auto& c : cases)
        EXPECT_EQ(OmnisweepText::tile(OmnisweepTiles::tiles[c.row], snapshot.get(), c.excluded), c.tile)
            << c.row;
}

TEST(OmnisweepTextTest, ResultsHeadlineTotalsAndRun) {
    // A null snapshot is valid input and stands for having no results: the headline changes, the
    // totals go and Run is off, but the tiles are still filled in.
    auto empty = OmnisweepText::results(nullptr, {});
    EXPECT_EQ(empty.headline, "Nothing to clean. Your computer is already tidy.");
    EXPECT_FALSE(empty.totals);
    EXPECT_FALSE(empty.runEnabled);
    for (const auto& tile : empty.tiles)
        EXPECT_EQ(tile.kind, "empty") << tile.module;

    // A ticked background item belongs to no tile and is not in the Run list: it is not counted.
    auto untouched = SnapshotBuilder()
                         .finding("a", 100, false, C::systemJunk)
                         .finding("b", 70, true, C::backgroundItem)
                         .build();
    // Finding a is unticked, yet it is enough to replace the "Nothing to clean" headline. Run
    // depends on ticks within the Run list, so b's 70 bytes neither reach the totals nor enable
    // it.
    auto results = OmnisweepText::results(untouched.get(), {});
    EXPECT_EQ(results.headline, "Here's what can go. Nothing leaves for good.");
    EXPECT_EQ(results.totalsLine, "0 bytes selected · 0 items");
    EXPECT_FALSE(results.runEnabled);

    // The two items belong to different tiles, so the total has to be summed across tiles: 1500 +
    // 500 bytes gives "2 KB" and 2 items.
    auto ticked = SnapshotBuilder()
                      .finding("a", 1500, true, C::systemJunk)
                      .finding("b", 500, true, C::duplicate)
                      .build();
    auto run = OmnisweepText::results(ticked.get(), {});
    EXPECT_EQ(run.totalsLine, "2 KB selected · 2 items");
    EXPECT_TRUE(run.runEnabled);

    // Ticked items in the Trash, or the delete policy: something would leave for good.
    auto trash = SnapshotBuilder().finding("a", 1500, true, C::trash).build();
    // The policy is left at its default here, so the ticked Trash item alone changes the headline.
    EXPECT_EQ(OmnisweepText::results(trash.get(), {}).headline,
              "Here's what can go. You'll be asked before anything leaves for good.");
    // Same snapshot as the "2 KB" case, with no Trash item in it: this time the policy alone makes
    // the difference.
    EXPECT_EQ(OmnisweepText::results(ticked.get(), {}, CleanupRun::Policy::delete_).headline,
              "Here's what can go. You'll be asked before anything leaves for good.");
}

// Modules missing from the progress map still get a row, waiting and with no detail, so the list
// keeps its length and order from the start of a scan.
TEST(OmnisweepTextTest, ScanStatusFollowsEachModulesProgress) {
    std::map<AppModule, std::string> progress{{AppModule::cleanup, "Done"},
                                              {AppModule::protection, "Scanning"}};
    // The home folder appears twice in the text, so shortening just the first match would fail.
    // The text goes to the running row; the finished row shows its own progress word instead.
    auto rows = OmnisweepText::scanStatus(progress, "Reading /home/al/Mail and /home/al/x", "/home/al");
    EXPECT_EQ(rows, (std::vector<ScanStatusRow>{{"cleanup", "done", "Done"},
                                                {"protection", "running", "Reading ~/Mail and ~/x"},
                                                {"performance", "waiting", ""},
                                                {"applications", "waiting", ""},
                                                {"heapwise", "waiting", ""}}));
    // An unknown progress word falls back to waiting rather than being shown or taken as running.
    // Heapwise is the last row, hence back().
    EXPECT_EQ(OmnisweepText::scanStatus({{AppModule::heapwise, "odd"}}, "", "/h").back().status, "waiting");
}

TEST(OmnisweepTextTest, AssistantDropsTheOmnisweepSuggestionAndKeepsThree) {
    // The id doubles as the title, and the other fields are fixed, because the checks below look
    // at ids alone.
    auto item = [](std::string id) { return Recommendation{id, "sparkles", id, "Go", {}}; };
    auto ids = [](const std::vector<Recommendation>& list) {
        std::vector<std::string> out;
        for (const auto& entry : list)
            out.push_back(entry.id);
        return out;
    };
    // When the dropped suggestion is the only one, the result is an empty list, with nothing put
    // in its place.
    EXPECT_EQ(ids(OmnisweepText::assistantRows({item("omnisweep")})), std::vector<std::string>{});
    EXPECT_EQ(ids(OmnisweepText::assistantRows({item("trash"), item("omnisweep")})),
              std::vector<std::string>{"trash"});
    // The order of the steps matters: the drop comes before the cut to three. Cutting first would
    // keep trash, omnisweep and disk, and then leave just two rows.
    EXPECT_EQ(ids(OmnisweepText::assistantRows({item("trash"), item("omnisweep"), item("disk"),
                                                item("memory"), item("uptime"), item("helper")})),
              (std::vector<std::string>{"trash", "disk", "memory"}));
}

// Labels match exactly, including case: "malware" in lower case misses the entry for "Malware" and
// gets the fallback symbol, as does an empty label.
TEST(OmnisweepTextTest, BreakdownSymbols) {
    struct Case {
        const char* label;
        const char* symbol;
    } cases[] = {{"Malware", "shield.fill"},          {"Applications", "app.badge.checkmark"},
                 {"Startup items", "power"},          {"Maintenance tasks", "wrench.adjustable"},
                 {"Large & Old Files", "doc.on.doc"}, {"Duplicates", "doc.on.doc"},
                 {"Downloads", "doc.on.doc"},         {"System Junk", "trash.fill"},
                 {"malware", "trash.fill"},           {"", "trash.fill"}};
    for (const auto& c : cases)
        EXPECT_EQ(OmnisweepText::symbolFor(c.label), c.symbol) << c.label;
}

// The first stat lines come from the run's totals and the breakdown together, the rest from the
// breakdown and the items left. A case's inputs must therefore agree with each other for its
// numbers to make sense.
TEST(OmnisweepTextTest, DoneView) {
    using P = CleanupRun::Policy;
    using S = CleanupRun::Status;
    // The items cover a failure with a reason, a skip, a failure without one, which must read "no
    // reason given", and a fourth to go past the three named ones. Cases use either the first
    // three or all four, so the order matters.
    const std::vector<LeftItem> left{{"/home/al/a.log", "failed", "Permission denied"},
                                     {"/home/al/b", "skipped", "changed since scan"},
                                     {"/home/al/c", "failed", ""},
                                     {"/home/al/d", "failed", "The helper isn't running."}};
    // What was deleted for good is taken off the run's totals before they are said to be in the
    // Trash. A run of 877000000 bytes and 7 items with a Trash part of 875000000 and 3 leaves "2
    // MB" and "4 items". In the partly removed case, 3606208 - 606208 leaves 3 MB, but the count
    // stays 4, because that part has 0 whole items and 1 in part.
    struct Case {
        std::optional<CleanupRun> last;
        std::vector<RunPart> breakdown;
        std::vector<LeftItem> left;
        std::string headline;
        std::vector<StatLine> stats;
    } cases[] = {
        {runOf(P::trash, S::done, 2000000, 5),
         {trashedPart("Startup items", 3, 0), trashedPart("System Junk", 2, 2000000)},
         {},
         "Done. It's all in the Trash, with a log.",
         {{"trash.fill", "2 MB moved to the Trash", "5 items · empty the Trash to reclaim the space",
           "success"},
          {"power", "3 startup items", "done", "muted"},
          {"trash.fill", "2 MB of system junk", "2 items", "muted"}}},
        // The Trash's own items are deleted whatever the policy: never said to be in the Trash.
        {runOf(P::trash, S::done, 877000000, 7),
         {trashedPart("System Junk", 4, 2000000), {"Trash Bins", 3, 875000000, true, true}},
         {},
         "Done. What was in the Trash is deleted for good, the rest is in the Trash, with a log.",
         {{"trash.fill", "2 MB moved to the Trash", "4 items · empty the Trash to reclaim the space",
           "success"},
          {"trash.slash", "875 MB deleted for good", "3 items that were in the Trash", "success"},
          {"trash.fill", "2 MB of system junk", "4 items", "muted"},
          {"trash.fill", "875 MB of trash bins", "3 items · deleted for good", "muted"}}},
        // What the helper removed is deleted for good too, and is never said to have been in the Trash.
        {runOf(P::trash, S::done, 3000000, 5),
         {trashedPart("System Junk", 4, 2000000), {"System Junk (system items)", 1, 1000000, true}},
         {},
         "Done. Some items are deleted for good, the rest is in the Trash, with a log.",
         {{"trash.fill", "2 MB moved to the Trash", "4 items · empty the Trash to reclaim the space",
           "success"},
          {"trash.slash", "1 MB deleted for good",
           "1 items the Trash can't take back: system items and the Trash's own", "success"},
          {"trash.fill", "2 MB of system junk", "4 items", "muted"},
          {"trash.fill", "1 MB of system junk (system items)", "1 items · deleted for good", "muted"}}},
        // What the helper deleted of a system item that went in part is deleted for good too.
        {runOf(P::trash, S::partial, 3606208, 4, 1),
         {trashedPart("System Junk", 4, 3000000),
          {"System Junk (system items)", 0, 606208, true, false, false, false, 1}},
         {{"/var/cache/x", "deleted", "Partly removed; 3 entries went (Device or resource busy)"}},
         "Partly done. Some items were left alone.",
         {{"trash.fill", "3 MB moved to the Trash", "4 items · empty the Trash to reclaim the space",
           "success"},
          {"trash.slash", "606 KB deleted for good",
           "1 items in part the Trash can't take back: system items and the Trash's own", "success"},
          {"trash.fill", "3 MB of system junk", "4 items", "muted"},
          {"trash.fill", "606 KB of system junk (system items)", "1 items in part · deleted for good",
           "muted"},
          {"exclamationmark.triangle.fill", "1 items not done in full", "1 done in part", "warning"},
          {"info.circle.fill", "/var/cache/x",
           "Partly done: Partly removed; 3 entries went (Device or resource busy)", "warning"}}},
        // Launchers whose programs stay are said to be launchers, not applications.
        {runOf(P::trash, S::done, 6000, 2),
         {trashedPart("Applications", 1, 5000), {"Launchers", 1, 1000, false, false, true, false, 0, true}},
         {},
         "Done. It's all in the Trash, with a log.",
         {{"trash.fill", "6 KB moved to the Trash", "2 items · empty the Trash to reclaim the space",
           "success"},
          {"app.badge.checkmark", "5 KB of applications", "1 items", "muted"},
          {"info.circle.fill", "1 launcher removed", "removes the launcher; the program it starts stays",
           "muted"}}},
        {runOf(P::trash, S::done, 875000000, 3),
         {{"Trash Bins", 3, 875000000, true, true}},
         {},
         "Done. Removed for good, with a log.",
         {{"checkmark.circle.fill", "875 MB freed", "3 items", "success"},
          {"trash.fill", "875 MB of trash bins", "3 items · deleted for good", "muted"}}},
        {runOf(P::delete_, S::done, 0, 0),
         {},
         {},
         "Done. Removed for good, with a log.",
         {{"checkmark.circle.fill", "0 bytes freed", "0 items", "success"}}},
        {runOf(P::trash, S::cancelled, 0, 1, 0, 0),
         {},
         {},
         "Stopped where you said",
         {{"trash.fill", "0 bytes moved to the Trash", "1 items · empty the Trash to reclaim the space",
           "success"}}},
        // Each item left says what happened to it, the first three by name.
        {runOf(P::delete_, S::partial, 10, 1, 2, 1),
         {},
         {left.begin(), left.begin() + 3},
         "Partly done. Some items were left alone.",
         {{"checkmark.circle.fill", "10 bytes freed", "1 items", "success"},
          {"exclamationmark.triangle.fill", "3 items left alone", "2 failed · 1 skipped", "warning"},
          {"xmark", "~/a.log", "Failed: Permission denied", "warning"},
          {"minus", "~/b", "Skipped: changed since scan", "warning"},
          {"xmark", "~/c", "Failed: no reason given", "warning"}}},
        {runOf(P::trash, S::failed, 0, 0, 4, 0),
         {},
         left,
         "The run didn't finish",
         {{"trash.fill", "0 bytes moved to the Trash", "0 items · empty the Trash to reclaim the space",
           "success"},
          {"exclamationmark.triangle.fill", "4 items left alone", "4 failed", "warning"},
          {"xmark", "~/a.log", "Failed: Permission denied", "warning"},
          {"minus", "~/b", "Skipped: changed since scan", "warning"},
          {"xmark", "~/c", "Failed: no reason given", "warning"},
          {"list.bullet.indent", "1 more", "each with its reason in the log", "muted"}}},
        {std::nullopt, {}, {}, "Done.", {{"checkmark.circle.fill", "0 bytes freed", "0 items", "success"}}},
    };
    // In the failed case the count line says "4 failed" although one of the four items left is
    // marked skipped: the counts come from the run, the named lines from the list. Three items are
    // named, so 4 - 3 gives "1 more".
    for (const auto& c : cases) {
        // The home path is passed in to shorten the paths of items left, as in "~/a.log". A path
        // outside it, such as /var/cache/x, is shown whole. An empty run is accepted and gives the
        // plain "Done." with zero totals.
        auto view = OmnisweepText::done(c.last, c.breakdown, c.left, "/home/al");
        EXPECT_EQ(view.headline, c.headline);
        // The stat lines are compared as an ordered list: totals first, then the breakdown, then
        // what was left. An extra or missing line fails the case, and the headline tells which
        // one.
        EXPECT_EQ(view.stats, c.stats) << c.headline;
    }
}

} // namespace
} // namespace kestrova::app
