/*
 * Checks how bubbles are turned into circles, and how those circles are hit, labelled and
 * coloured. pack() drops sizes that are not positive, sorts the rest largest first, keeps at most
 * the given count, places circles with areas in proportion to their bytes, then scales and centres
 * the whole group in the rectangle. Because of that last step, tests that check a raw distance or
 * radius first work out the scale from the first circle.
 */
#include "design/CirclePacker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestrova::design {
namespace {

// The last two members, protected and selected, stay false; they matter only to fill().
Bubble bubble(std::int64_t id, std::int64_t bytes, bool isDir = true) {
    return {id, QStringLiteral("b%1").arg(id), bytes, isDir, false, false};
}

// Sizes fall strictly as ids rise for the counts used here, so id 1 is the largest. Even between
// the 54th and 55th the main term drops by about 336,700, more than the added remainder, which
// stays below 100'000.
std::vector<Bubble> spread(int count) {
    std::vector<Bubble> bubbles;
    for (int i = 0; i < count; ++i)
        bubbles.push_back(bubble(i + 1, 1'000'000'000 / (i + 1) + (i * 7919) % 100'000));
    return bubbles;
}

TEST(CirclePackerTest, NothingToPackGivesNoCircles) {
    const std::vector<Bubble> nonPositive = {bubble(1, 0), bubble(2, -5)};
    const std::vector<Bubble> some = {bubble(1, 10), bubble(2, 20)};
    EXPECT_TRUE(CirclePacker::pack({}, 400, 300, 40).empty());
    EXPECT_TRUE(CirclePacker::pack(nonPositive, 400, 300, 40).empty());
    EXPECT_TRUE(CirclePacker::pack(some, 400, 300, 0).empty());
    // A negative limit is a caller error; it packs nothing rather than everything.
    EXPECT_TRUE(CirclePacker::pack(some, 400, 300, -1).empty());
}

TEST(CirclePackerTest, ASingleBubbleIsCentredAndFillsNinetySixPercentOfTheShorterSide) {
    const std::vector<Bubble> one = {bubble(7, 123)};
    const auto placed = CirclePacker::pack(one, 500, 300, 40);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_DOUBLE_EQ(placed[0].x, 250);
    EXPECT_DOUBLE_EQ(placed[0].y, 150);
    // The diameter is 96 % of the shorter side, so the radius is 0.48 * 300 = 144.
    EXPECT_DOUBLE_EQ(placed[0].r, 0.48 * 300);
    EXPECT_EQ(placed[0].bubble, one[0]);
}

TEST(CirclePackerTest, TheSecondBubbleSitsOneUnitOffTheFirstAndThePairIsCentred) {
    const std::vector<Bubble> two = {bubble(1, 50), bubble(2, 30)};
    const auto placed = CirclePacker::pack(two, 1000, 400, 40);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].bubble.id, 1);
    // Before fitting the centres are r1 + r2 + 1 apart; fitting scales that gap with the radii.
    const double r1 = std::sqrt((50.0 / 80 * 1000 * 400 * 0.45) / M_PI);
    // r1 is the radius before fitting: the bubble's 50/80 share of 45 % of the rectangle's area,
    // about 189. Dividing the final radius by it gives the scale, which is also what the gap of
    // one unit has grown to.
    const double scale = placed[0].r / r1;
    EXPECT_NEAR(std::hypot(placed[1].x - placed[0].x, placed[1].y - placed[0].y),
                placed[0].r + placed[1].r + scale, 1e-9);
    // Areas follow the bytes, so radii follow their square root.
    EXPECT_NEAR(placed[1].r / placed[0].r, std::sqrt(30.0 / 50), 1e-12);
}

