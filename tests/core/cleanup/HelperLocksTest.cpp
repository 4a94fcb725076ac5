/*
 * Stores findings locked for different reasons, runs HelperLocks::releaseForEnabledHelper on one
 * session inside a database write, then reads the findings back by id to see what changed. The
 * lock flag and the reason are checked separately, because the reason sits in the finding's
 * metadata JSON. The last test makes the same call for a user who is no administrator, where the
 * flag must survive and only the reason changes.
 */
#include "cleanup/HelperLocks.h"
#include "database/AppDatabase.h"
#include "junk/CleanupScanner.h"
#include "startup/PerformanceScanner.h"
#include "support/SessionFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrova {
namespace {

// Enabling the helper lifts exactly the locks a scan set for want of it, in the one session;
// every other lock, and every other session, stays as it was.
TEST(HelperLocksTest, EnablingTheHelperLiftsOnlyItsOwnLocks) {
    test::SessionFixture session;
    const std::string cleanupReason(CleanupScanner::helperReason);
    const std::string startupReason(PerformanceScanner::helperReason);
    // The reason is pasted into the JSON without escaping, so it must hold no quote or backslash.
    // The items entry is there to show that a release leaves the rest of the metadata alone.
    auto reasonOf = [](const std::string& reason) { return R"({"items":3,"reason":")" + reason + R"("})"; };
    struct Case {
        const char* name;
        test::FindingSpec spec;
        // The expected outcome. The count the release call must return equals the number of cases
        // with true here, so a new case with true changes that count too.
        bool unlocked;
    } cases[] = {
        {"a system cache",
         {.path = "/var/cache/apt", .locked = true, .needsHelper = true, .metadata = reasonOf(cleanupReason)},
         true},
        {"a background item",
         {.path = "/etc/systemd/system/a.service",
          .category = FindingCategory::backgroundItem,
          .locked = true,
          .needsHelper = true,
          .metadata = reasonOf(startupReason)},
         true},
        {"a task the system lacks a tool for",
         {.path = "task://reindex_spotlight",
          .category = FindingCategory::maintenanceTask,
          .locked = true,
          .needsHelper = true,
          .metadata = reasonOf("Needs updatedb")},
         false},
        {"locked for being protected",
         {.path = "/var/cache/x", .locked = true, .needsHelper = false, .metadata = reasonOf(cleanupReason)},
         false},
        {"not locked", {.path = "/var/cache/y", .needsHelper = true}, false},
    };
    // Runs parallel to cases: findings[i] comes from cases[i], and the checks below rely on that
    // order.
    std::vector<Finding> findings;
    for (const auto& c : cases)
        findings.push_back(session.add(c.spec));
    // The same item locked the same way in another session of the same database.
    const ScanSession first = session.session;
    // The fixture's current session is swapped while the copy is added, then put back so that the
    // release call is given the first session's id.
    session.session = ScanSession(Module::cleanup, std::nullopt, true);
    session.db->write({}, [&](Connection& connection) { connection.insert(session.session); });
    const auto elsewhere = session.add(cases[0].spec);
    session.session = first;
    // Two locks qualify, the system cache and the background item. Were the copy in the other
    // session released as well, the result would be 3.
    EXPECT_EQ(session.db->write({},
                                [&](Connection& connection) {
                                    return HelperLocks::releaseForEnabledHelper(connection,
                                                                                session.session.id);
                                }),
              2);
    for (size_t i = 0; i < findings.size(); ++i) {
        const auto stored = session.fetch(findings[i].id);
        ASSERT_TRUE(stored) << cases[i].name;
        if (cases[i].unlocked) {
            EXPECT_FALSE(stored->locked) << cases[i].name;
            EXPECT_EQ(stored->metaValue("reason"), nlohmann::json("")) << cases[i].name;
            // A release that replaced the whole metadata object, and not just its reason, would
            // fail here.
            EXPECT_EQ(stored->metaValue("items"), nlohmann::json(3)) << cases[i].name;
        } else {
            // Compared as a whole finding, so a case that must stay locked may not have its reason
            // reworded either.
            EXPECT_EQ(*stored, findings[i]) << cases[i].name;
        }
    }
    EXPECT_EQ(session.fetch(elsewhere.id), elsewhere);
}

// For a user who is no administrator the helper refuses the system's items all the same: the
// locks stay, saying so, and a task's says it of tasks.
TEST(HelperLocksTest, ForAUserWhoIsNoAdministratorTheLocksStayWithThatReason) {
    test::SessionFixture session;
    const std::string reason = R"({"reason":")" + std::string(CleanupScanner::helperReason) + R"("})";
    const auto cache =
        session.add({.path = "/var/cache/apt", .locked = true, .needsHelper = true, .metadata = reason});
    // Starts with the same reason as the cache, so the different texts expected below must come
    // from what the finding is, not from the reason it had.
    const auto task = session.add({.path = "task://flush_dns",
                                   .category = FindingCategory::maintenanceTask,
                                   .locked = true,
                                   .needsHelper = true,
                                   .metadata = reason});
    EXPECT_EQ(session.db->write({},
                                [&](Connection& connection) {
                                    // The added false says the user is no administrator; the test
                                    // above leaves this argument at its default.
                                    return HelperLocks::releaseForEnabledHelper(connection,
                                                                                session.session.id, false);
                                }),
              2);
    const auto cacheNow = session.fetch(cache.id);
    const auto taskNow = session.fetch(task.id);
    EXPECT_TRUE(cacheNow->locked);
    EXPECT_EQ(cacheNow->metaValue("reason"), nlohmann::json("Only an administrator can remove system items"));
    EXPECT_TRUE(taskNow->locked);
    EXPECT_EQ(taskNow->metaValue("reason"), nlohmann::json("Only an administrator can run this task"));
}

} // namespace
} // namespace kestrova
