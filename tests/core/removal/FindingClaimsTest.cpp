/*
 * Exercises claiming findings by id, so that overlapping requests never both get the same one, and
 * storing log rows whose finding may no longer be in the database. The claim tests need no
 * database: what claim returns is the part newly taken, and that same list is later given to
 * release, directly or through a ClaimGuard. The InsertAllTest fixture fills an in-memory database
 * with a session, a finding and a run; its tests then insert rows in a write transaction and read
 * them back through stored().
 */
#include "removal/FindingClaims.h"

#include "database/AppDatabase.h"
#include "models/CleanupLog.h"
#include "models/CleanupRun.h"
#include "models/ScanSession.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

Finding finding(std::string id) {
    Finding f;
    f.id = std::move(id);
    return f;
}

std::vector<std::string> ids(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings)
        out.push_back(f.id);
    return out;
}

TEST(FindingClaims, SplitsOverlappingClaimsAndFreesOnlyWhatWasReleased) {
    FindingClaims claims;
    EXPECT_TRUE(claims.claim({}).empty());

    // An id repeated within one request is granted once: a, b, a gives a, b.
    auto first = claims.claim(std::vector{finding("a"), finding("b"), finding("a")});
    EXPECT_EQ(ids(first), (std::vector<std::string>{"a", "b"}));

    // b is still held by the first claim, so only c is granted here.
    auto second = claims.claim(std::vector{finding("b"), finding("c")});
    EXPECT_EQ(ids(second), (std::vector<std::string>{"c"}));

    // Releasing an id nobody claimed changes nothing, and releasing second frees c but not b,
    // which it was never granted.
    claims.release(std::vector{finding("never")});
    claims.release(second);
    EXPECT_TRUE(claims.holds("a"));
    EXPECT_TRUE(claims.holds("b"));
    EXPECT_FALSE(claims.holds("c"));

    claims.release(first);
    EXPECT_EQ(ids(claims.claim(std::vector{finding("a"), finding("b")})),
              (std::vector<std::string>{"a", "b"}));
}

TEST(FindingClaims, GuardReleasesOnEveryWayOut) {
    FindingClaims claims;
    try {
        // The guard lives inside the try block, so unwinding destroys it before the handler runs.
        ClaimGuard guard(claims, claims.claim(std::vector{finding("x")}));
        EXPECT_TRUE(claims.holds("x"));
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(claims.holds("x"));
}

class InsertAllTest : public ::testing::Test {
protected:
    void SetUp() override {
        session = ScanSession(Module::cleanup, std::nullopt, true);
        kept = Finding(session.id, std::nullopt, FindingCategory::systemJunk, "/k", "k", std::nullopt, 1,
                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                       Finding::SelectionReason::none, false);
        run = CleanupRun(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                         CleanupRun::Policy::trash);
        // The finding and the run both carry the session's id, so the session goes in first.
        db->write({}, [&](Connection& c) {
            c.insert(session);
            c.insert(kept);
            c.insert(run);
        });
    }
    std::vector<CleanupLog> stored() {
        // Ordering by rowid gives the rows in the order they were inserted, which lets the tests
        // compare by index.
        return db->read(
            [&](Connection& c) { return c.fetchAll<CleanupLog>("WHERE run_id = ? ORDER BY rowid", run.id); });
    }

    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    ScanSession session;
    Finding kept;
    CleanupRun run;
};

TEST_F(InsertAllTest, DropsOnlyTheIdsOfFindingsThatAreGone) {
    std::vector<CleanupLog> rows{
        CleanupLog(run.id, kept.id, "/k", CleanupLog::deleted, 1, true, std::nullopt),
        CleanupLog(run.id, std::string("gone"), "/g", CleanupLog::failed, 0, false,
                   std::string("No such file")),
        CleanupLog(run.id, std::nullopt, "/n", CleanupLog::skipped, 0, false, std::string("protected path")),
    };
    db->write({}, [&](Connection& c) { CleanupLog::insertAll(rows, c); });
    auto back = stored();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], rows[0]);
    // Only the finding id may differ; the path, action and error must survive.
    auto expectedGone = rows[1];
    expectedGone.findingId.reset();
    EXPECT_EQ(back[1], expectedGone);
    EXPECT_EQ(back[2], rows[2]);
    EXPECT_EQ(rows[1].findingId, "gone"); // the caller's rows are left as they were

    db->write({}, [&](Connection& c) { CleanupLog::insertAll(std::vector<CleanupLog>{}, c); });
    EXPECT_EQ(stored().size(), 3u);
}

TEST_F(InsertAllTest, ARepeatedIdFailsTheWholeTransaction) {
    CleanupLog row(run.id, std::nullopt, "/a", CleanupLog::deleted, 0, true, std::nullopt);
    // Both copies share one log id. The first could be stored alone, so an empty table afterwards
    // shows the rollback.
    std::vector<CleanupLog> rows{row, row};
    EXPECT_ANY_THROW(db->write({}, [&](Connection& c) { CleanupLog::insertAll(rows, c); }));
    EXPECT_TRUE(stored().empty());
}

} // namespace
} // namespace kestrova
