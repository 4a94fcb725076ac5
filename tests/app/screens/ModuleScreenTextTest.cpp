// What the module screen shows: results headline and tiles, and the done view, as tables.
#include "screens/module/ModuleScreenText.h"

#include "app/SnapshotBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrova::app {
namespace {

using C = FindingCategory;
using design::AppModule;
using test::runOf;
using test::SnapshotBuilder;

const ModuleTile& tileOf(const ModuleSummary& summary, C category) {
    auto found = std::find_if(summary.tiles.begin(), summary.tiles.end(),
                              [&](const ModuleTile& tile) { return tile.category == rawValue(category); });
    EXPECT_NE(found, summary.tiles.end()) << rawValue(category);
    return *found;
}

Finding& withMeta(SnapshotBuilder& builder, std::string json) {
    builder.snapshot.findings.back().metadata = std::move(json);
    return builder.snapshot.findings.back();
}

TEST(ModuleScreenTextTest, Headline) {
    struct Case {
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
    for (const auto& c : cases)
        EXPECT_EQ(ModuleScreenText::summary(ModuleSpec::cleanup, c.snapshot.get(), {}, 0).headline,
                  c.headline);
}

TEST(ModuleScreenTextTest, CategoryTiles) {
    auto snapshot = SnapshotBuilder()
                        .finding("a", 2000, true, C::systemJunk)
                        .finding("b", 1000, false, C::systemJunk)
                        .finding("c", 0, false, C::trash)
                        .finding("d", 0, false, C::trash)
                        .build();
    struct Case {
        C category;
        std::set<C> excluded;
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
        // Not live: dimmed with no action; its unit wins over an exclusion, whose Enable still works.
        {C::aiClutter,
         {},
         {"ai_clutter", "dimmed", "0 items", "not in this build", "AI Clutter", "Clean Up", "", false}},
        {C::aiClutter,
         {C::aiClutter},
         {"ai_clutter", "dimmed", "0 items", "not in this build", "AI Clutter", "Clean Up", "enable", false}},
        {C::systemJunk,
         {C::systemJunk},
         {"system_junk", "dimmed", "3 KB", "excluded in Settings ▸ Scanning", "System Junk", "Clean Up",
          "enable", false}},
    };
    for (const auto& c : cases) {
        auto summary = ModuleScreenText::summary(ModuleSpec::cleanup, snapshot.get(), c.excluded, 0);
        EXPECT_EQ(tileOf(summary, c.category), c.tile) << rawValue(c.category);
    }
}

TEST(ModuleScreenTextTest, ApplicationsTileCountsUnusedAppsInItsStatAndAllAppsInItsUnit) {
    SnapshotBuilder builder;
    builder.finding("a", 2000000, true, C::app);
    withMeta(builder, R"({"unused":true})");
    builder.finding("b", 1000000, false, C::app);
    withMeta(builder, R"({"unused":"false"})");
    builder.finding("c", 500, false, C::app);
    auto summary = ModuleScreenText::summary(ModuleSpec::applications, builder.build().get(), {}, 0);
    const auto& tile = tileOf(summary, C::app);
    EXPECT_EQ(tile.stat, "1 unused");
    EXPECT_EQ(tile.unit, "of 3 apps · 3 MB · 1 selected");

    auto none = SnapshotBuilder().finding("x", 10, false, C::app).build();
    EXPECT_EQ(tileOf(ModuleScreenText::summary(ModuleSpec::applications, none.get(), {}, 0), C::app).stat,
              "0 unused");
}

TEST(ModuleScreenTextTest, MaintenanceTileOnlyOnPerformance) {
    auto withTasks = ModuleScreenText::summary(ModuleSpec::performance, nullptr, {}, 3);
    ASSERT_EQ(withTasks.tiles.size(), ModuleSpec::performance.categories.size() + 1);
    EXPECT_EQ(withTasks.tiles.front(),
              (ModuleTile{"", "action", "3 tasks", "weekly set: DNS cache, RAM, maintenance scripts",
                          "Recommended", "Run Tasks", "runTasks", false}));
    auto without = ModuleScreenText::summary(ModuleSpec::performance, nullptr, {}, 0);
    EXPECT_EQ(without.tiles.front().kind, "info");
    EXPECT_EQ(without.tiles.front().stat, "Needs the helper");
    EXPECT_EQ(without.tiles.front().primaryAction, "");
    EXPECT_EQ(ModuleScreenText::summary(ModuleSpec::cleanup, nullptr, {}, 3).tiles.size(),
              ModuleSpec::cleanup.categories.size());
}

TEST(ModuleScreenTextTest, ActionCountsOnlySelectedLiveFindings) {
    auto snapshot = SnapshotBuilder()
                        .finding("a", 100, false, C::systemJunk)
                        .finding("b", 100, true, C::largeOld)
                        .build();
    EXPECT_EQ(ModuleScreenText::summary(ModuleSpec::cleanup, snapshot.get(), {}, 0).selected.count, 0);
    auto ticked = SnapshotBuilder().finding("a", 100, true, C::trash).build();
    EXPECT_EQ(ModuleScreenText::summary(ModuleSpec::cleanup, ticked.get(), {}, 0).selected,
              (RemovalTotals{1, 100}));
}

TEST(ModuleScreenTextTest, DoneHeadlineNeverClaimsWhatDidNotHappen) {
    using P = CleanupRun::Policy;
    using S = CleanupRun::Status;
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
    const std::vector<RunPart> mixed{{"System Junk", 1, 10}, {"Trash Bins", 2, 900, true, true}};
    EXPECT_EQ(ModuleScreenText::done(AppModule::cleanup, runOf(P::trash, S::done, 910, 3), mixed).headline,
              "Cleaned. The Trash has the rest; what was in it is deleted for good.");
    const std::vector<RunPart> helperDeleted{{"System Junk", 1, 10},
                                             {"System Junk (system items)", 2, 900, true}};
    EXPECT_EQ(
        ModuleScreenText::done(AppModule::cleanup, runOf(P::trash, S::done, 910, 3), helperDeleted).headline,
        "Cleaned. The Trash has the rest; some items are deleted for good.");
    const std::vector<RunPart> trashOnly{{"Trash Bins", 2, 900, true, true}};
    EXPECT_EQ(
        ModuleScreenText::done(AppModule::cleanup, runOf(P::trash, S::done, 900, 2), trashOnly).headline,
        "Cleaned. Removed for good.");
}

TEST(ModuleScreenTextTest, DoneStatistics) {
    using P = CleanupRun::Policy;
    using S = CleanupRun::Status;
    // A failure is shown as a failure with its own message, never as a guess at why.
    const std::vector<LeftItem> left{{"/home/al/tool.log", "failed", "Operation not permitted"},
                                     {"/var/cache/x", "skipped", "protected path"},
                                     {"task://flush_dns", "failed", "resolvectl: exit status 1"}};
    const std::vector<RunPart> mixed{{"System Junk", 1, 10}, {"Trash Bins", 2, 900, true, true}};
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
         {{"checkmark.circle.fill", "0 items done", "nothing else to do", "success"},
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModuleScreenText::done(AppModule::cleanup, c.last, c.parts, c.left, "/home/al").stats,
                  c.stats);
}

} // namespace
} // namespace kestrova::app
