// What the module screen shows: results headline and tiles, and the done view, as tables.
#include "screens/module/ModuleScreenText.h"
#include "screens/omnisweep/OmnisweepText.h"

#include "app/SnapshotBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrova::app {
namespace {

using C = FindingCategory;
using design::AppModule;
using test::runOf;
using test::SnapshotBuilder;
using test::trashedPart;

// Finds the tile of one category by its raw name, such as "system_junk". The category must be one
// the summary's module shows. The result points into the summary, so the summary has to outlive
// it: callers keep it in a variable, or read one field before the statement ends.
const ModuleTile& tileOf(const ModuleSummary& summary, C category) {
    auto found = std::find_if(summary.tiles.begin(), summary.tiles.end(),
                              [&](const ModuleTile& tile) { return tile.category == rawValue(category); });
    // Names the category in the failure message, since a table test calls this for many categories
    // in turn.
    EXPECT_NE(found, summary.tiles.end()) << rawValue(category);
    return *found;
}

// Attaches metadata to the finding added last, so it has to follow the finding() call it belongs
// to and needs at least one finding in the builder. The JSON replaces what metadata that finding
// had.
Finding& withMeta(SnapshotBuilder& builder, std::string json) {
    builder.snapshot.findings.back().metadata = std::move(json);
    return builder.snapshot.findings.back();
}

// The headline adds up count and size over the findings the module shows, ticked or not: 1000
// ticked and 3000 unticked bytes give "4 KB in 2 items". Sizes are decimal, so 1000 bytes are 1
// KB. When the total is 0 bytes the size is dropped and only the count is given, as in "2 items
// found".
TEST(ModuleScreenTextTest, Headline) {
    struct Case {
        // Null means there is no scan result at all; it has to read the same as a scan that found
        // nothing for this module.
        std::shared_ptr<const SessionSnapshot> snapshot;
        std::string headline;
    } cases[] = {
        {nullptr, "Nothing to do here. Nice and tidy."},
        // Findings of a category the module does not show count for nothing.
        {SnapshotBuilder().finding("a", 500, true, C::largeOld).build(),
         "Nothing to do here. Nice and tidy."},
        {SnapshotBuilder().finding("a", 0).finding("b", 0).build(), "2 items found"},
        {SnapshotBuilder().finding("a", 1000).build(), "1 KB in 1 items"},
        {SnapshotBuilder().finding("a", 1000).finding("b", 3000, false, C::trash).build(), "4 KB in 2 items"},
    };
    // No category is excluded and the task count is 0, so the headline can depend on the snapshot
    // alone.
    for (const auto& c : cases)
        EXPECT_EQ(ModuleScreenText::summary(ModuleSpec::cleanup, c.snapshot.get(), {}, 0).headline,
                  c.headline);
}

// Without a definitions feed Protection has matched one signature: its clean scan and its done
// view say so instead of calling the computer clean. Other modules are not concerned.
TEST(ModuleScreenTextTest, ProtectionSaysWhenOnlyTheTestSignatureWasChecked) {
    // This snapshot isn't empty: it holds a ticked finding, but of a category Protection doesn't
    // show. It therefore has to give the same headline as the null snapshot further down.
    const auto clean = SnapshotBuilder().finding("a", 500, true, C::largeOld).build();
    const auto found = SnapshotBuilder().finding("eicar.com", 68, true, C::malware).build();
    // The line is compared as a whole, so icon, both texts and tone must all match. It is muted
    // because it qualifies the result and reports neither a success nor a problem.
    const auto onlyTest = StatLine{"info.circle.fill", "Only the built-in test signature was checked",
                                   "this build has no definitions URL", "muted"};
    // One run serves every case: 68 bytes and one item done. What differs in the done view can
    // then come only from the module and the feed flag.
    const auto run = runOf(CleanupRun::Policy::trash, CleanupRun::Status::done, 68, 1);
    // With the feed flag off, Protection's headline changes only when nothing was found. Once
    // there is a finding, its size and count take the headline ("68 bytes in 1 items") and the
    // notice is left to the done view. Cleanup ignores the flag in both places.
    struct Case {
        const ModuleSpec& spec;
        bool feed;
        std::shared_ptr<const SessionSnapshot> snapshot;
        std::string headline;
        bool doneSaysSo;
    } cases[] = {
        {ModuleSpec::protection, true, clean, "Nothing to do here. Nice and tidy.", false},
        {ModuleSpec::protection, false, clean, "Nothing found. Only the built-in test signature was checked.",
         true},
        {ModuleSpec::protection, false, nullptr,
         "Nothing found. Only the built-in test signature was checked.", true},
        {ModuleSpec::protection, false, found, "68 bytes in 1 items", true},
        {ModuleSpec::cleanup, false, nullptr, "Nothing to do here. Nice and tidy.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headline);
        EXPECT_EQ(ModuleScreenText::summary(c.spec, c.snapshot.get(), {}, 0, c.feed).headline, c.headline);
        // The done view is given the module, the run and the flag but no snapshot, so the notice
        // shows up after a run that removed a threat as well.
        const auto stats = ModuleScreenText::done(c.spec.module, run, {}, {}, {}, {}, c.feed).stats;
        // Counting, where a plain search would do for presence, also catches the notice being
        // added twice.
        EXPECT_EQ(std::count(stats.begin(), stats.end(), onlyTest), c.doneSaysSo ? 1 : 0);
        if (c.doneSaysSo) {
            // The notice comes last, below the lines about what the run did.
            EXPECT_EQ(stats.back(), onlyTest);
        }
    }
}

// Covers the states a tile can take. With findings it is an "action" tile showing their size, here
// 2000 + 1000 bytes as "3 KB", or their count when the size is 0, here "2 items". Without findings
// it is "empty", and when excluded or not live it is "dimmed". The unit counts the ticked findings
// only, so one of the two system junk findings gives "1 selected".
TEST(ModuleScreenTextTest, CategoryTiles) {
    auto snapshot = SnapshotBuilder()
                        .finding("a", 2000, true, C::systemJunk)
                        .finding("b", 1000, false, C::systemJunk)
                        .finding("c", 0, false, C::trash)
                        .finding("d", 0, false, C::trash)
                        .build();
    // The category picks the tile to look at, and the excluded set stands for what the user turned
    // off in Settings. An excluded tile keeps its 3 KB, but its unit gives the reason it is dimmed
    // and its action becomes "enable".
    struct Case {
        C category;
        std::set<C> excluded;
        // The last two fields are the main button's action and whether Review is offered. An empty
        // action means no main button, though the tile still carries a title for it.
        ModuleTile tile;
    } cases[] = {
        {C::systemJunk,
         {},
         {"system_junk", "action", "3 KB", "system junk · 1 selected", "System Junk", "Clean Up", "clean",
          true}},
        // Findings, none selected: a Review but no Clean button.
        {C::trash,
         {},
         {"trash", "action", "2 items", "trash bins · 0 selected", "Trash Bins", "Clean Up", "", true}},
        {C::mailAttachments,
         {},
         {"mail_attachments", "empty", "0 items", "mail attachments · 0 selected", "Mail Attachments",
          "Clean Up", "", true}},
        // Not live: dimmed with no action, also when excluded (its unit wins): enabling a category
        // that is not scanned would change nothing.
        {C::aiClutter,
         {},
         {"ai_clutter", "dimmed", "0 items", "not in this build", "AI Clutter", "Clean Up", "", false}},
        {C::aiClutter,
         {C::aiClutter},
         {"ai_clutter", "dimmed", "0 items", "not in this build", "AI Clutter", "Clean Up", "", false}},
        {C::systemJunk,
         {C::systemJunk},
         {"system_junk", "dimmed", "3 KB", "excluded in Settings ▸ Scanning", "System Junk", "Clean Up",
          "enable", false}},
    };
    for (const auto& c : cases) {
        // Kept in a variable because tileOf returns a reference into it, which the next line
        // reads.
        auto summary = ModuleScreenText::summary(ModuleSpec::cleanup, snapshot.get(), c.excluded, 0);
        EXPECT_EQ(tileOf(summary, c.category), c.tile) << rawValue(c.category);
    }
}

// A start screen says where what it removes goes only as the removal policy sends it: under the
// delete policy neither Omnisweep nor Cleanup promises the Trash for what is deleted for good.
TEST(ModuleScreenTextTest, StartTextsFollowTheRemovalPolicy) {
    using P = CleanupRun::Policy;
    // Taken from the module's own spec, so this case checks that the Trash policy leaves the
    // spec's text unchanged. The two modules at the end of the table are checked the same way
    // under the delete policy.
    const std::string cleanupTrashing(ModuleSpec::cleanup.heroBody);
    // Spelled out in full because this text replaces the spec's one under the delete policy. It
    // has to name the setting that causes the deletion, so the user can find the way back to the
    // Trash.
    const std::string cleanupDeleting =
        "Caches, logs, developer tool caches, mail attachment copies and whatever sits in the Trash. Every "
        "item is listed before it goes, and it is deleted for good: moving to the Trash is turned off in "
        "Settings \u25B8 General.";
    const std::string omnisweepTrashing =
        "Finds what can go, checks for threats and lines up the fixes. Nothing moves until you press Run, "
        "and what moves goes to the Trash with a log.";
    // Omnisweep covers several kinds of items, and the delete policy doesn't apply to all of them.
    // The text has to split them: junk, threats and clutter are deleted, while leftovers and
    // startup entries still go to the Trash.
    const std::string omnisweepDeleting =
        "Finds what can go, checks for threats and lines up the fixes. Nothing moves until you press Run. "
        "Moving to the Trash is turned off in Settings \u25B8 General, so junk, threats and clutter are "
        "then deleted for good; app leftovers and startup entries still go to the Trash. Every run keeps a "
        "log.";
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"Omnisweep, Trash", OmnisweepText::heroBody(P::trash), omnisweepTrashing},
        {"Omnisweep, delete", OmnisweepText::heroBody(P::delete_), omnisweepDeleting},
        {"Cleanup, Trash", ModuleScreenText::heroBody(ModuleSpec::cleanup, P::trash), cleanupTrashing},
        {"Cleanup, delete", ModuleScreenText::heroBody(ModuleSpec::cleanup, P::delete_), cleanupDeleting},
        // Uninstalls go to the Trash under either policy; the other modules name no destination.
        {"Applications, delete", ModuleScreenText::heroBody(ModuleSpec::applications, P::delete_),
         std::string(ModuleSpec::applications.heroBody)},
        {"Heapwise, delete", ModuleScreenText::heroBody(ModuleSpec::clutter, P::delete_),
         std::string(ModuleSpec::clutter.heroBody)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.what;
}

// A button that acts on maintenance tasks alone says it runs them; every other category keeps the
// module's action word.
TEST(ModuleScreenTextTest, TaskButtonsSayRun) {
    // There is a task and a login item but no background item. The background tile must still
    // exist and carry its button title, as a tile's title doesn't depend on having findings.
    auto snapshot = SnapshotBuilder()
                        .finding("flush", 0, true, C::maintenanceTask)
                        .finding("autostart", 10, true, C::loginItem)
                        .build();
    const auto summary = ModuleScreenText::summary(ModuleSpec::performance, snapshot.get(), {}, 0);
    const struct {
        C category;
        const char* title;
    } cases[] = {{C::maintenanceTask, "Run"}, {C::loginItem, "Remove"}, {C::backgroundItem, "Remove"}};
    for (const auto& c : cases) {
        EXPECT_EQ(tileOf(summary, c.category).primaryTitle, c.title) << rawValue(c.category);
        // The tile and the spec have to agree on the word, or two places that offer the same
        // action would name it differently.
        EXPECT_EQ(ModuleSpec::performance.actionTitleFor(c.category), c.title) << rawValue(c.category);
    }
    // The bottom action runs every live category at once, so it keeps the module's word.
    EXPECT_EQ(ModuleSpec::performance.actionTitle, "Remove");
}

// The bottom button acts on every ticked finding of the module: it names what that does, running
// the tasks and removing the rest, so a ticked task alone is never offered as a removal.
TEST(ModuleScreenTextTest, TheActionButtonNamesWhatItDoesWithWhatIsTicked) {
    // The two flags say which findings are ticked, not which exist. The title comes from the
    // ticked kinds: a task gives "Run", anything else the module's word, both give "Remove and
    // Run". With nothing ticked the button falls back to the module's word.
    struct Case {
        const char* what;
        bool task, startup;
        const ModuleSpec& spec;
        const char* title;
    } cases[] = {
        {"a task alone", true, false, ModuleSpec::performance, "Run"},
        {"a startup item alone", false, true, ModuleSpec::performance, "Remove"},
        {"both", true, true, ModuleSpec::performance, "Remove and Run"},
        {"nothing ticked", false, false, ModuleSpec::performance, "Remove"},
        {"another module", false, true, ModuleSpec::cleanup, "Clean Up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All three findings are in every snapshot and only the ticks change. The junk is ticked
        // along with the startup item so that the Cleanup case has something of its own to act on;
        // Performance doesn't show junk, so its title is not affected.
        auto snapshot = SnapshotBuilder()
                            .finding("flush", 0, c.task, C::maintenanceTask)
                            .finding("autostart", 10, c.startup, C::loginItem)
                            .finding("junk", 10, c.startup, C::systemJunk)
                            .build();
        EXPECT_EQ(ModuleScreenText::summary(c.spec, snapshot.get(), {}, 0).actionTitle, c.title);
    }
}

// An app counts as unused only when its metadata says so: here one of three. The unit covers all
// apps whatever their use: 2,000,000 + 1,000,000 + 500 bytes round to "3 MB", and only the first
// app is ticked.
TEST(ModuleScreenTextTest, ApplicationsTileCountsUnusedAppsInItsStatAndAllAppsInItsUnit) {
    SnapshotBuilder builder;
    builder.finding("a", 2000000, true, C::app);
    withMeta(builder, R"({"unused":true})");
    builder.finding("b", 1000000, false, C::app);
    // The value is a string here, not a JSON boolean. A non-empty string must not be read as true,
    // so this app counts as used, and so does the next one, which has no such entry.
    withMeta(builder, R"({"unused":"false"})");
    builder.finding("c", 500, false, C::app);
    // The pointer from build() is only held until this statement ends, while the summary is read
    // after it. The summary must therefore carry its own texts and not refer back to the snapshot.
    auto summary = ModuleScreenText::summary(ModuleSpec::applications, builder.build().get(), {}, 0);
    const auto& tile = tileOf(summary, C::app);
    EXPECT_EQ(tile.stat, "1 unused");
    EXPECT_EQ(tile.unit, "of 3 apps · 3 MB · 1 selected");

    // Even with no unused app the tile keeps its wording and says "0 unused", not a size or a
    // plain count.
    auto none = SnapshotBuilder().finding("x", 10, false, C::app).build();
    EXPECT_EQ(tileOf(ModuleScreenText::summary(ModuleSpec::applications, none.get(), {}, 0), C::app).stat,
              "0 unused");
}

// The last argument of summary is the number of maintenance tasks that can be run. Performance
// puts one extra tile in front of its category tiles for them; with 0 tasks the tile stays but
// turns into a notice without an action. Cleanup ignores the number.
TEST(ModuleScreenTextTest, MaintenanceTileOnlyOnPerformance) {
    auto withTasks = ModuleScreenText::summary(ModuleSpec::performance, nullptr, {}, 3);
    // Stops the test here if the extra tile is missing, since the checks below read the first
    // tile.
    ASSERT_EQ(withTasks.tiles.size(), ModuleSpec::performance.categories.size() + 1);
    // The tile stands for no category, so its category is empty and it is found by its position at
    // the front, not through tileOf.
    EXPECT_EQ(withTasks.tiles.front(),
              (ModuleTile{"", "action", "3 tasks", "weekly set: DNS cache, RAM, maintenance scripts",
                          "Recommended", "Run Tasks", "runTasks", false}));
    auto without = ModuleScreenText::summary(ModuleSpec::performance, nullptr, {}, 0);
    EXPECT_EQ(without.tiles.front().kind, "info");
    EXPECT_EQ(without.tiles.front().stat, "Needs the helper");
    EXPECT_EQ(without.tiles.front().primaryAction, "");
    // Three tasks are passed on purpose: Cleanup must still show exactly one tile per category.
    EXPECT_EQ(ModuleScreenText::summary(ModuleSpec::cleanup, nullptr, {}, 3).tiles.size(),
              ModuleSpec::cleanup.categories.size());
}

// A finding counts toward the action only if it is ticked and the module shows its category. The
// first snapshot fails one condition with each finding: the junk isn't ticked, and the large old
// file isn't a Cleanup category. The total is therefore 0 although something is ticked.
TEST(ModuleScreenTextTest, ActionCountsOnlySelectedLiveFindings) {
    auto snapshot = SnapshotBuilder()
                        .finding("a", 100, false, C::systemJunk)
                        .finding("b", 100, true, C::largeOld)
                        .build();
    EXPECT_EQ(ModuleScreenText::summary(ModuleSpec::cleanup, snapshot.get(), {}, 0).selected.count, 0);
    auto ticked = SnapshotBuilder().finding("a", 100, true, C::trash).build();
    // One ticked item of 100 bytes gives a count of 1 and a size of 100.
    EXPECT_EQ(ModuleScreenText::summary(ModuleSpec::cleanup, ticked.get(), {}, 0).selected,
              (RemovalTotals{1, 100}));
}

// The run's status decides first: cancelled, partial and failed runs get the same kind of headline
// whatever the module. Only a finished run gets the module's own words, and for Cleanup the policy
// and the parts then decide what is said about the Trash.
TEST(ModuleScreenTextTest, DoneHeadlineNeverClaimsWhatDidNotHappen) {
    using P = CleanupRun::Policy;
    using S = CleanupRun::Status;
    // The numbers given to runOf are bytes, items done, items failed and items skipped. Without a
    // run the headline is a bare "Cleaned.", since nothing is known about where the items went.
    struct Case {
        AppModule module;
        std::optional<CleanupRun> last;
        std::string headline;
    } cases[] = {
        {AppModule::cleanup, runOf(P::trash, S::done, 10, 1),
         "Cleaned. The Trash has it if you need it back."},
        {AppModule::cleanup, runOf(P::delete_, S::done, 10, 1), "Cleaned. Removed for good."},
        {AppModule::cleanup, std::nullopt, "Cleaned."},
        {AppModule::heapwise, runOf(P::trash, S::cancelled, 10, 1), "Stopped"},
        {AppModule::cleanup, runOf(P::trash, S::partial, 10, 1, 1),
         "Partly done. Some items were left alone."},
        {AppModule::protection, runOf(P::trash, S::failed, 0, 0, 2), "The run didn't finish"},
        {AppModule::protection, runOf(P::trash, S::done, 10, 1), "Threats removed!"},
        {AppModule::performance, runOf(P::trash, S::done, 0, 2), "Done. Feels lighter already."},
        {AppModule::applications, runOf(P::delete_, S::done, 10, 1), "Apps removed!"},
        {AppModule::heapwise, runOf(P::trash, S::done, 10, 1), "Space reclaimed!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModuleScreenText::done(c.module, c.last).headline, c.headline);

    // The Trash's own items are deleted for good under the Trash policy too.
    const std::vector<RunPart> mixed{trashedPart("System Junk", 1, 10), {"Trash Bins", 2, 900, true, true}};
    EXPECT_EQ(ModuleScreenText::done(AppModule::cleanup, runOf(P::trash, S::done, 910, 3), mixed).headline,
              "Cleaned. The Trash has the rest; what was in it is deleted for good.");
    // Same sizes and counts as the mixed run above, 10 + 900 bytes and 1 + 2 items, but the
    // deleted part didn't come from the Trash. The headline must not say it was in there, so it
    // speaks of "some items".
    const std::vector<RunPart> helperDeleted{trashedPart("System Junk", 1, 10),
                                             {"System Junk (system items)", 2, 900, true}};
    EXPECT_EQ(
        ModuleScreenText::done(AppModule::cleanup, runOf(P::trash, S::done, 910, 3), helperDeleted).headline,
        "Cleaned. The Trash has the rest; some items are deleted for good.");
    // A run of leftovers alone removed no app.
    const std::vector<RunPart> leftoversOnly{{"Leftovers", 2, 900}};
    EXPECT_EQ(ModuleScreenText::done(AppModule::applications, runOf(P::trash, S::done, 900, 2), leftoversOnly)
                  .headline,
              "Leftovers removed!");
    // The second part lists files that were kept, not removed. It must not turn the headline away
    // from the apps that did go.
    const std::vector<RunPart> appsAndFiles{{"Applications", 1, 900},
                                            {"Files another app uses", 1, 0, false, false, false, true}};
    EXPECT_EQ(ModuleScreenText::done(AppModule::applications, runOf(P::trash, S::done, 900, 1), appsAndFiles)
                  .headline,
              "Apps removed!");
    // Everything this run removed was already in the Trash. Nothing can be restored, so the
    // headline is the one of the delete policy although the policy is Trash.
    const std::vector<RunPart> trashOnly{{"Trash Bins", 2, 900, true, true}};
    EXPECT_EQ(
        ModuleScreenText::done(AppModule::cleanup, runOf(P::trash, S::done, 900, 2), trashOnly).headline,
        "Cleaned. Removed for good.");
}

// A run that was given items and did none of them is not "done" in any sense: its headline says
// nothing was done and why, and its first line is no success.
TEST(ModuleScreenTextTest, DoneHeadlineOfARunWhereNothingWent) {
    using P = CleanupRun::Policy;
    using S = CleanupRun::Status;
    // Both items share one reason, so the headline can quote it once for all. It already ends in a
    // full stop and must not get a second one.
    const std::vector<LeftItem> notRunning{{"/var/cache/apt", "failed", "The helper isn't running."},
                                           {"/var/log/x.log", "failed", "The helper isn't running."}};
    // The reasons differ, so quoting one of them would be wrong for the other item; the headline
    // points to the list instead.
    const std::vector<LeftItem> mixedReasons{{"/var/cache/apt", "failed", "Permission denied"},
                                             {"/var/cache/y", "skipped", "changed since scan"}};
    // This reason has no full stop at its end, so the headline adds one.
    const std::vector<LeftItem> oneUnit{
        {"/etc/systemd/system/agent.service", "failed",
         "Couldn't disable the unit, so it was kept: Failed to connect to bus"}};
    // The reason is a fragment in lower case. As a sentence in the headline it becomes "Needs the
    // helper.", with a capital and a full stop.
    const std::vector<LeftItem> needsHelper{{"task://flush_dns", "skipped", "needs the helper"}};
    // The run's counts and the list of items left are separate inputs and may disagree. With 3
    // items failed and only 2 listed, the shared reason isn't known to hold for the third, so the
    // headline doesn't quote it. A single item done is enough to make the run "Partly done".
    struct Case {
        const char* what;
        AppModule module;
        CleanupRun last;
        std::vector<LeftItem> left;
        std::string headline;
    } cases[] = {
        {"all failed for one reason", AppModule::cleanup, runOf(P::trash, S::partial, 0, 0, 2), notRunning,
         "Nothing was done. The helper isn't running."},
        {"all left for their own reasons", AppModule::cleanup, runOf(P::trash, S::partial, 0, 0, 1, 1),
         mixedReasons, "Nothing was done. Each item says why below."},
        {"the one unit systemd kept", AppModule::performance, runOf(P::trash, S::partial, 0, 0, 1), oneUnit,
         "Nothing was done. Couldn't disable the unit, so it was kept: Failed to connect to bus."},
        {"a reason that isn't a sentence", AppModule::performance, runOf(P::delete_, S::partial, 0, 0, 0, 1),
         needsHelper, "Nothing was done. Needs the helper."},
        {"more left than the done view holds", AppModule::cleanup, runOf(P::trash, S::partial, 0, 0, 3),
         notRunning, "Nothing was done. Each item says why below."},
        {"some failed", AppModule::cleanup, runOf(P::trash, S::partial, 10, 1, 2), notRunning,
         "Partly done. Some items were left alone."},
        {"all done",
         AppModule::performance,
         runOf(P::trash, S::done, 0, 2),
         {},
         "Done. Feels lighter already."},
        {"stopped before anything", AppModule::cleanup, runOf(P::trash, S::cancelled, 0, 0, 1), notRunning,
         "Stopped"},
    };
    for (const auto& c : cases) {
        const auto view = ModuleScreenText::done(c.module, c.last, {}, c.left);
        EXPECT_EQ(view.headline, c.headline) << c.what;
        // Derived from the expected headline, so the checks on the tone and on Omnisweep below
        // follow each case without a field of their own.
        const bool nothing = c.headline.starts_with("Nothing was done.");
        // The next check reads the first line, so an empty list has to end the test here.
        ASSERT_FALSE(view.stats.empty()) << c.what;
        EXPECT_EQ(view.stats.front().tone == "success", !nothing) << c.what;
        // Omnisweep words its headlines itself; only whether it says that nothing was done has to
        // match the module's screen.
        EXPECT_EQ(OmnisweepText::done(c.last, {}, c.left).headline.starts_with("Nothing was done."), nothing)
            << c.what;
    }
    EXPECT_EQ(ModuleScreenText::done(AppModule::cleanup, runOf(P::trash, S::partial, 0, 0, 2), {}, notRunning)
                  .stats.front(),
              (StatLine{"circle.slash", "0 items done", "everything is where it was", "warning"}));
}

// An item the run could not finish may still have been done in part: some maintenance scripts ran
// beside a failing one, systemctl removed a unit's link before it failed, the helper emptied part
// of a folder. Such a run is no "Nothing was done." and no success either: its items say what was
// done. A reason given in a tool's own words keeps the tool's spelling.
TEST(ModuleScreenTextTest, DoneViewOfARunThatDidPartOfAnItem) {
    using P = CleanupRun::Policy;
    using S = CleanupRun::Status;
    // Begins with the name of a command, so it must not be capitalised when it is quoted in a
    // headline, unlike "needs the helper" in the test before.
    const std::string failedScript = "run-parts: /etc/cron.weekly/job exited with return code 3";
    const std::string unitKept =
        "Couldn't stop the unit, so it was kept, though its link is gone: System has "
        "not been booted with systemd as init system (PID 1). Can't operate.";
    // The status of the item left tells part from nothing: "ran", "disabled" and "emptied" mean
    // something was done, "failed" means it wasn't. All four runs have 0 items done, so the counts
    // alone couldn't tell them apart. In the folder case the run counts 2 failures and one listed
    // item was done in part, which leaves "1 failed · 1 done in part".
    struct Case {
        const char* what;
        AppModule module;
        CleanupRun last;
        LeftItem left;
        std::string headline;
        StatLine count;   // the line over the items left
        std::string said; // how the item's line begins
    } cases[] = {
        {"some scripts ran",
         AppModule::performance,
         runOf(P::delete_, S::partial, 0, 0, 1),
         {"task://periodic_scripts", "ran", "Ran /etc/cron.daily/a, /etc/cron.monthly/c; " + failedScript},
         "Partly done. Some items were left alone.",
         {"exclamationmark.triangle.fill", "1 items not done in full", "1 done in part", "warning"},
         "Partly done: Ran /etc/cron.daily/a"},
        {"a unit's link went",
         AppModule::performance,
         runOf(P::trash, S::partial, 0, 0, 1),
         {"/etc/systemd/system/hf5real.service", "disabled", unitKept},
         "Partly done. Some items were left alone.",
         {"exclamationmark.triangle.fill", "1 items not done in full", "1 done in part", "warning"},
         "Partly done: Couldn't stop the unit"},
        {"a folder emptied in part",
         AppModule::cleanup,
         runOf(P::trash, S::partial, 4096, 0, 2),
         {"/var/cache/apt", "emptied", "Partly removed; 3 entries went (Permission denied)"},
         "Partly done. Some items were left alone.",
         {"exclamationmark.triangle.fill", "2 items not done in full", "1 failed · 1 done in part",
          "warning"},
         "Partly done: Partly removed"},
        {"no script ran",
         AppModule::performance,
         runOf(P::delete_, S::partial, 0, 0, 1),
         {"task://periodic_scripts", "failed", failedScript},
         "Nothing was done. " + failedScript + ".",
         {"exclamationmark.triangle.fill", "1 items left alone", "1 failed", "warning"},
         "Failed: run-parts: "},
    };
    for (const auto& c : cases) {
        const std::vector<LeftItem> left{c.left};
        const auto view = ModuleScreenText::done(c.module, c.last, {}, left);
        EXPECT_EQ(view.headline, c.headline) << c.what;
        EXPECT_EQ(OmnisweepText::done(c.last, {}, left).headline.starts_with("Nothing was done."),
                  c.headline.starts_with("Nothing was done."))
            << c.what;
        // What was done in part is not counted as "0 items done"; only a run that did nothing is.
        EXPECT_EQ(std::count_if(view.stats.begin(), view.stats.end(),
                                [](const StatLine& line) { return line.primary == "0 items done"; }),
                  c.headline.starts_with("Nothing was done.") ? 1 : 0)
            << c.what;
        // The line over the items is looked up by its full content because its position varies:
        // other lines may come before it.
        auto count = std::find(view.stats.begin(), view.stats.end(), c.count);
        ASSERT_NE(count, view.stats.end()) << c.what;
        // The item's own line has to follow its count line directly. This check comes first so
        // that the next one has a line to read.
        ASSERT_NE(count + 1, view.stats.end()) << c.what;
        // Only the beginning is compared: the label, "Partly done: " or "Failed: ", and the first
        // words of the item's message.
        EXPECT_TRUE((count + 1)->secondary.starts_with(c.said)) << c.what << ": " << (count + 1)->secondary;
    }
}

// A task says what it did in its own words; the count is left for what else the run removed.
TEST(ModuleScreenTextTest, DoneTasksSayTheirOwnMessages) {
    using P = CleanupRun::Policy;
    using S = CleanupRun::Status;
    const std::vector<TaskOutcome> repaired{
        {"Repair home folder ownership", "Gave you back 3 items in your home folder"}};
    // The message takes the main place and the task's title goes below it, the reverse of their
    // order in the outcome.
    const StatLine repairedLine{"checkmark.circle.fill", "Gave you back 3 items in your home folder",
                                "Repair home folder ownership", "success"};
    // The run did 1 item and that item is the task, so 1 - 1 = 0 items are left to count and the
    // count line is dropped.
    EXPECT_EQ(
        ModuleScreenText::done(AppModule::performance, runOf(P::delete_, S::done, 0, 1), {}, {}, {}, repaired)
            .stats,
        std::vector<StatLine>{repairedLine});
    // With a startup item removed beside it.
    EXPECT_EQ(
        ModuleScreenText::done(AppModule::performance, runOf(P::delete_, S::done, 0, 2), {}, {}, {}, repaired)
            .stats,
        (std::vector<StatLine>{{"checkmark.circle.fill", "1 items done", "nothing else to do", "success"},
                               repairedLine}));
    // Omnisweep's done view may hold other lines too, so only the presence of the task's line is
    // checked.
    const auto sweep = OmnisweepText::done(runOf(P::trash, S::done, 0, 1), {}, {}, {}, repaired).stats;
    EXPECT_NE(std::find(sweep.begin(), sweep.end(), repairedLine), sweep.end());
}

// Compares the whole list of lines, so their order counts as well: what went to the Trash, what
// was deleted for good, side notes, then the items left, each under their count line.
TEST(ModuleScreenTextTest, DoneStatistics) {
    using P = CleanupRun::Policy;
    using S = CleanupRun::Status;
    // A failure is shown as a failure with its own message, never as a guess at why.
    const std::vector<LeftItem> left{{"/home/al/tool.log", "failed", "Operation not permitted"},
                                     {"/var/cache/x", "skipped", "protected path"},
                                     {"task://flush_dns", "failed", "resolvectl: exit status 1"}};
    const std::vector<RunPart> mixed{trashedPart("System Junk", 1, 10), {"Trash Bins", 2, 900, true, true}};
    // Without parts, the run's totals and its policy make the first line. With parts, the totals
    // are split by where each part went: 910 bytes and 3 items become 10 bytes and 1 item moved,
    // 900 bytes and 2 items deleted. An item done in part counts in no total of whole items but
    // its bytes do, so 606208 bytes show as "606 KB" next to "1 items in part". Files that stayed
    // get a line of their own and are not added to the items done.
    struct Case {
        std::optional<CleanupRun> last;
        std::vector<RunPart> parts;
        std::vector<LeftItem> left;
        std::vector<StatLine> stats;
    } cases[] = {
        {runOf(P::trash, S::done, 2000000, 3),
         {},
         {},
         {{"trash.fill", "2 MB moved to the Trash", "3 items · empty the Trash to reclaim the space",
           "success"}}},
        {runOf(P::delete_, S::done, 2000000, 1),
         {},
         {},
         {{"checkmark.circle.fill", "2 MB freed", "1 items", "success"}}},
        {runOf(P::trash, S::done, 0, 1),
         {},
         {},
         {{"trash.fill", "1 items done", "nothing else to do", "success"}}},
        {std::nullopt, {}, {}, {{"checkmark.circle.fill", "0 items done", "nothing else to do", "success"}}},
        {runOf(P::delete_, S::partial, 0, 0, 2, 1),
         {},
         left,
         {{"circle.slash", "0 items done", "everything is where it was", "warning"},
          {"exclamationmark.triangle.fill", "3 items left alone", "2 failed · 1 skipped", "warning"},
          {"xmark", "~/tool.log", "Failed: Operation not permitted", "warning"},
          {"minus", "/var/cache/x", "Skipped: protected path", "warning"},
          {"xmark", "Flush DNS cache", "Failed: resolvectl: exit status 1", "warning"}}},
        {runOf(P::trash, S::done, 910, 3),
         mixed,
         {},
         {{"trash.fill", "10 bytes moved to the Trash", "1 items · empty the Trash to reclaim the space",
           "success"},
          {"trash.slash", "900 bytes deleted for good", "2 items that were in the Trash", "success"}}},
        // The helper's only system item went in part: what it deleted is split from what went to
        // the Trash, though no system item went whole.
        {runOf(P::trash, S::partial, 1089536 + 606208, 3, 1),
         {trashedPart("System Junk", 3, 1089536),
          {"System Junk (system items)", 0, 606208, true, false, false, false, 1}},
         {{"/var/cache/hf5mnt", "deleted", "Partly removed; 148 entries went (Device or resource busy)"}},
         {{"trash.fill", "1.1 MB moved to the Trash", "3 items · empty the Trash to reclaim the space",
           "success"},
          {"trash.slash", "606 KB deleted for good",
           "1 items in part the Trash can't take back: system items and the Trash's own", "success"},
          {"exclamationmark.triangle.fill", "1 items not done in full", "1 done in part", "warning"},
          {"info.circle.fill", "/var/cache/hf5mnt",
           "Partly done: Partly removed; 148 entries went (Device or resource busy)", "warning"}}},
        // An uninstall that took a launcher whose program stays says so.
        {runOf(P::trash, S::done, 9000, 3),
         {trashedPart("Applications", 2, 8000), {"Launchers", 1, 1000, false, false, true, false, 0, true}},
         {},
         {{"trash.fill", "9 KB moved to the Trash", "3 items · empty the Trash to reclaim the space",
           "success"},
          {"info.circle.fill", "1 launcher removed", "removes the launcher; the program it starts stays",
           "muted"}}},
        // Under the delete policy an uninstall still moves to the Trash, as its rows say; what
        // the policy deleted beside it is said apart, with no word of system items.
        {runOf(P::delete_, S::done, 328000, 10),
         {trashedPart("Applications", 10, 328000)},
         {},
         {{"trash.fill", "328 KB moved to the Trash", "10 items · empty the Trash to reclaim the space",
           "success"}}},
        {runOf(P::delete_, S::done, 332000, 11),
         {{"System Junk", 1, 4000, true}, trashedPart("Applications", 10, 328000)},
         {},
         {{"trash.fill", "328 KB moved to the Trash", "10 items · empty the Trash to reclaim the space",
           "success"},
          {"trash.slash", "4 KB deleted for good", "1 items", "success"}}},
        // What a package manager uninstalled is not in the Trash, whatever the policy.
        {runOf(P::trash, S::done, 9000, 3),
         {trashedPart("Applications", 2, 4000), {"Applications (system items)", 1, 5000, true}},
         {},
         {{"trash.fill", "4 KB moved to the Trash", "2 items · empty the Trash to reclaim the space",
           "success"},
          {"trash.slash", "5 KB deleted for good",
           "1 items the Trash can't take back: system items and the Trash's own", "success"}}},
        // Files of a removed app that another app uses stayed, and the outcome says so.
        {runOf(P::trash, S::done, 9000, 1),
         {trashedPart("Applications", 1, 9000), {"Files another app uses", 2, 0, false, false, false, true}},
         {},
         {{"trash.fill", "9 KB moved to the Trash", "1 items · empty the Trash to reclaim the space",
           "success"},
          {"info.circle.fill", "2 files stay", "another app uses them", "muted"}}},
    };
    // The module is Cleanup in every case, also where the parts are applications, so the lines
    // have to come from the run, its parts and the items left. The home folder passed last is what
    // shortens "/home/al/tool.log" to "~/tool.log".
    for (const auto& c : cases)
        EXPECT_EQ(ModuleScreenText::done(AppModule::cleanup, c.last, c.parts, c.left, "/home/al").stats,
                  c.stats);
}

} // namespace
} // namespace kestrova::app
