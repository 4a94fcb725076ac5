/*
 * Pins down which clutter findings a selection rule ticks, first on plain in-memory values and
 * then through a database. The rule tests build findings with make and check the date order, the
 * picks for a group and the smart handling of duplicates. The database tests store findings
 * through a session fixture, run ClutterSelection::select and read the rows back, so they also
 * cover unticking, locked rows and the size of the update batches. Duplicate groups keep one copy
 * and pick the others, while the other categories tested here give at most one pick per group.
 */
#include "clutter/ClutterSelection.h"

#include "support/SessionFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace kestrova {
namespace {

using Rule = ClutterSelection::Rule;

// Sets just the fields that ordering and picking depend on. Leaving out created gives a finding
// without a creation date, which the date tests count as earlier than one that has it.
Finding make(std::string id, std::string path, int64_t bytes, std::optional<std::string> mtime,
             std::optional<std::string> created = std::nullopt) {
    Finding f;
    f.id = std::move(id);
    f.path = std::move(path);
    f.bytes = bytes;
    f.mtime = std::move(mtime);
    f.createdAtFs = std::move(created);
    return f;
}

TEST(ClutterSelectionRules, RulesParseFromTheirExactText) {
    for (auto rule : allCases<Rule>())
        EXPECT_EQ(fromRawValue<Rule>(rawValue(rule)), rule);
    // Parsing gives an empty result for text that differs in case alone, so a stored rule must
    // keep its exact spelling.
    EXPECT_FALSE(fromRawValue<Rule>("Oldest"));
    EXPECT_FALSE(fromRawValue<Rule>(""));
}

// The order has three levels: modification time, or creation time when the first can't be parsed;
// then creation time; then path, reversed. Here "yesterday" is ignored and 2023-06-01 is used,
// which puts unparsable before dated at 2024-01-01, while undated has neither date and comes
// before both.
TEST(ClutterSelectionRules, DateOrderFallsBackAndBreaksTiesByPath) {
    auto dated = make("d", "/a", 0, "2024-01-01T00:00:00Z");
    auto unparsable = make("u", "/b", 0, "yesterday", "2023-06-01T00:00:00Z");
    auto undated = make("n", "/c", 0, std::nullopt);
    auto twinA = make("ta", "/a", 0, "2024-01-01T00:00:00Z", "2020-01-01T00:00:00Z");
    auto twinB = make("tb", "/b", 0, "2024-01-01T00:00:00Z", "2020-01-01T00:00:00Z");
    EXPECT_TRUE(ClutterSelection::modifiedBefore(unparsable, dated)); // ordered by its creation time
    EXPECT_TRUE(ClutterSelection::modifiedBefore(undated, unparsable));
    EXPECT_TRUE(
        ClutterSelection::modifiedBefore(dated, twinA)); // same key date, no creation date is earliest
    EXPECT_TRUE(ClutterSelection::modifiedBefore(twinB, twinA)); // full tie: the greater path first
    // A finding is not before itself. Standard sorting and min/max algorithms need such a strict
    // order, and returning true for equal items would break them.
    EXPECT_FALSE(ClutterSelection::modifiedBefore(twinA, twinA));
}

TEST(ClutterSelectionRules, PicksPerGroupByRuleAndCategory) {
    // Three copies: "old" oldest and largest, "mid", "new" newest and smallest.
    const std::vector<Finding> copies{make("mid", "/m", 20, "2024-02-01T00:00:00Z"),
                                      make("old", "/o", 30, "2024-01-01T00:00:00Z"),
                                      make("new", "/n", 10, "2024-03-01T00:00:00Z")};
    const std::vector<Finding> tied{make("p1", "/p/a", 5, "2024-01-01T00:00:00Z"),
                                    make("p2", "/p/b", 5, "2024-01-01T00:00:00Z")};
    const std::vector<Finding> one{make("solo", "/s", 1, std::nullopt)};
    struct Case {
        Rule rule;
        FindingCategory category;
        const std::vector<Finding>* group;
        std::vector<std::string> expected;
    };
    // For duplicates the rule names the end that gets picked, and the single copy at the opposite
    // end stays: smallest keeps "old" with 30 bytes and picks 20 and 10. Other categories pick
    // just the extreme itself, and smartly picks nothing there. The expected ids follow the order
    // of the input group, hence "mid" before "old". A duplicate group of one yields nothing, since
    // its last copy must remain, yet a lone largeOld finding can be picked.
    const Case cases[] = {
        {Rule::oldest, FindingCategory::duplicate, &copies, {"mid", "old"}},
        {Rule::newest, FindingCategory::duplicate, &copies, {"mid", "new"}},
        {Rule::smallest, FindingCategory::duplicate, &copies, {"mid", "new"}},
        {Rule::largest, FindingCategory::duplicate, &copies, {"mid", "old"}},
        {Rule::none, FindingCategory::duplicate, &copies, {}},
        {Rule::smartly, FindingCategory::duplicate, &copies, {"mid", "old"}},
        {Rule::oldest, FindingCategory::duplicate, &one, {}},
        {Rule::smartly, FindingCategory::duplicate, &one, {}},
        {Rule::oldest, FindingCategory::largeOld, &copies, {"old"}},
        {Rule::newest, FindingCategory::largeOld, &copies, {"new"}},
        {Rule::smallest, FindingCategory::download, &copies, {"new"}},
        {Rule::largest, FindingCategory::similar, &copies, {"old"}},
        {Rule::smartly, FindingCategory::largeOld, &copies, {}},
        {Rule::none, FindingCategory::largeOld, &copies, {}},
        {Rule::largest, FindingCategory::largeOld, &one, {"solo"}},
        // Ties: oldest and smallest take the greatest path, newest and largest the smallest.
        {Rule::oldest, FindingCategory::largeOld, &tied, {"p2"}},
        {Rule::newest, FindingCategory::largeOld, &tied, {"p1"}},
        {Rule::smallest, FindingCategory::largeOld, &tied, {"p2"}},
        {Rule::largest, FindingCategory::largeOld, &tied, {"p1"}},
        {Rule::smartly, FindingCategory::duplicate, &tied, {"p2"}}, // keeps the smaller path
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClutterSelection::ids(c.rule, c.category, *c.group), c.expected)
            << rawValue(c.rule) << " " << rawValue(c.category) << " " << c.group->size();
    // An empty group has no extreme to take, so a non-duplicate rule must return no ids instead of
    // reading a first element.
    EXPECT_TRUE(
        ClutterSelection::ids(Rule::oldest, FindingCategory::largeOld, std::vector<Finding>{}).empty());
}

TEST(ClutterSelectionRules, SmartDuplicateKeepsTheLatestCreatedThenModifiedCopy) {
    struct Case {
        std::string name;
        std::vector<Finding> group;
        std::vector<std::string> expected;
    };
    // Creation time outranks modification time: in the first case "b" is kept for its later
    // creation, although "a" was modified four months after it. In the third case even a creation
    // date in 2000 beats a missing one. The last case shows that the kept copy is excluded by id
    // and not by position: the first "a" is kept, so the third entry with the same id is left out
    // too and just "b" is picked.
    const Case cases[] = {
        {"latest creation kept",
         {make("a", "/a", 1, "2024-05-01T00:00:00Z", "2024-01-01T00:00:00Z"),
          make("b", "/b", 1, "2024-01-01T00:00:00Z", "2024-02-01T00:00:00Z")},
         {"a"}},
        {"equal creation: latest modification kept",
         {make("a", "/a", 1, "2024-05-01T00:00:00Z", "2024-01-01T00:00:00Z"),
          make("b", "/b", 1, "2024-04-01T00:00:00Z", "2024-01-01T00:00:00Z")},
         {"b"}},
        {"no creation date counts as earliest",
         {make("a", "/a", 1, "2024-05-01T00:00:00Z"),
          make("b", "/b", 1, "2020-01-01T00:00:00Z", "2000-01-01T00:00:00Z")},
         {"a"}},
        {"complete tie keeps the first, and its repeated id too",
         {make("a", "/a", 1, std::nullopt), make("b", "/a", 1, std::nullopt),
          make("a", "/a", 1, std::nullopt)},
         {"b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClutterSelection::smartDuplicates(c.group), c.expected) << c.name;
}

class ClutterSelectTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so rows and ticks from one test don't
    // reach the next.
    test::SessionFixture fixture;
};

// Selecting is a reset followed by ticks. With the oldest rule, a (January) and b (February) are
// picked and c (March) is the copy that stays. The rows locked and loose start out ticked so that
// the test can see the reset reach them.
TEST_F(ClutterSelectTest, UnticksTheCategoryThenTicksPicksButNeverLockedOnes) {
    auto dup = fixture.addGroup(FindingCategory::duplicate, "copies");
    auto a = fixture.add({.path = "/a",
                          .bytes = 1,
                          .category = FindingCategory::duplicate,
                          .selected = false,
                          .groupId = dup,
                          .mtime = "2024-01-01T00:00:00Z"});
    auto b = fixture.add({.path = "/b",
                          .bytes = 1,
                          .category = FindingCategory::duplicate,
                          .selected = false,
                          .groupId = dup,
                          .mtime = "2024-02-01T00:00:00Z"});
    auto c = fixture.add({.path = "/c",
                          .bytes = 1,
                          .category = FindingCategory::duplicate,
                          .selected = false,
                          .groupId = dup,
                          .mtime = "2024-03-01T00:00:00Z"});
    auto locked = fixture.add({.path = "/locked",
                               .bytes = 1,
                               .category = FindingCategory::duplicate,
                               .selected = true,
                               .locked = true,
                               .groupId = dup,
                               .mtime = "2020-01-01T00:00:00Z"});
    auto loose =
        fixture.add({.path = "/loose", .bytes = 1, .category = FindingCategory::duplicate, .selected = true});
    // Clears the group directly in the table, so that loose is a duplicate finding that belongs to
    // no group. It has no copies to be compared with and must end up unticked.
    fixture.db->write({}, [&](Connection& conn) {
        conn.execute("UPDATE finding SET group_id = NULL WHERE id = ?", loose.id);
    });

    // Reads the row again by id, because a, b and the others are values from before the selection.
    // The tick and its reason are compared as a pair, since an unticked row must also lose its
    // reason.
    auto state = [&](const Finding& f) {
        auto back = fixture.fetch(f.id);
        return std::pair(back->selected, back->selectionReason);
    };
    using Reason = Finding::SelectionReason;
    ClutterSelection::select(*fixture.db, fixture.session.id, FindingCategory::duplicate, Rule::oldest);
    EXPECT_EQ(state(a), std::pair(true, Reason::manual));
    EXPECT_EQ(state(b), std::pair(true, Reason::manual));
    EXPECT_EQ(state(c), std::pair(false, Reason::none));
    EXPECT_EQ(state(locked), std::pair(false, Reason::none));
    EXPECT_EQ(state(loose), std::pair(false, Reason::none));

    // Running a second rule replaces the reason left by the first: a was ticked as manual and is
    // now smart.
    ClutterSelection::select(*fixture.db, fixture.session.id, FindingCategory::duplicate, Rule::smartly);
    EXPECT_EQ(state(a).second, Reason::smart);

    ClutterSelection::select(*fixture.db, fixture.session.id, FindingCategory::duplicate, Rule::none);
    for (const auto& f : {a, b, c, locked, loose})
        EXPECT_EQ(state(f), std::pair(false, Reason::none)) << f.path;
}

// SQLite calls this when a statement starts to run, with the statement as the third argument for
// this event type. It recognises the tick update by the start of its SQL, so rewording that
// statement leaves the list empty and fails the test. One bound parameter is not an id, hence the
// minus one: 501 parameters stand for 500 ids.
int traceTicks(unsigned, void* context, void* statement, void*) {
    auto* counts = static_cast<std::vector<int>*>(context);
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    if (std::string_view(sqlite3_sql(stmt)).starts_with("UPDATE finding SET selected = 1"))
        counts->push_back(sqlite3_bind_parameter_count(stmt) - 1);
    return 0;
}

// Every group holds one finding, and largest picks one per group outside duplicates, so 1201
// groups give 1201 ids to tick: two full batches of 500 and a remainder of 201.
TEST_F(ClutterSelectTest, TicksInChunksOfFiveHundred) {
    std::vector<std::string> ids;
    fixture.db->write({}, [&](Connection& conn) {
        for (int g = 0; g < 1201; ++g) {
            FindingGroup group(fixture.session.id, FindingCategory::largeOld, "g" + std::to_string(g),
                               std::nullopt, g);
            conn.insert(group);
            Finding f(fixture.session.id, group.id, FindingCategory::largeOld, "/f" + std::to_string(g), "f",
                      std::nullopt, g, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                      Finding::SelectionReason::none, false);
            conn.insert(f);
        }
    });
    std::vector<int> chunks;
    // A trace belongs to one SQLite connection, so it is installed on the one that write hands
    // out, where the updates of select are expected to run.
    fixture.db->write({}, [&](Connection& conn) {
        sqlite3_trace_v2(conn.database().getHandle(), SQLITE_TRACE_STMT, traceTicks, &chunks);
    });
    ClutterSelection::select(*fixture.db, fixture.session.id, FindingCategory::largeOld, Rule::largest);
    // Switches the trace off before chunks goes out of scope, because the connection holds a raw
    // pointer to it.
    fixture.db->write(
        {}, [&](Connection& conn) { sqlite3_trace_v2(conn.database().getHandle(), 0, nullptr, nullptr); });
    EXPECT_EQ(chunks, (std::vector<int>{500, 500, 201}));
    // The batch sizes show how many ids were sent; this count shows that the same number of rows
    // was really ticked, with none lost or repeated at a batch boundary.
    auto ticked = fixture.db->read([&](Connection& conn) {
        return conn.scalar<int64_t>("SELECT COUNT(*) FROM finding WHERE selected = 1");
    });
    EXPECT_EQ(ticked, 1201);
}

} // namespace
} // namespace kestrova
