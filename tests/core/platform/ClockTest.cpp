/*
 * Checks the conversion between time points and UTC text, and the two kinds of generated
 * identifier. The text carries whole seconds, so conversion is tested in both directions with the
 * fraction dropped. The identifier tests draw many values and check their form and uniqueness,
 * once across a fork and once across threads, where the ordered kind must also rise.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

using namespace kestrova;
using namespace std::chrono;

TEST(ClockTest, StringDropsFractionAndRoundTrips) {
    auto date = sys_days{2025y / March / 7} + 14h + 5min + 9s + 700ms;
    EXPECT_EQ(Clock::string(date), "2025-03-07T14:05:09Z");
    EXPECT_EQ(Clock::date(Clock::string(date)), floor<seconds>(date));

    // Dropping the fraction has to round down, not towards zero: half a second before the epoch
    // belongs to 23:59:59, while cutting -0.5 s to 0 would give 1970-01-01T00:00:00Z.
    auto beforeEpoch = sys_days{1969y / December / 31} + 23h + 59min + 59s + 500ms;
    EXPECT_EQ(Clock::string(beforeEpoch), "1969-12-31T23:59:59Z");
}

// Every field keeps its leading zeros and its fixed place, at the ends of the range too.
TEST(ClockTest, StringWritesEveryFieldAtItsFixedWidth) {
    struct Case {
        sys_seconds date;
        const char* text;
    };
    const Case cases[]{
        {sys_days{2024y / February / 29} + 0h + 0min + 0s, "2024-02-29T00:00:00Z"},
        {sys_days{1701y / January / 1} + 1h + 2min + 3s, "1701-01-01T01:02:03Z"},
        {sys_days{2261y / December / 31} + 23h + 59min + 59s, "2261-12-31T23:59:59Z"},
        {sys_days{1970y / January / 1} + 0s, "1970-01-01T00:00:00Z"},
        {sys_days{2031y / October / 9} + 9h + 10min + 7s, "2031-10-09T09:10:07Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Clock::string(c.date), c.text);
}

TEST(ClockTest, ParsesOnlyTheInternetDateTimeForm) {
    // The accepted texts all name this instant: 16:05:09 less 2 h and 09:35:09 plus 4 h 30 min are
    // both 14:05:09 UTC.
    const auto expected = sys_days{2025y / March / 7} + 14h + 5min + 9s;
    struct Case {
        std::optional<std::string_view> text;
        bool parses;
    } cases[] = {
        {"2025-03-07T14:05:09Z", true},
        {"2025-03-07T16:05:09+02:00", true},
        {"2025-03-07T09:35:09-04:30", true},
        {std::nullopt, false},
        {"", false},
        {"2025-03-07", false},
        {"2025-03-07T14:05:09.5Z", false},
        {"2025-03-07T14:05:09", false},
        {"2025-02-30T14:05:09Z", false},
        {"2025-03-07T24:05:09Z", false},
        {"2025-03-07 14:05:09Z", false},
        {"2025-03-07T14:05:09Zjunk", false},
    };
    for (const auto& c : cases) {
        auto parsed = Clock::date(c.text);
        EXPECT_EQ(parsed.has_value(), c.parses) << c.text.value_or("(absent)");
        // A failed EXPECT does not end the test, so the value is checked again before it is
        // dereferenced.
        if (c.parses && parsed) {
            EXPECT_EQ(*parsed, expected) << *c.text;
        }
    }
}

TEST(ClockTest, NewIdIsLowercaseVersion4Uuid) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto id = newID();
        ASSERT_EQ(id.size(), 36u);
        for (size_t at : {8u, 13u, 18u, 23u})
            EXPECT_EQ(id[at], '-');
        // The first digit of the third group is the UUID version.
        EXPECT_EQ(id[14], '4');
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

// Identifiers come from random bytes drawn a block at a time: a process forked after a draw must
// not hand out the ones its parent hands out next.
TEST(ClockTest, AForkedProcessMakesOtherIdsThanItsParent) {
    // Draws once before the fork, so that random bytes already held in memory are copied into the
    // child.
    newID();
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child only sends its id and leaves through _exit, so it neither runs the parent's
        // exit handlers nor carries on with the remaining tests.
        const std::string id = newID();
        ::_exit(::write(pipeFds[1], id.data(), id.size()) == static_cast<ssize_t>(id.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    const std::string parentId = newID();
    std::string childId(36, '\0');
    // 36 bytes fit in one atomic pipe write, so one read gets them all. As the parent has closed
    // its write end, a child that dies early gives 0 here and not a hang.
    EXPECT_EQ(::read(pipeFds[0], childId.data(), childId.size()), 36);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_NE(childId, parentId);
}

// Bulk-written rows rely on their identifiers rising, also when thousands come within one
// millisecond and when several threads ask at once; the text keeps the form of every identifier.
TEST(ClockTest, OrderedIdsRiseAndKeepTheIdentifierForm) {
    constexpr int perThread = 20'000;
    // One list for each thread, so appending needs no lock.
    std::vector<std::vector<std::string>> made(4);
    {
        // The threads join when this vector is destroyed, so the block must end before the lists
        // are read.
        std::vector<std::jthread> threads;
        for (auto& list : made)
            threads.emplace_back([&list] {
                for (int i = 0; i < perThread; ++i)
                    list.push_back(newOrderedID());
            });
    }
    std::set<std::string> all;
    for (const auto& list : made) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& id = list[i];
            ASSERT_EQ(id.size(), 36u);
            for (size_t at : {8u, 13u, 18u, 23u})
                ASSERT_EQ(id[at], '-');
            ASSERT_EQ(id[14], '7');
            // The first digit of the fourth group carries the variant: its top bits are 10, which
            // leaves 8, 9, a and b.
            ASSERT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
            ASSERT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
            if (i > 0) {
                // Comparing text equals comparing values, as lowercase hex digits sort by value
                // and the dashes sit at fixed places. Order is checked within a thread only, since
                // the lists do not tell how calls interleaved.
                ASSERT_LT(list[i - 1], id);
            }
        }
        all.insert(list.begin(), list.end());
    }
    // A duplicate between threads would leave the set short of 4 × 20,000 = 80,000.
    EXPECT_EQ(all.size(), made.size() * perThread);
}
