/*
 * Checks the arithmetic behind the storage bar, segments, legend, sparkline and progress track
 * against tables of worked results. The functions take plain numbers and return widths, positions
 * or text, so no widget is needed. Not a number counts as 0 wherever it is tried, but positive
 * infinity differs: the storage bar and the segments treat it as 0, while the label, sparkline and
 * progress fraction clamp it to their upper limit.
 */
#include "design/BarGeometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kestrova::design {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The four parts are used without selected, selected, purgeable and free. Three units of the 500
// go to the gaps, and free is what remains: in the first case 500 - 3 - 200 - 50 - 100 = 147. When
// selected exceeds used, free is reduced by the 150 drawn and not by the 100 used, giving 347.
TEST(BarGeometryTest, StorageBarWidths) {
    struct Case {
        const char* what;
        double used, selected, purgeable, total;
        std::array<double, 4> widths;
    } const cases[] = {
        {"plain", 250, 50, 100, 500, {200, 50, 100, 147}},
        {"nothing selected or purgeable keeps the gaps", 100, 0, 0, 500, {100, 0, 0, 397}},
        {"selected above used clamps the first part", 100, 150, 0, 500, {0, 150, 0, 347}},
        {"used and purgeable past the total leave no free part", 450, 0, 100, 500, {450, 0, 100, 0}},
        {"a zero total divides nothing", 10, 5, 5, 0, {0, 0, 0, 497}},
        {"not a number, infinite and negative count as 0", nan, -3, inf, 500, {0, 0, 0, 497}},
        {"an infinite total counts as 0", 10, 0, 0, inf, {0, 0, 0, 497}},
    };
    for (const Case& c : cases) {
        const auto bar = BarGeometry::storageBar(c.used, c.selected, c.purgeable, c.total, 500);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(bar.widths[i], c.widths[i], 1e-9) << c.what << ", part " << i;
    }
}

TEST(BarGeometryTest, StorageLabelTruncatesTowardZeroAndClampsWhatIsNoAmount) {
    EXPECT_EQ(BarGeometry::storageAccessibilityLabel(12.9, 500, 0.4),
              "Storage: 12 of 500 GB used, 0 GB selected");
    EXPECT_EQ(BarGeometry::storageAccessibilityLabel(nan, -7.5, -0.2),
              "Storage: 0 of 0 GB used, 0 GB selected");
    // The cap keeps the amount within a signed 64-bit integer, whose largest value is about
    // 9.22e18; converting 1e30 or infinity directly would be undefined.
    EXPECT_EQ(BarGeometry::storageAccessibilityLabel(inf, 1e30, 3),
              "Storage: 9200000000000000000 of "
              "9200000000000000000 GB used, 3 GB selected");
}

// Each width is value / max(sum, 1) * 400. The values 0.25 and 0.25 sum to 0.5, so they are
// divided by 1 and fill 100 each, leaving half the bar empty; 300 and 100 are divided by 400 and
// fill it.
TEST(BarGeometryTest, SegmentWidthsFollowValuesOverAtLeastOne) {
    struct Case {
        const char* what;
        std::vector<double> values;
        std::vector<double> widths;
    } const cases[] = {
        {"small values fill only their fraction", {0.25, 0.25}, {100, 100}},
        {"three to one", {300, 100}, {300, 100}},
        {"negative and not a number count as 0", {-5, nan, 2}, {0, 0, 400}},
        {"infinite counts as 0", {inf, 1}, {0, 400}},
        {"no segments", {}, {}},
    };
    for (const Case& c : cases) {
        const auto widths = BarGeometry::segmentWidths(c.values, 400);
        ASSERT_EQ(widths.size(), c.widths.size()) << c.what;
        for (std::size_t i = 0; i < widths.size(); ++i)
            EXPECT_NEAR(widths[i], c.widths[i], 1e-9) << c.what;
    }
    EXPECT_EQ(BarGeometry::segmentValue(-5), 0);
    EXPECT_EQ(BarGeometry::segmentValue(nan), 0);
    EXPECT_EQ(BarGeometry::segmentValue(2.5), 2.5);
}

