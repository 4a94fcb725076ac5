// Where the tray monitor opens for a tray on each edge of the screen, and how tall: inside the
// icon's screen's free area, clear of the panel and of the icon, cut to that room when its content
// is taller (three suggestions, the Trash being emptied, a scaled screen).
#include "screens/popover/PopoverPlacement.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

// The monitor's size as it opens with its usual content, and with three suggestions while the
// Trash is being emptied.
const QSize monitor(360, 684);
const QSize tall(360, 774);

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
        QSize content;
        // Where the window opens and how tall it is; as tall as its content unless given.
        QPoint at;
        int height = 0;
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
        // A screen shorter than the content: the window takes the free area's height, under the
        // panel, or above it.
        {"screen shorter than the content", {770, 2, 24, 24}, {0, 28, 800, 572}, monitor, {440, 28}, 572},
        {"screen narrower and shorter", {300, 2, 24, 24}, {0, 28, 320, 452}, monitor, {0, 28}, 452, false},
        {"1280x720, top panel", {1250, 12, 24, 24}, {0, 48, 1280, 672}, tall, {920, 48}, 672},
        {"1366x768, top panel", {1330, 3, 24, 24}, {0, 30, 1366, 738}, tall, {1006, 30}, 738},
        {"1366x768, bottom panel", {1330, 732, 24, 24}, {0, 0, 1366, 720}, tall, {1006, 0}, 720},
        // 1366 x 768 at scale 1.5: 911 x 512 points, a 48 px panel of 32 points.
        {"1366x768 at 1.5, bottom panel", {880, 488, 16, 16}, {0, 0, 911, 480}, monitor, {551, 0}, 480},
        {"1366x768 at 1.5, top panel", {880, 8, 16, 16}, {0, 32, 911, 480}, tall, {551, 32}, 480},
        {"1366x768 at 1.5, left panel", {8, 300, 16, 16}, {32, 0, 879, 512}, tall, {32, 0}, 512},
        // A panel the desktop doesn't count out: the room on the larger side of the icon.
        {"1366x768 at 1.5, unreported bottom panel", {880, 490, 16, 16}, {0, 0, 911, 512}, tall, {551, 0}, 490},
        {"unreported top panel", {1330, 4, 24, 24}, {0, 0, 1366, 768}, tall, {1006, 28}, 740},
        // Where the desktop doesn't say where its icon is: the middle of the screen.
        {"icon's place unknown", {}, {0, 28, 1440, 872}, monitor, {540, 122}},
    };
    for (const auto& c : cases) {
        const QRect window = PopoverPlacement::place(c.icon, c.available, c.content);
        EXPECT_EQ(window, QRect(c.at, QSize(c.content.width(), c.height ? c.height : c.content.height())))
            << c.what << ": " << text(window);
        if (c.content.width() <= c.available.width()) {
            EXPECT_TRUE(c.available.contains(window)) << c.what << ": " << text(window);
        }
        if (c.clearOfIcon && c.icon.isValid()) {
            EXPECT_FALSE(window.intersects(c.icon)) << c.what << ": " << text(window);
        }
    }
}

} // namespace
} // namespace kestrova::app
