/*
 * Checks how findings get ticked and unticked, how the smart selection picks them, and how
 * ignoring a finding replaces it with a stored rule. The tests put groups and findings into the
 * fixture's database, call the static SelectionService functions on it, and then read the rows
 * back through state(), rules() or the fixture's fetch calls. The Finding objects returned by
 * add() are snapshots from before those calls, so they supply ids and paths but cannot show a
 * result.
 */
#include "cleanup/SelectionService.h"

#include "support/SessionFixture.h"
#include "models/IgnoreRule.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using Reason = Finding::SelectionReason;

class SelectionServiceTest : public ::testing::Test {
protected:
    // Reads the row again by id, since the service changes the database and not the Finding held
    // by the test. The result is dereferenced unchecked, so the finding must still exist; after
    // ignore() use fixture.fetch() directly.
    std::pair<bool, Reason> state(const Finding& f) {
        auto back = fixture.fetch(f.id);
        return {back->selected, back->selectionReason};
    }
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> rules() {
        // Default rules are filtered out so that the expected lists hold just what ignore() added,
        // and rowid order makes them comparable in the order of the calls.
        auto all = fixture.db->read(
            [&](Connection& c) { return c.fetchAll<IgnoreRule>("WHERE is_default = 0 ORDER BY rowid"); });
        std::vector<std::tuple<std::string, std::string, std::string, std::string>> out;
        for (const auto& rule : all)
            out.emplace_back(rule.module, rule.kind, rule.value, rule.addedFrom);
        return out;
    }

    // GoogleTest builds a new test object for each TEST_F, so every test starts with its own
    // session and database.
    test::SessionFixture fixture;
};

TEST_F(SelectionServiceTest, TicksAndUnticksOnlyUnlockedFindings) {
    auto a = fixture.add({.path = "/a", .selected = false});
    auto b = fixture.add({.path = "/b", .selected = false});
    auto locked = fixture.add({.path = "/l", .selected = false, .locked = true});
    auto lockedTicked = fixture.add({.path = "/lt", .selected = true, .locked = true});

    // An empty id list must change nothing; it does not mean "all findings".
    SelectionService::set(*fixture.db, std::vector<std::string>{}, true);
    EXPECT_EQ(state(a), std::pair(false, Reason::none));

    // Locked ids may be passed along with unlocked ones: they are skipped without stopping the
    // change to the others.
    SelectionService::set(*fixture.db, std::vector{a.id, locked.id, lockedTicked.id}, true);
    EXPECT_EQ(state(a), std::pair(true, Reason::manual));
    EXPECT_EQ(state(b), std::pair(false, Reason::none));
    EXPECT_EQ(state(locked), std::pair(false, Reason::none));

    // Unticking also resets the reason to none. The locked finding that was stored ticked keeps
    // both its tick and its manual reason, so the lock works in both directions.
    SelectionService::set(*fixture.db, std::vector{a.id, lockedTicked.id}, false);
    EXPECT_EQ(state(a), std::pair(false, Reason::none));
    EXPECT_EQ(state(lockedTicked), std::pair(true, Reason::manual));
}

TEST_F(SelectionServiceTest, SelectAllKeepsToItsSessionAndCategory) {
    test::SessionFixture other;
    auto mine = fixture.add({.path = "/m", .selected = false});
    auto otherCategory = fixture.add({.path = "/t", .category = FindingCategory::trash, .selected = false});
    auto locked = fixture.add({.path = "/l", .selected = false, .locked = true});
    // A second session sharing the database: its finding must stay as it is.
    ScanSession second(Module::cleanup, std::nullopt, true);
    // Has the same category as the call below and is unlocked, so the session id is the one thing
    // that keeps it from being ticked.
    Finding foreign(second.id, std::nullopt, FindingCategory::systemJunk, "/o", "o", std::nullopt, 0,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, Reason::none, false);
    fixture.db->write({}, [&](Connection& c) {
        c.insert(second);
        c.insert(foreign);
    });

    // Each of the other three findings fails one condition: otherCategory the category, locked the
    // lock, foreign the session.
    SelectionService::setAll(*fixture.db, fixture.session.id, FindingCategory::systemJunk, true);
    EXPECT_EQ(state(mine), std::pair(true, Reason::manual));
    EXPECT_EQ(state(otherCategory), std::pair(false, Reason::none));
    EXPECT_EQ(state(locked), std::pair(false, Reason::none));
    EXPECT_EQ(state(foreign), std::pair(false, Reason::none));

    SelectionService::setAll(*fixture.db, fixture.session.id, FindingCategory::systemJunk, false);
    EXPECT_EQ(state(mine), std::pair(false, Reason::none));
}