// The legend stays inside the width it is given: its items close up first, then go on a new line
// between items; an item is never split or cut.
TEST(BarGeometryTest, LegendKeepsWithinItsWidth) {
    // The full gap is 8 and the narrowest 4. The items 30, 60 and 30 take 120, so 136 fits the
    // full gaps, 130 leaves (130 - 120) / 2 = 5 for each, and 127 would leave 3.5, which forces a
    // second line. Once wrapped, the first line goes back to the full gap, and lines are 16 apart
    // for the 14 passed in.
    struct Case {
        const char* what;
        std::vector<double> widths;
        double available;
        std::vector<QPointF> positions;
    } const cases[] = {
        {"fits at the full gap", {30, 60, 30}, 200, {{0, 0}, {38, 0}, {106, 0}}},
        {"exactly fits at the full gap", {30, 60, 30}, 136, {{0, 0}, {38, 0}, {106, 0}}},
        {"the gaps narrow to fit on one line", {30, 60, 30}, 130, {{0, 0}, {35, 0}, {100, 0}}},
        {"the narrowest gap still fits", {30, 60, 30}, 128, {{0, 0}, {34, 0}, {98, 0}}},
        {"too wide even then: a new line between items", {30, 60, 30}, 127, {{0, 0}, {38, 0}, {0, 16}}},
        {"an item wider than the legend keeps a line of its own",
         {30, 200, 30},
         100,
         {{0, 0}, {0, 16}, {0, 32}}},
        {"one item", {50}, 10, {{0, 0}}},
        {"no items", {}, 100, {}},
        {"nothing to lay out in", {30, 30}, 0, {{0, 0}, {0, 16}}},
    };
    for (const Case& c : cases) {
        const auto positions = BarGeometry::legendPositions(c.widths, c.available, 14);
        // The sizes must match before the loop, which indexes both lists.
        ASSERT_EQ(positions.size(), c.positions.size()) << c.what;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            EXPECT_NEAR(positions[i].x(), c.positions[i].x(), 1e-9) << c.what << ", item " << i;
            EXPECT_NEAR(positions[i].y(), c.positions[i].y(), 1e-9) << c.what << ", item " << i;
        }
    }
}

TEST(BarGeometryTest, SparklineKeepsTheLastSixtySamplesAcrossTheWidth) {
    std::vector<double> samples(100);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<double>(i) / 100;
    // Samples 40 to 99 remain, so the first point shows 0.40 and the last 0.99. Sixty points span
    // 59 steps, which makes each step 10 wide at 590.
    const auto points = BarGeometry::sparklinePoints(samples, 590);
    ASSERT_EQ(points.size(), 60u);
    EXPECT_DOUBLE_EQ(points.front().x(), 0);
    EXPECT_DOUBLE_EQ(points.back().x(), 590);
    EXPECT_NEAR(points.front().y(), 18 * (1 - 0.40), 1e-9);
    EXPECT_NEAR(points.back().y(), 18 * (1 - 0.99), 1e-9);
}

TEST(BarGeometryTest, SparklineClampsSamplesIntoTheChart) {
    const std::vector<double> rising = {0, 1};
    const auto line = BarGeometry::sparklinePoints(rising, 200);
    ASSERT_EQ(line.size(), 2u);
    // y grows downwards, so a sample of 0 lies at 18, the bottom, and a sample of 1 at the top.
    EXPECT_EQ(line[0], QPointF(0, 18));
    EXPECT_EQ(line[1], QPointF(200, 0));

    const std::vector<double> wild = {2.0, -1, nan, inf, -inf};
    const auto points = BarGeometry::sparklinePoints(wild, 400);
    ASSERT_EQ(points.size(), 5u);
    const double ys[] = {0, 18, 18, 0, 18};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(points[i].y(), ys[i]) << i;

    // A line needs two points; the step between samples is the width over one less than their
    // count, which a single sample would turn into a division by zero.
    EXPECT_TRUE(BarGeometry::sparklinePoints(std::vector<double>{}, 200).empty());
    EXPECT_TRUE(BarGeometry::sparklinePoints(std::vector<double>{0.5}, 200).empty());
}

TEST(BarGeometryTest, ProgressFractionsStayWithinTheTrack) {
    const struct {
        double value, fraction;
    } cases[] = {{1.5, 1}, {-0.2, 0}, {nan, 0}, {0.25, 0.25}, {inf, 1}, {-inf, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(BarGeometry::unitFraction(c.value), c.fraction) << c.value;
}

} // namespace
} // namespace kestrova::design
