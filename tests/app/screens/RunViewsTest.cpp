// The running view, its rows of handled items, the removal question and what a run acts on.
#include "screens/module/RunViews.h"

#include "app/SnapshotBuilder.h"
#include "cleanup/Format.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

using C = FindingCategory;

TEST(RunViewsTest, RunningViewFollowsTheLatestEvent) {
    struct Case {
        std::optional<CleanProgressEvent> event;
        double value, total;
        std::string counts;
        std::size_t rows;
    } cases[] = {
        {std::nullopt, 0, 1, "Starting…", 0},
        {CleanProgressEvent{"/h/a", 4200000, 3, 10}, 3, 10, "3 of 10 · 4.2 MB freed", 2},
        {CleanProgressEvent{"/h/a", 0, 0, 0}, 0, 1, "0 of 0 · 0 bytes freed", 1},
        // A total below done never makes a negative "more" row.
        {CleanProgressEvent{"/h/a", 10, 5, 4}, 5, 4, "5 of 4 · 10 bytes freed", 1},
    };
    for (const auto& c : cases) {
        std::vector<CleanProgressEvent> log;
        if (c.event)
            log.push_back(*c.event);
        auto view = RunViews::running("Cleaning up…", c.event, log, "/h");
        EXPECT_EQ(view.value, c.value) << c.counts;
        EXPECT_EQ(view.total, c.total) << c.counts;
        EXPECT_EQ(view.countsLine, c.counts);
        EXPECT_EQ(view.rows.size(), c.rows) << c.counts;
    }
}