TEST(CirclePackerTest, SortsLargestFirstAndKeepsInputOrderAmongEqualSizes) {
    const std::vector<Bubble> bubbles = {bubble(1, 10), bubble(2, 30), bubble(3, 10), bubble(4, 0),
                                         bubble(5, 30)};
    const auto placed = CirclePacker::pack(bubbles, 800, 600, 40);
    std::vector<std::int64_t> ids;
    for (const auto& p : placed)
        ids.push_back(p.bubble.id);
    // Bubble 4 has no bytes and is dropped; 2 stays ahead of 5 and 1 ahead of 3, as in the input.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 5, 1, 3}));
}

TEST(CirclePackerTest, OnlyTheLargestMaxCountArePacked) {
    const auto bubbles = spread(55);
    const auto placed = CirclePacker::pack(bubbles, 900, 900, CirclePacker::mapMaxCount);
    ASSERT_LE(placed.size(), 40u);
    // One of the 40 may be left out of the layout, so 39 is accepted as well.
    ASSERT_GE(placed.size(), 39u);
    for (const auto& p : placed)
        EXPECT_LE(p.bubble.id, 40) << "bubble " << p.bubble.id << " is not among the 40 largest";
}

TEST(CirclePackerTest, CirclesNeverOverlapStayInsideAndTheLayoutIsCentred) {
    struct Size {
        double width, height;
        int count;
    } const sizes[] = {{900, 900, 40}, {1200, 300, 25}, {200, 700, 12}, {640, 480, 3}};
    for (const Size& s : sizes) {
        const auto bubbles = spread(s.count);
        const auto placed = CirclePacker::pack(bubbles, s.width, s.height, 40);
        ASSERT_FALSE(placed.empty());
        // These start far outside any layout, so the first circle replaces all four. They then
        // hold the box around the circles, edges included and not just centres.
        double minX = 1e18, maxX = -1e18, minY = 1e18, maxY = -1e18;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const auto& a = placed[i];
            minX = std::min(minX, a.x - a.r);
            maxX = std::max(maxX, a.x + a.r);
            minY = std::min(minY, a.y - a.r);
            maxY = std::max(maxY, a.y + a.r);
            for (std::size_t j = i + 1; j < placed.size(); ++j) {
                const auto& b = placed[j];
                // The small allowance absorbs rounding; circles that just touch pass.
                EXPECT_GE(std::hypot(a.x - b.x, a.y - b.y) + 1e-9, a.r + b.r)
                    << a.bubble.id << " overlaps " << b.bubble.id << " in " << s.width << "x" << s.height;
            }
        }
        EXPECT_GE(minX, -1e-9);
        EXPECT_LE(maxX, s.width + 1e-9);
        EXPECT_GE(minY, -1e-9);
        EXPECT_LE(maxY, s.height + 1e-9);
        EXPECT_NEAR((minX + maxX) / 2, s.width / 2, 1e-9);
        EXPECT_NEAR((minY + maxY) / 2, s.height / 2, 1e-9);
        // The tighter dimension is filled to 96 %.
        EXPECT_NEAR(std::max((maxX - minX) / s.width, (maxY - minY) / s.height), 0.96, 1e-9);

        // Packing the same input again must give exactly the same doubles, so these comparisons
        // have no tolerance.
        const auto again = CirclePacker::pack(bubbles, s.width, s.height, 40);
        ASSERT_EQ(again.size(), placed.size());
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(again[i].bubble, placed[i].bubble);
            EXPECT_EQ(again[i].x, placed[i].x);
            EXPECT_EQ(again[i].y, placed[i].y);
            EXPECT_EQ(again[i].r, placed[i].r);
        }
    }
}

TEST(CirclePackerTest, ATinyBubbleBesideHugeOnesKeepsTheMinimumRadius) {
    const std::vector<Bubble> bubbles = {bubble(1, 1'000'000'000'000), bubble(2, 1)};
    const auto placed = CirclePacker::pack(bubbles, 1000, 1000, 40);
    ASSERT_EQ(placed.size(), 2u);
    const double rawLarge = std::sqrt((1000.0 * 1000 * 0.45) / M_PI);
    const double scale = placed[0].r / rawLarge;
    // By its share of the bytes the second radius would be about 0.0004 before fitting; it is
    // raised to 6 and then scaled with the rest. rawLarge takes the large bubble's share as
    // exactly 1, which is why the tolerance is wider here.
    EXPECT_NEAR(placed[1].r, 6 * scale, 1e-6);
}

