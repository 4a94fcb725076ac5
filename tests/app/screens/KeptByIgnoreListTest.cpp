// The questions before a run count what the run takes: a ticked item the ignore list keeps now (a
// rule added after the scan) is left out of their count and bytes, in every module's question and
// the finding manager's, under either policy.
#include "state/KeptByIgnoreList.h"

#include "app/SnapshotBuilder.h"
#include "database/AppDatabase.h"
#include "models/IgnoreRule.h"
#include "screens/manager/ManagerRules.h"
#include "screens/module/RunViews.h"
#include "screens/omnisweep/OmnisweepText.h"
#include "state/ModuleSpec.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::app {
namespace {

using C = FindingCategory;
using P = CleanupRun::Policy;
using test::SnapshotBuilder;

// A ticked finding of the snapshot is put on the ignore list after the scan, as the settings add
// a rule: the questions read as if it were not in the snapshot at all.
TEST(KeptByIgnoreList, QuestionsLeaveOutWhatTheIgnoreListKeepsNow) {
    const auto packaged = nlohmann::json{{"store", "package"}}.dump();
    struct Case {
        const char* what;
        const ModuleSpec& module;
        // The run's list; the manager's question is the ignored finding's category's.
        std::vector<C> list;
        P policy;
        std::function<void(SnapshotBuilder&)> findings;
        // The finding the rule keeps, and the rule's scope ("settings" rules hold in every scope).
        std::string ignored;
        std::string scope = "other";
        std::string addedFrom = "settings";
        // What the module screen and the manager ask, when given; every other row asks what the
        // snapshot without the ignored finding asks. (A kept copy of a duplicate is no such row:
        // it still keeps its file.)
        std::optional<std::string> question = {};
        std::optional<std::string> managerQuestion = {};
    };
    const auto junk = [](SnapshotBuilder& b) {
        b.finding("j1", 300'000, true).finding("j2", 200'000, true).finding("j3", 100'000, false);
    };
    // Three files with two copies each, every copy ticked.
    const auto copies = [](SnapshotBuilder& b) {
        for (std::string set : {"a", "b", "c"}) {
            b.group(set, C::duplicate);
            for (std::string n : {"1", "2"})
                b.finding(set + n, 200'000, true, C::duplicate, set);
        }
    };
    const std::vector<Case> cases{
        {"cleanup junk to the Trash: nothing for good",
         ModuleSpec::cleanup, {C::systemJunk}, P::trash, junk, "j1", "other", "settings", "",
         "Move 1 items (200 KB) to the Trash?"},
        {"cleanup junk deleted", ModuleSpec::cleanup, {C::systemJunk}, P::delete_, junk, "j1",
         "other", "settings", "Delete 1 items (200 KB) permanently?"},
        {"a scope's own rule", ModuleSpec::cleanup, {C::systemJunk}, P::delete_, junk, "j2",
         "system_junk", "results", "Delete 1 items (300 KB) permanently?"},
        {"the Trash emptied",
         ModuleSpec::cleanup,
         {C::systemJunk, C::trash},
         P::trash,
         [](SnapshotBuilder& b) {
             b.finding("j1", 100'000, true).finding("t1", 400'000, true, C::trash).finding(
                 "t2", 500'000, true, C::trash);
         },
         "t2", "other", "settings",
         "Move 1 items (100 KB) to the Trash and delete 1 items in the Trash (400 KB) for good?"},
        {"a system item the helper deletes",
         ModuleSpec::cleanup,
         {C::systemJunk},
         P::trash,
         [](SnapshotBuilder& b) {
             b.finding("j1", 100'000, true).finding("s1", 700'000, true).finding("s2", 800'000, true);
             b.snapshot.findings[1].needsHelper = true;
             b.snapshot.findings[2].needsHelper = true;
         },
         "s2", "other", "settings",
         "Move 1 items (100 KB) to the Trash and delete 1 system items (700 KB) for good?"},
        {"every copy ticked, one copy kept",
         ModuleSpec::clutter, {C::duplicate}, P::delete_, copies, "c2", "other", "settings",
         "Delete 5 items (1 MB) permanently? Every copy of 2 files is ticked: no copy of them will be "
         "left.",
         "Delete 5 items (1 MB) permanently? Every copy of 2 files is ticked: no copy of them will be "
         "left."},
        {"a copy kept by the duplicates' own rule", ModuleSpec::clutter, {C::duplicate}, P::trash, copies,
         "a1", "duplicates", "results", "",
         "Move 5 items (1 MB) to the Trash? Every copy of 2 files is ticked: no copy of them will be "
         "left."},
        {"downloads deleted",
         ModuleSpec::clutter,
         {C::download, C::largeOld},
         P::delete_,
         [](SnapshotBuilder& b) {
             b.finding("d1", 100'000, true, C::download).finding("l1", 900'000, true, C::largeOld);
         },
         "l1", "other", "settings", "Delete 1 items (100 KB) permanently?"},
        {"an app's leftover",
         ModuleSpec::applications,
         {C::app, C::leftover},
         P::delete_,
         [&](SnapshotBuilder& b) {
             b.finding("app", 5'000'000, true, C::app).finding("l1", 100'000, true, C::leftover).finding(
                 "l2", 200'000, true, C::leftover);
             b.snapshot.findings[0].metadata = packaged;
         },
         "l2", "uninstaller", "results"},
        {"Omnisweep",
         ModuleSpec::cleanup,
         OmnisweepText::runCategories(),
         P::delete_,
         [](SnapshotBuilder& b) {
             b.finding("j1", 100'000, true).finding("t1", 200'000, true, C::trash).finding(
                 "m1", 300'000, true, C::mailAttachments);
         },
         "m1", "other", "settings"},
    };
    for (const auto& c : cases) {
        SnapshotBuilder all;
        c.findings(all);
        SnapshotBuilder without = all;
        std::erase_if(without.snapshot.findings, [&](const Finding& f) { return f.id == c.ignored; });
        ASSERT_EQ(without.snapshot.findings.size() + 1, all.snapshot.findings.size()) << c.what;
        const Finding& ignored = *std::find_if(all.snapshot.findings.begin(), all.snapshot.findings.end(),
                                               [&](const Finding& f) { return f.id == c.ignored; });
        auto db = AppDatabase::inMemory();
        db->write({}, [&](Connection& connection) {
            IgnoreRule rule(c.scope, "path", ignored.path, c.addedFrom);
            connection.insert(rule);
        });
        const KeptByIgnoreList kept = KeptByIgnoreList::load(*db);
        ASSERT_TRUE(kept.keeps(ignored)) << c.what;
        const auto snapshot = all.build(), rest = without.build();

        const auto asked = RunViews::runQuestion(snapshot.get(), c.list, c.policy, &kept);
        EXPECT_EQ(asked, c.question.value_or(RunViews::runQuestion(rest.get(), c.list, c.policy))) << c.what;

        manager::Query query;
        query.category = ignored.category;
        const auto now = std::chrono::system_clock::now();
        const auto digested =
            manager::digest(snapshot.get(), c.module.categories, query, c.policy, now, {}, {}, true, &kept);
        const auto expected = manager::digest(rest.get(), c.module.categories, query, c.policy, now);
        EXPECT_EQ(digested.confirm, c.managerQuestion.value_or(expected.confirm)) << c.what;
        EXPECT_EQ(digested.confirmDeletes, expected.confirmDeletes) << c.what;
        // The selection itself is the user's: every ticked item is still counted as selected.
        EXPECT_EQ(digested.summary,
                  manager::digest(snapshot.get(), c.module.categories, query, c.policy, now).summary)
            << c.what;
    }
}

// A ticked folder that holds a kept path (a rule inside it) is not kept: the run empties it around
// what stays, so the question counts it, with the bytes the scan measured. A rule of another scope,
// ignored from another module's results, keeps nothing here.
TEST(KeptByIgnoreList, AFolderHoldingAKeptPathIsCountedWhole) {
    SnapshotBuilder b;
    b.finding("cache", 1'000'000, true).finding("j2", 200'000, true);
    const std::string folder = b.snapshot.findings[0].path;
    struct Case {
        const char* what;
        IgnoreRule rule;
    } cases[] = {
        {"a file inside the folder", IgnoreRule("other", "path", folder + "/keep.db", "settings")},
        {"a pattern inside the folder", IgnoreRule("other", "glob", folder + "/*.db", "settings")},
        {"another scope's rule", IgnoreRule("downloads", "path", folder, "results")},
    };
    for (const auto& c : cases) {
        auto db = AppDatabase::inMemory();
        db->write({}, [&](Connection& connection) {
            IgnoreRule rule = c.rule;
            connection.insert(rule);
        });
        const KeptByIgnoreList kept = KeptByIgnoreList::load(*db);
        const auto snapshot = b.build();
        const std::vector<C> list{C::systemJunk};
        EXPECT_EQ(RunViews::runQuestion(snapshot.get(), list, P::delete_, &kept),
                  "Delete 2 items (1.2 MB) permanently?")
            << c.what;
        manager::Query query;
        query.category = C::systemJunk;
        EXPECT_EQ(manager::digest(snapshot.get(), ModuleSpec::cleanup.categories, query, P::delete_,
                                  std::chrono::system_clock::now(), {}, {}, true, &kept)
                      .confirm,
                  "Delete 2 items (1.2 MB) permanently?")
            << c.what;
    }
}

} // namespace
} // namespace kestrova::app
