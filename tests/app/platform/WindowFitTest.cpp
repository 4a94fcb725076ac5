// The main window's size on laptop and desktop screens with their panels: at the design's size
// where the free area holds it with the frame, else as large as the free area lets it be, and
// always whole inside that area, its smallest size included.
#include "platform/WindowFit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kestrova::app {
namespace {

// The design's 1200 x 800 and a menu bar of 30.
const QSize wanted(1200, 830);

std::string text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

std::string text(const QSize& s) {
    return std::to_string(s.width()) + "x" + std::to_string(s.height());
}

QRect outer(const QPoint& framePosition, const QSize& size, const QMargins& frame) {
    return {framePosition,
            QSize(size.width() + frame.left() + frame.right(), size.height() + frame.top() + frame.bottom())};
}

TEST(WindowFit, OpensWholeInTheFreeAreaAtTheDesignsSizeWhereItFits) {
    // A title bar as the common desktops draw it.
    const QMargins titleBar(0, 37, 0, 0);
    const QMargins borders(1, 30, 1, 1);
    struct Case {
        const char* what;
        // The screen's free area, what its panels leave.
        QRect available;
        QMargins frame;
        QSize size;
        QSize minimum;
    } cases[] = {
        {"1920x1080, top panel 32", {0, 32, 1920, 1048}, titleBar, {1200, 830}, {1200, 830}},
        {"1440x900, bottom panel 48", {0, 0, 1440, 852}, titleBar, {1200, 815}, {1200, 808}},
        // A laptop: the design's height doesn't fit, the window takes the free area's.
        {"1366x768, bottom panel 48", {0, 0, 1366, 720}, titleBar, {1200, 683}, {1200, 676}},
        {"1366x768, top panel 48", {0, 48, 1366, 720}, titleBar, {1200, 683}, {1200, 676}},
        {"1366x768, top panel 30", {0, 30, 1366, 738}, titleBar, {1200, 701}, {1200, 694}},
        {"1366x768, bottom panel 30, frame with borders",
         {0, 0, 1366, 738},
         borders,
         {1200, 707},
         {1200, 694}},
        {"1280x720, top panel 30", {0, 30, 1280, 690}, titleBar, {1200, 653}, {1200, 646}},
        {"1280x720, bottom panel 48", {0, 0, 1280, 672}, titleBar, {1200, 635}, {1200, 628}},
        // Narrower than the design too.
        {"1024x768, bottom panel 48", {0, 0, 1024, 720}, titleBar, {1024, 683}, {1016, 676}},
        {"1024x768, top panel 30, frame with borders", {0, 30, 1024, 738}, borders, {1022, 707}, {1016, 694}},
        {"1024x768, no panel", {0, 0, 1024, 768}, titleBar, {1024, 731}, {1016, 724}},
        // A screen right of a 1920 px one: the window stays on its own screen.
        {"second screen 1366x768, bottom panel 40", {1920, 0, 1366, 728}, titleBar, {1200, 691}, {1200, 684}},
        // No window manager (a bare X server): no frame, yet the smallest size leaves room for one.
        {"1366x768, no window manager", {0, 0, 1366, 768}, {}, {1200, 768}, {1200, 724}},
        // Before the window manager tells its frame.
        {"1366x768, frame not told yet",
         {0, 0, 1366, 720},
         WindowFit::assumedFrame,
         {1200, 676},
         {1200, 676}},
        // A screen below anything the layouts are made for still gets a window it can hold.
        {"800x600, top panel 28", {0, 28, 800, 572}, titleBar, {800, 535}, {792, 528}},
    };
    for (const auto& c : cases) {
        const auto fit = WindowFit::fit(c.available, c.frame, wanted, wanted);
        EXPECT_EQ(fit.size, c.size) << c.what << ": " << text(fit.size);
        EXPECT_EQ(fit.minimum, c.minimum) << c.what << ": " << text(fit.minimum);
        const QRect window = outer(fit.framePosition, fit.size, c.frame);
        EXPECT_TRUE(c.available.contains(window)) << c.what << ": " << text(window);
        // Centred in the free area.
        EXPECT_LE(std::abs((window.left() - c.available.left()) - (c.available.right() - window.right())), 1)
            << c.what << ": " << text(window);
        EXPECT_LE(std::abs((window.top() - c.available.top()) - (c.available.bottom() - window.bottom())), 1)
            << c.what << ": " << text(window);
        // What the area holds at most; the smallest size fits too, with the larger of both frames.
        EXPECT_EQ(outer({}, fit.largest, c.frame).size(), c.available.size()) << c.what;
        EXPECT_TRUE(c.available.contains(outer(c.available.topLeft(), fit.minimum, c.frame))) << c.what;
        EXPECT_TRUE(c.available.contains(outer(c.available.topLeft(), fit.minimum, WindowFit::assumedFrame)))
            << c.what;
    }
}

} // namespace
} // namespace kestrova::app