// An item is named from the start of its removal on (one folder of many files takes minutes): the
// first one with nothing handled yet, a later one after those handled and before what remains.
// What was handled stays listed; Stop while an item goes says the run is stopping.
TEST(RunViewsTest, TheItemBeingRemovedIsNamedFromItsStart) {
    auto underWay = [](std::string path, int64_t freed, int64_t done, int64_t total) {
        CleanProgressEvent event{std::move(path), freed, done, total};
        event.underWay = true;
        return event;
    };
    struct Case {
        const char* what;
        std::optional<CleanProgressEvent> event;
        std::vector<CleanProgressEvent> handled;
        bool stopping;
        std::string counts;
        std::string note;
        std::vector<ProgressItem> rows;
    } cases[] = {
        {"before the first item", std::nullopt, {}, false, "Starting…", "", {}},
        {"the first and only item",
         underWay("/h/.cache/HugeApp", 0, 0, 1),
         {},
         false,
         "0 of 1 · 0 bytes freed",
         "",
         {{"current", "~/.cache/HugeApp", "", "running"}}},
        {"the first of three",
         underWay("/h/.cache/HugeApp", 0, 0, 3),
         {},
         false,
         "0 of 3 · 0 bytes freed",
         "",
         {{"current", "~/.cache/HugeApp", "", "running"}, {"rest", "2 more…", "", "pending"}}},
        {"the second of three",
         underWay("/h/.cache/b", 4000, 1, 3),
         {{"/h/.cache/a", 4000, 1, 3}},
         false,
         "1 of 3 · 4 KB freed",
         "",
         {{"0-/h/.cache/a", "~/.cache/a", "", "done"},
          {"current", "~/.cache/b", "", "running"},
          {"rest", "1 more…", "", "pending"}}},
        {"Stop while the first item goes",
         underWay("/h/.cache/HugeApp", 0, 0, 1),
         {},
         true,
         "0 of 1 · 0 bytes freed",
         "Stopping…",
         {{"current", "~/.cache/HugeApp", "", "running"}}},
        {"the first item handled",
         CleanProgressEvent{"/h/.cache/HugeApp", 4000, 1, 1},
         {{"/h/.cache/HugeApp", 4000, 1, 1}},
         false,
         "1 of 1 · 4 KB freed",
         "",
         {{"0-/h/.cache/HugeApp", "~/.cache/HugeApp", "last", "done"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto view = RunViews::running("Cleaning up…", c.event, c.handled, "/h", c.stopping);
        EXPECT_EQ(view.countsLine, c.counts);
        EXPECT_EQ(view.note, c.note);
        EXPECT_EQ(view.rows, c.rows);
        EXPECT_FALSE(view.busy);
    }
}

// While the helper works for the run, which may take minutes, the view says what it does as
// administrator and that the run goes on after it; after Stop, that the run ends once the helper
// is done. The bar moves without a measure meanwhile; what was handled stays listed.
TEST(RunViewsTest, WhileTheHelperWorksTheViewSaysWhatAndWhenTheRunGoesOn) {
    using Step = CleanProgressEvent::HelperStep;
    auto working = [](std::string path, int64_t done, int64_t total, Step step, int64_t items,
                      int64_t bytes) {
        CleanProgressEvent event{std::move(path), 0, done, total};
        event.helper = step;
        event.helperItems = items;
        event.helperBytes = bytes;
        return event;
    };
    const std::vector<CleanProgressEvent> handled{{"/h/a", 10, 1, 5}};
    struct Case {
        const char* what;
        std::optional<CleanProgressEvent> event;
        bool stopping;
        bool busy;
        std::string note;
        std::vector<ProgressItem> rows;
    } cases[] = {
        {"a kept cache emptied",
         working("/var/cache/big", 1, 5, Step::emptying, 1, 125431808),
         false,
         true,
         "The helper is emptying /var/cache/big (125.4 MB) as administrator; the run goes on once it is "
         "done.",
         {{"0-/h/a", "~/a", "", "done"},
          {"helper", "/var/cache/big", "as administrator", "running"},
          {"rest", "3 more…", "", "pending"}}},
        {"several system items",
         working("/var/log/x", 1, 5, Step::removing, 4, 2000000),
         false,
         true,
         "The helper is removing 4 system items (2 MB) as administrator; the run goes on once it is done.",
         {{"0-/h/a", "~/a", "", "done"}, {"helper", "4 system items", "as administrator", "running"}}},
        {"one item under the home",
         working("/h/.config/autostart/x.desktop", 1, 5, Step::removing, 1, 0),
         false,
         true,
         "The helper is removing ~/.config/autostart/x.desktop as administrator; the run goes on once it is "
         "done.",
         {{"0-/h/a", "~/a", "", "done"},
          {"helper", "~/.config/autostart/x.desktop", "as administrator", "running"},
          {"rest", "3 more…", "", "pending"}}},
        {"a task",
         working("Run maintenance scripts", 1, 5, Step::runningTask, 1, 0),
         false,
         true,
         "The helper is running \u201CRun maintenance scripts\u201D as administrator; the run goes on once "
         "it "
         "is done.",
         {{"0-/h/a", "~/a", "", "done"},
          {"helper", "Run maintenance scripts", "as administrator", "running"},
          {"rest", "3 more…", "", "pending"}}},
        {"Stop while the helper empties a cache",
         working("/var/cache/big", 1, 5, Step::emptying, 1, 4096),
         true,
         true,
         "Stopping once the helper is done emptying /var/cache/big (4 KB) as administrator.",
         {{"0-/h/a", "~/a", "", "done"},
          {"helper", "/var/cache/big", "as administrator", "running"},
          {"rest", "3 more…", "", "pending"}}},
        {"Stop while a task runs",
         working("Flush DNS cache", 1, 5, Step::runningTask, 1, 0),
         true,
         true,
         "Stopping once the helper is done running \u201CFlush DNS cache\u201D as administrator.",
         {{"0-/h/a", "~/a", "", "done"},
          {"helper", "Flush DNS cache", "as administrator", "running"},
          {"rest", "3 more…", "", "pending"}}},
        {"the helper answered",
         CleanProgressEvent{"/h/a", 10, 1, 5},
         false,
         false,
         "",
         {{"0-/h/a", "~/a", "", "done"}, {"rest", "4 more…", "", "pending"}}},
        {"Stop between two items",
         CleanProgressEvent{"/h/a", 10, 1, 5},
         true,
         false,
         "Stopping…",
         {{"0-/h/a", "~/a", "", "done"}, {"rest", "4 more…", "", "pending"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto view = RunViews::running("Cleaning up…", c.event, handled, "/h", c.stopping);
        EXPECT_EQ(view.busy, c.busy);
        EXPECT_EQ(view.note, c.note);
        EXPECT_EQ(view.rows, c.rows);
        EXPECT_EQ(view.countsLine, "1 of 5 · " + Format::bytes(c.event->bytesFreed) + " freed");
    }
}

TEST(RunViewsTest, ProgressRowsListHandledItemsNewestLastThenWhatRemains) {
    std::vector<CleanProgressEvent> log;
    for (int i = 1; i <= 6; ++i)
        log.push_back({"/home/al/f" + std::to_string(i), i * 100, i, i == 6 ? 6 : 9});
    auto rows = RunViews::progressRows(log, 3, "/home/al");
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], (ProgressItem{"0-/home/al/f1", "~/f1", "", "done"}));
    EXPECT_EQ(rows[5], (ProgressItem{"5-/home/al/f6", "~/f6", "last", "done"}));
    EXPECT_EQ(rows[6], (ProgressItem{"rest", "3 more…", "", "pending"}));
    EXPECT_EQ(RunViews::progressRows(log, 1, "/home/al").back().name, "1 more…");
    EXPECT_EQ(RunViews::progressRows(log, 0, "/home/al").size(), 6u);
    // A task reads by its title, while it runs and when the done view lists it as left alone.
    const std::vector<CleanProgressEvent> tasks{{"task://flush_dns", 0, 1, 1}};
    EXPECT_EQ(RunViews::progressRows(tasks, 0, "/home/al")[0].name, "Flush DNS cache");
    const std::vector<FindingCategory> acted{FindingCategory::maintenanceTask};
    CleanupRun run("s", acted, CleanupRun::Action::run, CleanupRun::Policy::trash);
    run.itemsFailed = 1;
    const std::vector<LeftItem> left{{"task://reindex_spotlight", "failed", "updatedb is not installed"}};
    EXPECT_EQ(RunViews::leftLines(run, left, "/home/al").at(1).primary, "Rebuild the file search index");
}

TEST(RunViewsTest, RunningTitleByModule) {
    using design::AppModule;
    EXPECT_EQ(RunViews::runningTitle(AppModule::performance), "Working on it…");
    EXPECT_EQ(RunViews::runningTitle(AppModule::applications), "Uninstalling…");
    for (auto module : {AppModule::cleanup, AppModule::protection, AppModule::heapwise})
        EXPECT_EQ(RunViews::runningTitle(module), "Cleaning up…");
}

TEST(RunViewsTest, TotalsCountOnlyWhatTheRunActsOn) {
    auto snapshot = test::SnapshotBuilder()
                        .finding("junk", 1000, true, C::systemJunk)
                        .finding("app", 5000, true, C::app)
                        .finding("left", 300, true, C::leftover)
                        .finding("bg", 70, true, C::backgroundItem)
                        .finding("off", 9, false, C::systemJunk)
                        .build();
    struct Case {
        std::vector<FindingCategory> list;
        RemovalTotals totals;
    } cases[] = {
        {{C::systemJunk}, {1, 1000}},
        // Naming leftovers brings the applications part, which takes ticked applications too.
        {{C::leftover}, {2, 5300}},
        {{C::loginItem}, {0, 0}},
        {{C::loginItem, C::backgroundItem}, {1, 70}},
        {{C::privacy, C::update}, {0, 0}},
        {{}, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunViews::selectedIn(snapshot.get(), RunViews::actedCategories(c.list)), c.totals)
            << c.list.size();
    EXPECT_EQ(RunViews::selectedIn(nullptr, RunViews::actedCategories(cases[0].list)), (RemovalTotals{}));
}

// Whatever the policy, a run that takes items from the Trash deletes them for good, and the
// question says so before it starts; a run that only moves to the Trash asks nothing.
TEST(RunViewsTest, RemovalQuestionNamesWhatIsDeletedForGood) {
    using P = CleanupRun::Policy;
    struct Case {
        P policy;
        RemovalTotals totals, inTrash;
        std::string question;
        RemovalTotals forHelper{};
        RemovalTotals toTrash{};
    } cases[] = {
        {P::delete_, {3, 4000}, {}, "Delete 3 items (4 KB) permanently?"},
        {P::delete_, {1, 0}, {}, "Delete 1 items (0 bytes) permanently?"},
        {P::trash, {3, 4000}, {}, ""},
        {P::trash,
         {5, 1'004'000},
         {2, 1'000'000},
         "Move 3 items (4 KB) to the Trash and delete 2 items in the Trash (1 MB) for good?"},
        {P::trash, {2, 1'000'000}, {2, 1'000'000}, "Delete 2 items in the Trash (1 MB) for good?"},
        {P::delete_,
         {5, 1'004'000},
         {2, 1'000'000},
         "Delete 3 items (4 KB) permanently and delete 2 items in the Trash (1 MB) for good?"},
        // The helper deletes what it removes: under the Trash policy that is said too.
        {P::trash,
         {4, 3'000'000},
         {},
         "Move 3 items (1 MB) to the Trash and delete 1 system items (2 MB) for good?",
         {1, 2'000'000}},
        {P::trash,
         {6, 4'000'000},
         {2, 1'000'000},
         "Move 3 items (1 MB) to the Trash and delete 3 items (3 MB) for good (2 in the Trash, 1 system "
         "items)?",
         {1, 2'000'000}},
        {P::trash, {1, 2'000'000}, {}, "Delete 1 system items (2 MB) for good?", {1, 2'000'000}},
        {P::delete_, {4, 3'000'000}, {}, "Delete 4 items (3 MB) permanently?", {1, 2'000'000}},
        // What goes to the Trash under either policy (applications) is never said to be deleted.
        {P::delete_, {10, 328'000}, {}, "", {}, {10, 328'000}},
        {P::trash, {10, 328'000}, {}, "", {}, {10, 328'000}},
        {P::delete_,
         {12, 332'000},
         {},
         "Move 10 items (328 KB) to the Trash and delete 2 items (4 KB) permanently?",
         {},
         {10, 328'000}},
        {P::delete_,
         {14, 1'332'000},
         {2, 1'000'000},
         "Move 10 items (328 KB) to the Trash, delete 2 items (4 KB) permanently and delete 2 items in the "
         "Trash (1 MB) for good?",
         {},
         {10, 328'000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunViews::removalQuestion(c.policy, c.totals, c.inTrash, c.forHelper, c.toTrash),
                  c.question)
            << c.question;
}

// Running the leftovers alone runs the applications part too, which uninstalls every ticked
// application: an application its package manager removes is asked about however the run is named.
TEST(RunViewsTest, TheLeftoversAloneAskAboutTickedApplicationsOfAPackageManager) {
    auto builder =
        test::SnapshotBuilder().finding("editor", 5000, true, C::app).finding("left", 300, true, C::leftover);
    builder.snapshot.findings[0].metadata = R"({"store":"package"})";
    auto snapshot = builder.build();
    const std::vector<FindingCategory> apps{C::app}, leftovers{C::leftover};
    for (auto policy : {CleanupRun::Policy::trash, CleanupRun::Policy::delete_}) {
        const auto asked = RunViews::runQuestion(snapshot.get(), apps, policy);
        EXPECT_FALSE(asked.empty());
        EXPECT_EQ(RunViews::runQuestion(snapshot.get(), leftovers, policy), asked);
    }
}

// Applications and leftovers go to the Trash under the delete policy too: a run's question says so
// of them and names only the rest as deleted permanently, beside a package manager's question too.
TEST(RunViewsTest, UnderTheDeletePolicyApplicationsAreAskedAboutAsGoingToTheTrash) {
    using P = CleanupRun::Policy;
    auto builder = test::SnapshotBuilder()
                       .finding("junk", 1000, true, C::systemJunk)
                       .finding("editor", 5000, true, C::app)
                       .finding("left", 300, true, C::leftover);
    builder.snapshot.findings[1].metadata = R"({"store":"appimage"})";
    auto trashed = builder.build();
    builder.snapshot.findings[1].metadata = R"({"store":"package"})";
    auto packaged = builder.build();
    const std::string uninstall =
        "Move 1 leftover items (300 bytes) to the Trash? Uninstall 1 apps through the "
        "package manager? They can't be restored from the Trash.";
    struct Case {
        const char* what;
        std::shared_ptr<const SessionSnapshot> snapshot;
        std::vector<FindingCategory> list;
        P policy;
        std::string question;
    };
    const std::vector<Case> cases{
        {"an uninstall alone", trashed, {C::app}, P::delete_, ""},
        {"an uninstall alone under the Trash policy", trashed, {C::app}, P::trash, ""},
        {"with junk",
         trashed,
         {C::systemJunk, C::app},
         P::delete_,
         "Move 2 items (5 KB) to the Trash and delete 1 items (1 KB) permanently?"},
        {"junk alone", trashed, {C::systemJunk}, P::delete_, "Delete 1 items (1 KB) permanently?"},
        {"a package and junk",
         packaged,
         {C::systemJunk, C::app},
         P::delete_,
         uninstall + " Delete 1 items (1 KB) permanently?"},
        {"a package alone", packaged, {C::app}, P::delete_, uninstall},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunViews::runQuestion(c.snapshot.get(), c.list, c.policy), c.question) << c.what;
}

// Where the Trash has no room for what a run would move there, the window asks the delete policy's
// question instead, says why, and the run deletes; the Trash is asked only about the user's own
// files that would go there: not about the Trash's own items, the helper's, or under the delete
// policy but for applications, which go to the Trash under either.
TEST(RunViewsTest, WhatTheTrashHasNoRoomForIsOfferedForDeletion) {
    using P = CleanupRun::Policy;
    test::SnapshotBuilder builder;
    builder.finding("cache", 2000, true)
        .finding("unticked", 7000, false)
        .finding("old", 1000, true, C::trash)
        .finding("system", 4000, true)
        .finding("tool", 5000, true, C::app);
    builder.snapshot.findings[3].needsHelper = true;
    const auto snapshot = builder.build();
    const std::string detail(RunViews::trashFullDetail);
    struct Case {
        const char* what;
        std::vector<FindingCategory> list;
        P policy;
        bool room;
        RunViews::RunAsk ask;
        std::vector<std::string> asked;
    };
    const std::vector<Case> cases{
        {"room in the Trash", {C::systemJunk}, P::trash, true,
         {"Move 1 items (2 KB) to the Trash and delete 1 system items (4 KB) for good?", "", false},
         {"/home/user/cache"}},
        {"no room", {C::systemJunk}, P::trash, false,
         {"Delete 2 items (6 KB) permanently?", detail, true}, {"/home/user/cache"}},
        {"no room, with the Trash's own", {C::systemJunk, C::trash}, P::trash, false,
         {"Delete 2 items (6 KB) permanently and delete 1 items in the Trash (1 KB) for good?", detail, true},
         {"/home/user/cache"}},
        {"the Trash's own alone", {C::trash}, P::trash, false,
         {"Delete 1 items in the Trash (1 KB) for good?", "", false}, {}},
        {"the delete policy", {C::systemJunk}, P::delete_, false,
         {"Delete 2 items (6 KB) permanently?", "", false}, {}},
        // An application no package manager removes goes to the Trash under either policy.
        {"an application", {C::app}, P::delete_, false,
         {"Delete 1 items (5 KB) permanently?", detail, true}, {"/home/user/tool"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        const auto ask = RunViews::runAsk(snapshot.get(), c.list, c.policy, nullptr,
                                          [&](const std::vector<std::string>& paths) {
                                              asked = paths;
                                              return c.room;
                                          });
        EXPECT_EQ(ask.question, c.ask.question) << c.what;
        EXPECT_EQ(ask.detail, c.ask.detail) << c.what;
        EXPECT_EQ(ask.forGood, c.ask.forGood) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

// A task removes nothing: a run of tasks alone is not asked about as a deletion, and one with
// something to delete asks about that alone.
TEST(RunViewsTest, TasksAreNotAskedAboutAsDeletions) {
    using P = CleanupRun::Policy;
    auto snapshot = test::SnapshotBuilder()
                        .finding("flush", 0, true, C::maintenanceTask)
                        .finding("scripts", 0, true, C::maintenanceTask)
                        .finding("junk", 1000, true, C::systemJunk)
                        .build();
    const struct {
        const char* what;
        std::vector<FindingCategory> list;
        P policy;
        std::string question;
    } cases[] = {
        {"tasks alone, deleting", {C::maintenanceTask}, P::delete_, ""},
        {"tasks alone", {C::maintenanceTask}, P::trash, ""},
        {"tasks and junk, deleting",
         {C::systemJunk, C::maintenanceTask},
         P::delete_,
         "Delete 1 items (1 KB) permanently?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunViews::runQuestion(snapshot.get(), c.list, c.policy), c.question) << c.what;
}

// A whole-module run that deletes asks as the manager does when it takes every copy of a file; one
// that only moves to the Trash asks nothing.
TEST(RunViewsTest, ARunTakingEveryCopyOfAFileSaysSo) {
    using P = CleanupRun::Policy;
    struct Case {
        const char* what;
        bool secondCopyTicked;
        P policy;
        std::string question;
    };
    const std::vector<Case> cases{
        {"every copy", true, P::delete_,
         "Delete 2 items (2 KB) permanently? Every copy of 1 file is ticked: no copy of it will be left."},
        {"one copy stays", false, P::delete_, "Delete 1 items (1 KB) permanently?"},
        {"every copy to the Trash", true, P::trash, ""},
    };
    for (const auto& c : cases) {
        test::SnapshotBuilder builder;
        builder.group("report", C::duplicate)
            .finding("copy1", 1000, true, C::duplicate, "report")
            .finding("copy2", 1000, c.secondCopyTicked, C::duplicate, "report");
        const std::vector<FindingCategory> heapwise{C::largeOld, C::duplicate, C::download};
        EXPECT_EQ(RunViews::runQuestion(builder.build().get(), heapwise, c.policy), c.question) << c.what;
    }
}

// Removing an entry no package owns takes its launcher; the question before and the outcome after
// say that the program it starts stays.
TEST(RunViewsTest, LaunchersOnlyAreSaidToLeaveTheirPrograms) {
    struct Case {
        const char* what;
        std::vector<const char*> metadata; // of the ticked applications
        const char* question;
    };
    const std::vector<Case> cases{
        // A plain Trash run asks nothing here; the manager's question says it.
        {"a launcher alone", {R"({"launcher_only":true,"store":"direct"})"}, ""},
        {"a launcher and a packaged app",
         {R"({"launcher_only":true,"store":"direct"})", R"({"store":"package"})"},
         "Move 1 apps and their files to the Trash? This removes the launcher; the program it starts "
         "stays. Uninstall 1 apps through the package manager? They can't be restored from the Trash."},
        {"an entry that takes its program along and a packaged app",
         {R"({"store":"direct"})", R"({"store":"package"})"},
         "Move 1 apps and their files to the Trash? Uninstall 1 apps through the package manager? They "
         "can't be restored from the Trash."},
    };
    for (const auto& c : cases) {
        test::SnapshotBuilder builder;
        for (size_t i = 0; i < c.metadata.size(); ++i)
            builder.finding("app" + std::to_string(i), 5000, true, C::app);
        for (size_t i = 0; i < c.metadata.size(); ++i)
            builder.snapshot.findings[i].metadata = c.metadata[i];
        auto snapshot = builder.build();
        const std::vector<FindingCategory> apps{C::app};
        EXPECT_EQ(RunViews::runQuestion(snapshot.get(), apps, CleanupRun::Policy::trash), c.question)
            << c.what;
    }

    const RunPart applications{"Applications", 2, 9000, false, false, false};
    const RunPart one{"Launchers", 1, 300, false, false, true};
    const RunPart two{"Launchers", 2, 600, false, false, true};
    EXPECT_TRUE(RunViews::launcherLines(std::vector{applications}).empty());
    EXPECT_EQ(RunViews::launcherLines(std::vector{applications, one}),
              (std::vector<StatLine>{{"info.circle.fill", "1 launcher removed",
                                      "removes the launcher; the program it starts stays", "muted"}}));
    EXPECT_EQ(RunViews::launcherLines(std::vector{two}),
              (std::vector<StatLine>{{"info.circle.fill", "2 launchers removed",
                                      "removes the launchers; the programs they start stay", "muted"}}));
}

// What of a removed app's files another app uses stays: the question before and the outcome after
// say how many.
TEST(RunViewsTest, FilesAnotherAppUsesAreSaidToStay) {
    test::SnapshotBuilder builder;
    builder.finding("old", 5000, true, C::app);
    builder.finding("packaged", 5000, true, C::app);
    builder.snapshot.findings[0].metadata = R"({"shared_files":1,"store":"appimage"})";
    builder.snapshot.findings[1].metadata = R"({"shared_files":2,"store":"package"})";
    auto snapshot = builder.build();
    const std::vector<FindingCategory> apps{C::app};
    EXPECT_EQ(RunViews::runQuestion(snapshot.get(), apps, CleanupRun::Policy::trash),
              "Move 1 apps and their files to the Trash? Uninstall 1 apps through the package manager? They "
              "can't be restored from the Trash. 3 of their files stay because another app uses them.");

    // Two versions sharing a folder, as the scan records it: with both ticked it stays with neither
    // and goes once with them; with one, it stays with the other.
    struct Case {
        bool bothTicked;
        std::string question;
        RemovalTotals selected;
    };
    for (const auto& c : std::vector<Case>{
             {true,
              "Move 1 apps and their files to the Trash? Uninstall 1 apps through the package manager? They "
              "can't be restored from the Trash.",
              {2, 310000}},
             {false,
              "Uninstall 1 apps through the package manager? They can't be restored from the Trash. 1 of its "
              "files stays because another app uses it.",
              {1, 5000}},
         }) {
        test::SnapshotBuilder versions;
        versions.finding("old", 5000, true, C::app);
        versions.finding("new", 5000, c.bothTicked, C::app);
        versions.snapshot.findings[0].metadata =
            R"({"bundle_id":"old","shared":[{"bytes":300000,"path":"\/h\/.config\/o","users":["new"]}],)"
            R"("shared_files":1,"store":"package"})";
        versions.snapshot.findings[1].metadata =
            R"({"bundle_id":"new","shared":[{"bytes":300000,"path":"\/h\/.config\/o","users":["old"]}],)"
            R"("shared_files":1,"store":"appimage"})";
        auto both = versions.build();
        EXPECT_EQ(RunViews::runQuestion(both.get(), apps, CleanupRun::Policy::trash), c.question);
        EXPECT_EQ(RunViews::selectedIn(both.get(), RunViews::actedCategories(apps)), c.selected);
    }

    const RunPart applications{"Applications", 1, 9000};
    const RunPart one{"Files another app uses", 1, 0, false, false, false, true};
    EXPECT_TRUE(RunViews::sharedLines(std::vector{applications}).empty());
    EXPECT_EQ(RunViews::sharedLines(std::vector{applications, one}),
              (std::vector<StatLine>{{"info.circle.fill", "1 file stays", "another app uses it", "muted"}}));
}

TEST(RunViewsTest, TrashTotalsCountOnlyRunsThatTakeTheTrash) {
    auto snapshot = test::SnapshotBuilder()
                        .finding("trashed", 700, true, C::trash)
                        .finding("unticked", 80, false, C::trash)
                        .finding("cache", 5, true, C::systemJunk)
                        .build();
    EXPECT_EQ(RunViews::selectedInTrash(snapshot.get(),
                                        RunViews::actedCategories(std::vector{C::systemJunk, C::trash})),
              (RemovalTotals{1, 700}));
    EXPECT_EQ(
        RunViews::selectedInTrash(snapshot.get(), RunViews::actedCategories(std::vector{C::systemJunk})),
        (RemovalTotals{}));
}

} // namespace
} // namespace kestrova::app