TEST_F(SelectionServiceTest, SmartSelectionAppliesGroupDefaultsAndTheSmartOverride) {
    // This group is off by default, while the fixture's own group is on by default; the cases
    // below need one of each to tell an override from a default.
    auto xcode = fixture.addGroup(FindingCategory::systemJunk, "Xcode Junk");
    struct Case {
        std::string name;
        std::optional<std::string> group; // absent: the fixture's "User Cache Files" group
        std::string metadata;
        bool locked;
        bool before;
        std::pair<bool, Reason> after;
    };
    // In each unlocked row the stored state differs from the expected one, so a call that did
    // nothing would fail it. For "hand tick replaced" just the reason changes, from manual to
    // smart. A "smart" value that is not a boolean, or metadata that does not parse, falls back to
    // the group's default: off for {"smart":1} under Xcode Junk, on for "{oops" under User Cache
    // Files.
    const Case cases[] = {
        {"default ticks", std::nullopt, "{}", false, false, {true, Reason::smart}},
        {"hand tick replaced", std::nullopt, "{}", false, true, {true, Reason::smart}},
        {"override unticks", std::nullopt, R"({"smart":false})", false, true, {false, Reason::none}},
        {"override ticks", xcode, R"({"smart":true})", false, false, {true, Reason::smart}},
        {"default unticks", xcode, "{}", false, true, {false, Reason::none}},
        {"not a boolean", xcode, R"({"smart":1})", false, true, {false, Reason::none}},
        {"not json", std::nullopt, "{oops", false, false, {true, Reason::smart}},
        {"locked untouched", std::nullopt, "{}", true, false, {false, Reason::none}},
    };
    std::vector<Finding> findings;
    for (const auto& c : cases)
        findings.push_back(fixture.add({.path = "/" + c.name,
                                        .selected = c.before,
                                        .locked = c.locked,
                                        .metadata = c.metadata,
                                        .groupId = c.group}));
    // The fixture files a finding under a group when none is named, so the group has to be removed
    // by SQL afterwards. Without a group there is no default to apply, and the finding stays
    // unticked.
    auto ungrouped = fixture.add({.path = "/ungrouped", .selected = false});
    fixture.db->write({}, [&](Connection& c) {
        c.execute("UPDATE finding SET group_id = NULL WHERE id = ?", ungrouped.id);
    });

    SelectionService::smart(*fixture.db, fixture.session.id, FindingCategory::systemJunk);
    // The findings were added in the order of the cases, so one index serves both.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(state(findings[i]), cases[i].after) << cases[i].name;
    EXPECT_EQ(state(ungrouped), std::pair(false, Reason::none));

    // A category without groups in the session changes nothing.
    SelectionService::smart(*fixture.db, fixture.session.id, FindingCategory::trash);
    EXPECT_EQ(state(findings[0]), std::pair(true, Reason::smart));
}

