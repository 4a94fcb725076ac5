#include "design/MenuPlacement.h"

#include <gtest/gtest.h>

namespace kestrova::design {
namespace {

// A 240 × 200 menu in a 1200 × 830 window, opened from the pointer (an empty rectangle) or from a
// 90 × 28 button: wherever it opens, the whole menu lies in the window.
TEST(MenuPlacement, EveryEntryStaysInsideTheWindow) {
    const QRectF window(0, 0, 1200, 830);
    const QSizeF menu(240, 200);
    struct Case {
        const char* what;
        QRectF opener;
        QPointF origin;
    } cases[] = {
        {"room below and to the right: under the pointer", {100, 100, 0, 0}, {100, 100}},
        {"near the bottom: opens upward", {100, 700, 0, 0}, {100, 500}},
        {"near the right edge: opens leftward", {1100, 100, 0, 0}, {860, 100}},
        {"bottom-right corner: up and left", {1190, 820, 0, 0}, {950, 620}},
        {"exactly fits below", {100, 630, 0, 0}, {100, 630}},
        {"a button: under it, from its left edge", {500, 40, 90, 28}, {500, 68}},
        {"a button at the right edge: ends at its right edge", {1094, 40, 90, 28}, {944, 68}},
        {"a button at the bottom: above it", {500, 780, 90, 28}, {500, 580}},
        // Pushed in from the edge it would have crossed.
        {"left of the window", {-50, 100, 0, 0}, {0, 100}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MenuPlacement::origin(c.opener, menu, window), c.origin) << c.what;
    }
    // No room above nor below: as low as fits; in a window shorter than the menu, its top stays.
    EXPECT_EQ(MenuPlacement::origin({100, 150, 0, 0}, menu, {0, 0, 1200, 300}), QPointF(100, 100));
    EXPECT_EQ(MenuPlacement::origin({100, 90, 0, 0}, menu, {0, 0, 1200, 180}), QPointF(100, 0));
}

} // namespace
} // namespace kestrova::design
