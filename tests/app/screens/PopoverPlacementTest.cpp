// Where the tray monitor opens for a tray on each edge of the screen: whole on the icon's screen,
// clear of the panel and of the icon.
#include "screens/popover/PopoverPlacement.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

// The monitor's size as it opens with its usual content.
const QSize monitor(360, 684);

std::string text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

TEST(PopoverPlacement, OpensWholeOnTheIconsScreenBesideTheIcon) {
    struct Case {
        const char* what;
        QRect icon;
        // The screen's free area, what its panels leave.
        QRect available;
        QSize size;
        QPoint at;
        // Whether the window keeps clear of the icon (a screen smaller than the window can't).
        bool clearOfIcon = true;
    } cases[] = {
        // A top panel of 28 px on a 1440 x 900 screen.
        {"top left", {4, 2, 24, 24}, {0, 28, 1440, 872}, monitor, {0, 28}},
        {"top right, as the tray usually is", {1415, 2, 24, 24}, {0, 28, 1440, 872}, monitor, {1080, 28}},
        {"top middle", {700, 2, 24, 24}, {0, 28, 1440, 872}, monitor, {531, 28}},
        // A bottom panel of 44 px: the window opens upward, its bottom on the panel's top.
        {"bottom panel, right", {1380, 866, 24, 24}, {0, 0, 1440, 856}, monitor, {1080, 172}},
        {"bottom panel, left", {10, 866, 24, 24}, {0, 0, 1440, 856}, monitor, {0, 172}},
        // The desktop reports no panel: the icon's place alone decides, as the monitor first met it
        // (the icon's bottom at 832 of 900).
        {"bottom panel the desktop doesn't report", {1415, 808, 24, 24}, {0, 0, 1440, 900}, monitor,
         {1080, 124}},
        // Side panels of 48 px: beside the panel, level with the icon.
        {"left panel", {12, 400, 24, 24}, {48, 0, 1392, 900}, monitor, {48, 69}},
        {"left panel, icon at its top", {12, 8, 24, 24}, {48, 0, 1392, 900}, monitor, {48, 32}},
        {"right panel", {1404, 400, 24, 24}, {0, 0, 1392, 900}, monitor, {1032, 69}},
        {"right panel, icon at its foot", {1404, 860, 24, 24}, {0, 0, 1392, 900}, monitor, {1032, 176}},
        // A second screen right of a 1920 px first one: never reaching back onto the first.
        {"second screen, top right", {3800, 4, 24, 24}, {1920, 32, 1920, 1048}, monitor, {3480, 32}},
        {"second screen, top left", {1925, 4, 24, 24}, {1920, 32, 1920, 1048}, monitor, {1920, 32}},
        {"second screen, bottom", {2500, 1050, 24, 24}, {1920, 0, 1920, 1040}, monitor, {2331, 356}},
        // A screen smaller than the window: its top-left part shows, from the free area's corner.
        {"screen smaller than the window", {770, 2, 24, 24}, {0, 28, 800, 572}, monitor, {410, 28}},
        {"screen narrower and shorter", {300, 2, 24, 24}, {0, 28, 320, 452}, monitor, {0, 28}, false},
        // Where the desktop doesn't say where its icon is: the middle of the screen.
        {"icon's place unknown", {}, {0, 28, 1440, 872}, monitor, {540, 122}},
    };
    for (const auto& c : cases) {
        const QPoint at = PopoverPlacement::place(c.icon, c.available, c.size);
        EXPECT_EQ(at, c.at) << c.what << ": at " << at.x() << "," << at.y();
        const QRect window(at, c.size);
        if (c.size.width() <= c.available.width() && c.size.height() <= c.available.height()) {
            EXPECT_TRUE(c.available.contains(window)) << c.what << ": " << text(window);
        }
        if (c.clearOfIcon && c.icon.isValid()) {
            EXPECT_FALSE(window.intersects(c.icon)) << c.what << ": " << text(window);
        }
    }
}

} // namespace
} // namespace kestrova::app
