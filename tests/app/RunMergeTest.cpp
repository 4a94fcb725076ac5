/*
 * Checks how merge folds finished part runs into one umbrella run and how partIds reads the parts
 * back. The parts are built by a small helper and merged one after another: counters add up, the
 * status follows the parts that ended badly, and logPath collects the part ids as comma-separated
 * text that partIds splits again.
 */
#include "state/RunMerge.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrova::app {
namespace {

CleanupRun part(const std::string& id, CleanupRun::Status status, int64_t bytes, int64_t removed,
                int64_t failed = 0, int64_t skipped = 0) {
    CleanupRun run;
    run.id = id;
    run.status = status;
    run.bytesFreed = bytes;
    run.itemsRemoved = removed;
    run.itemsFailed = failed;
    run.itemsSkipped = skipped;
    return run;
}

TEST(RunMergeTest, LastPartThatDidNotEndCleanDecidesTheStatus) {
    using S = CleanupRun::Status;
    // In these cases done and running leave the umbrella's status alone, partial and cancelled
    // replace it, and failed turns it into partial. So cancelled then partial gives partial, while
    // cancelled, done, running stays cancelled. With no parts the initial done remains.
    struct Case {
        std::vector<S> parts;
        S expected;
    } cases[] = {
        {{}, S::done},
        {{S::done, S::done}, S::done},
        {{S::failed}, S::partial},
        {{S::cancelled, S::partial}, S::partial},
        {{S::partial, S::cancelled}, S::cancelled},
        {{S::cancelled, S::done, S::running}, S::cancelled},
    };
    for (const auto& c : cases) {
        CleanupRun umbrella;
        umbrella.status = S::done;
        for (size_t i = 0; i < c.parts.size(); ++i)
            merge(umbrella, part("p" + std::to_string(i), c.parts[i], 0, 0));
        EXPECT_EQ(umbrella.status, c.expected);
    }
}

TEST(RunMergeTest, CountersAddUpAndPartIdsAreCarriedInOrder) {
    CleanupRun umbrella;
    merge(umbrella, part("A", CleanupRun::Status::done, 1000, 3, 1, 0));
    EXPECT_EQ(umbrella.logPath, "A");
    merge(umbrella, part("B", CleanupRun::Status::partial, 500, 2, 0, 4));
    EXPECT_EQ(umbrella.logPath, "A,B");
    EXPECT_EQ(umbrella.bytesFreed, 1500);
    EXPECT_EQ(umbrella.itemsRemoved, 5);
    EXPECT_EQ(umbrella.itemsFailed, 1);
    EXPECT_EQ(umbrella.itemsSkipped, 4);
    EXPECT_EQ(partIds(umbrella), (std::vector<std::string>{"A", "B"}));
}

TEST(RunMergeTest, PartIdsDropEmptyPieces) {
    CleanupRun umbrella;
    EXPECT_TRUE(partIds(umbrella).empty());
    // Leading, doubled and trailing commas would otherwise yield empty ids.
    umbrella.logPath = ",A,,B,";
    EXPECT_EQ(partIds(umbrella), (std::vector<std::string>{"A", "B"}));
}

} // namespace
} // namespace kestrova::app