TEST_F(SelectionServiceTest, IgnoringAddsOneRuleDeletesTheFindingsAndRecomputesTheGroup) {
    auto appGroup = fixture.addGroup(FindingCategory::app, "Tool");
    auto app = fixture.add({.path = "/Applications/Tool.app",
                            .bytes = 10,
                            .category = FindingCategory::app,
                            .metadata = R"({"bundle_id":"com.example.Tool"})",
                            .groupId = appGroup});
    // The bundle_id is a number and not a string, so the rule has to fall back to the path.
    auto appNoId = fixture.add({.path = "/Applications/Odd.app",
                                .bytes = 20,
                                .category = FindingCategory::app,
                                .metadata = R"({"bundle_id":7})",
                                .groupId = appGroup});
    // Has a usable bundle_id, yet a leftover is still ignored by path; the identifier is used for
    // the app category here.
    auto leftover = fixture.add({.path = "/x/leftover",
                                 .bytes = 30,
                                 .category = FindingCategory::leftover,
                                 .metadata = R"({"bundle_id":"com.example.Gone"})",
                                 .groupId = appGroup});
    auto dupGroup = fixture.addGroup(FindingCategory::duplicate, "copies");
    // dupA and dupB share one path. Ignoring both must delete two findings but add a single rule,
    // which is why six ignored findings give five rules.
    auto dupA = fixture.add(
        {.path = "/d/same", .bytes = 5, .category = FindingCategory::duplicate, .groupId = dupGroup});
    auto dupB = fixture.add(
        {.path = "/d/same", .bytes = 5, .category = FindingCategory::duplicate, .groupId = dupGroup});
    auto dupC = fixture.add(
        {.path = "/d/other", .bytes = 7, .category = FindingCategory::duplicate, .groupId = dupGroup});
    // A lock prevents ticking but not ignoring. This finding also has no group, so ignore() must
    // cope with having no totals to recompute.
    auto lockedTrash = fixture.add({.path = "/t", .category = FindingCategory::trash, .locked = true});
    fixture.db->write({}, [&](Connection& c) {
        c.execute("UPDATE finding SET group_id = NULL WHERE id = ?", lockedTrash.id);
    });

    for (const auto& f : {app, appNoId, leftover, dupA, dupB, lockedTrash})
        SelectionService::ignore(*fixture.db, f);

    using Rule = std::tuple<std::string, std::string, std::string, std::string>;
    EXPECT_EQ(rules(), (std::vector<Rule>{{"uninstaller", "bundle_id", "com.example.Tool", "results"},
                                          {"uninstaller", "path", "/Applications/Odd.app", "results"},
                                          {"uninstaller", "path", "/x/leftover", "results"},
                                          {"duplicates", "path", "/d/same", "results"},
                                          {"other", "path", "/t", "results"}}));
    for (const auto& f : {app, appNoId, leftover, dupA, dupB, lockedTrash})
        EXPECT_FALSE(fixture.fetch(f.id)) << f.path;
    EXPECT_TRUE(fixture.fetch(dupC.id));
    // All three findings of this group are gone, and the group row itself remains with zero
    // totals.
    auto emptied = fixture.fetchGroup(appGroup);
    EXPECT_EQ(emptied.totalBytes, 0);
    EXPECT_EQ(emptied.itemCount, 0);
    // The group held 5 + 5 + 7 = 17 bytes in three findings; after both "/d/same" copies go,
    // dupC's 7 bytes in one finding are left.
    auto copies = fixture.fetchGroup(dupGroup);
    EXPECT_EQ(copies.totalBytes, 7);
    EXPECT_EQ(copies.itemCount, 1);

    // A default rule counts as present: no second rule is added for the same scope, kind and value.
    Finding system = app;
    // The copy gets an id that is not in the database, so this call can be judged by the rules
    // alone: the count stays at the five added above.
    system.id = newID();
    system.path = "/usr/share/applications/org.gnome.Nautilus.desktop";
    system.metadata = R"({"bundle_id":"org.gnome.Nautilus"})";
    SelectionService::ignore(*fixture.db, system);
    EXPECT_EQ(rules().size(), 5u);
}

} // namespace
} // namespace kestrova
