#include "MemoryBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

using namespace kestrova;

namespace {

using Lease = MemoryBudget::Lease;

// A request taken in a thread of its own; `waiting` is ready once the budget has made it wait.
struct Pending {
    std::promise<void> waitingPromise;
    std::future<void> waiting = waitingPromise.get_future();
    std::optional<Lease> lease;
    bool noted = false;
    std::jthread thread;

    Pending(MemoryBudget& budget, uint64_t bytes, bool leaveOnceWaiting = false, uid_t uid = 1000) {
        thread = std::jthread([this, &budget, bytes, leaveOnceWaiting, uid] {
            lease = budget.acquire(bytes, uid, [this, leaveOnceWaiting] {
                if (!noted) {
                    noted = true;
                    waitingPromise.set_value();
                }
                return leaveOnceWaiting;
            });
            if (!noted)
                waitingPromise.set_value();
        });
    }
    bool madeToWait() {
        return waiting.wait_for(std::chrono::seconds(20)) == std::future_status::ready && noted;
    }
};

TEST(MemoryBudgetTest, LargeRequestsTakeTheirShareInTurnAndOneThatLeavesGivesUpItsPlace) {
    // One user, whose share is the whole budget.
    MemoryBudget budget(160, 160);
    auto first = budget.acquire(100, 1000, {});
    ASSERT_TRUE(first);

    Pending second(budget, 100);
    ASSERT_TRUE(second.madeToWait());
    // Small enough to fit now, but behind the second: it waits its turn.
    Pending third(budget, 10);
    ASSERT_TRUE(third.madeToWait());
    // A caller that hangs up while waiting leaves the line with nothing.
    Pending leaving(budget, 50, true);
    ASSERT_TRUE(leaving.madeToWait());
    leaving.thread.join();
    EXPECT_FALSE(leaving.lease);
    EXPECT_EQ(budget.inUse(), 100u);

    first.reset();
    second.thread.join();
    third.thread.join();
    ASSERT_TRUE(second.lease && third.lease);
    EXPECT_EQ(budget.inUse(), 110u);
    second.lease.reset();
    third.lease.reset();
    EXPECT_EQ(budget.inUse(), 0u);

    // More than the whole budget runs alone rather than never.
    auto whole = budget.acquire(1000, 1000, {});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->bytes(), 160u);
}

TEST(MemoryBudgetTest, NoUserHoldsMoreThanItsShareAndAUsersNextRequestWaitsBehindOthersFirst) {
    MemoryBudget budget(160);
    constexpr uid_t greedy = 1000, other = 1001, third = 1002;
    // The greedy user's first takes its whole share; its second waits though there is room.
    auto first = budget.acquire(1000, greedy, {});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes(), 80u);
    Pending second(budget, 30, false, greedy);
    ASSERT_TRUE(second.madeToWait());
    // It waits for its own user's share, which no other request holds.
    EXPECT_FALSE(budget.othersWaiting(greedy));
    EXPECT_FALSE(budget.othersWaiting(other));
    // Another user is served at once, from the other half.
    auto others = budget.acquire(50, other, {});
    ASSERT_TRUE(others);
    EXPECT_EQ(budget.inUse(), 130u);
    // One that the others' memory keeps waiting counts against them.
    Pending blocked(budget, 60, false, third);
    ASSERT_TRUE(blocked.madeToWait());
    EXPECT_TRUE(budget.othersWaiting(greedy));
    EXPECT_FALSE(budget.othersWaiting(third));

    // Room frees up: a user holding nothing goes before the greedy user's second, which came first.
    others.reset();
    blocked.thread.join();
    ASSERT_TRUE(blocked.lease);
    first.reset();
    second.thread.join();
    EXPECT_TRUE(second.lease);
}

TEST(MemoryBudgetTest, ARequestsCostCoversItsFrameAndAsManyEntriesAsItCanCarry) {
    EXPECT_GE(MemoryBudget::requestCost(16u << 20), 3u * (16u << 20));
    // A small frame of many short entries costs more than its bytes suggest.
    EXPECT_GE(MemoryBudget::requestCost(1u << 20), 40000u * 300u);
    EXPECT_LT(MemoryBudget::requestCost(16u << 20), MemoryBudget::defaultBytes);
}

} // namespace
