// How large a batch of rows may be to be stored by a given time: none past it, the first one small,
// later ones from the pace of those before, never more than the most, and with half the time to
// spare where each page may wait longer for a full disk than the last one did.
#include "cleanup/BatchPace.h"

#include <gtest/gtest.h>

#include <optional>

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;

struct PaceCase {
    const char* name;
    // The batch before: rows and how long it took; none for a first batch.
    std::optional<std::pair<size_t, std::chrono::milliseconds>> before;
    // Time left to the bound; none for a wait with no bound.
    std::optional<std::chrono::milliseconds> left;
    size_t rows;
};

TEST(BatchPaceTest, ABatchIsNoLargerThanTheTimeLeftAllows) {
    const PaceCase cases[] = {
        {"no bound: the most", std::nullopt, std::nullopt, 500},
        {"no bound, a slow disk: the most still", std::pair{100, 10000ms}, std::nullopt, 500},
        {"first batch under a bound: the first size", std::nullopt, 3000ms, 100},
        {"past the bound: none", std::nullopt, -1ms, 0},
        {"a fast disk: the most", std::pair{500, 50ms}, 3000ms, 500},
        // 100 rows in 2 s: 50 rows a second, 3 s left with half to spare.
        {"a disk another program keeps full", std::pair{100, 2000ms}, 3000ms, 75},
        {"too little time for the least batch: none", std::pair{100, 2000ms}, 500ms, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchPace pace(500, 100);
        if (c.before)
            pace.took(c.before->first, c.before->second);
        const auto until = c.left ? BatchPace::Clock::now() + *c.left : BatchPace::noBound;
        const size_t rows = pace.rowsBy(until);
        // The clock moves between the two reads: a row or two either way.
        EXPECT_NEAR(static_cast<double>(rows), static_cast<double>(c.rows), 2.0);
        // What fits is what a batch may hold: a batch no more than the time allows does, one
        // of three times that does not, unless the most was all that held it back.
        if (rows > 0) {
            EXPECT_TRUE(pace.fitsBy(rows - 2, until));
        }
        if (rows > 0 && rows < 500) {
            EXPECT_FALSE(pace.fitsBy(rows * 3, until));
        }
    }
}

} // namespace
} // namespace kestrova::test