TEST(CirclePackerTest, AnEmptyOrBrokenRectangleDrawsNothingVisibleAndNeverFails) {
    const auto bubbles = spread(5);
    for (double side :
         {0.0, -10.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const auto placed = CirclePacker::pack(bubbles, side, 300, 40);
        // Both an empty result and circles of radius 0 are accepted, as long as no infinite or
        // not-a-number value reaches the drawing code.
        for (const auto& p : placed) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.r)) << side;
            EXPECT_EQ(p.r, 0) << side;
        }
    }
}

TEST(CirclePackerTest, HitTestingTakesTheFirstCircleWithTheEdgeInside) {
    std::vector<CirclePacker::Placed> placed = {{bubble(1, 5), 100, 100, 50}, {bubble(2, 4), 150, 100, 50}};
    struct Case {
        double x, y;
        // The index is a position in the placed list, not a bubble id.
        std::optional<std::size_t> index;
    } const cases[] = {
        {100, 100, 0},
        {150, 100, 0}, // inside both: placement order decides
        {200, 100, 1},
        {150, 150, 1}, // exactly on the edge counts
        {201, 100, std::nullopt},
        {100, 151, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CirclePacker::hitTest(placed, c.x, c.y), c.index) << c.x << "," << c.y;
    EXPECT_EQ(CirclePacker::hitTest({}, 0, 0), std::nullopt);
}

TEST(CirclePackerTest, LabelsAppearAboveRadius28AtCappedSizes) {
    // The name size is a third of the radius up to 13 and the bytes size a quarter up to 11. At 40
    // the name is already capped (13.3 becomes 13) while the bytes size is still 10. The radius
    // must be greater than 28, which not a number never is.
    struct Case {
        double radius;
        bool shown;
        double nameSize, bytesSize;
    } const cases[] = {
        {10, false, 0, 0},
        {28, false, 0, 0},
        {28.0001, true, 28.0001 / 3, 28.0001 * 0.25},
        {40, true, 13, 10},
        {36, true, 12, 9},
        {100, true, 13, 11},
        {std::numeric_limits<double>::quiet_NaN(), false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto labels = CirclePacker::labels(c.radius);
        EXPECT_EQ(labels.shown, c.shown) << c.radius;
        EXPECT_NEAR(labels.nameSize, c.nameSize, 1e-9) << c.radius;
        EXPECT_NEAR(labels.bytesSize, c.bytesSize, 1e-9) << c.radius;
    }
}

TEST(CirclePackerTest, FillFollowsSelectedThenProtectedThenFolder) {
    const QColor danger = Tokens::color(Tokens::ColorToken::danger, Tokens::Appearance::light);
    // Selected wins over protected, and protected over folder or file, so the first case is drawn
    // in the danger colour although all three flags are set.
    struct Case {
        bool isDir, isProtected, selected;
        QColor colour; // opaque part
        double opacity;
    } const cases[] = {
        {true, true, true, danger, 0.55},       {false, true, false, Qt::black, 0.28},
        {true, true, false, Qt::black, 0.28},   {true, false, false, Qt::black, 0.16},
        {false, false, false, Qt::black, 0.08},
    };
    for (const Case& c : cases) {
        const QColor fill = CirclePacker::fill({1, {}, 10, c.isDir, c.isProtected, c.selected});
        // rgb() leaves the alpha out, so colour and opacity are compared separately; the opacity
        // needs a tolerance because QColor rounds it when storing it.
        EXPECT_EQ(fill.rgb(), c.colour.rgb());
        EXPECT_NEAR(fill.alphaF(), c.opacity, 1e-3);
    }
}

} // namespace
} // namespace kestrova::design
