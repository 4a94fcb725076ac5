#include "design/AppModule.h"
#include "design/CirclePacker.h"
#include "design/ColorBlend.h"
#include "design/Tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrova::design {
namespace {

using namespace Tokens;

// WCAG relative luminance and contrast ratio of two opaque colours.
double luminance(const QColor& colour) {
    auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
           0.0722 * channel(colour.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `top` with its opacity laid over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
    QColor opaque = top;
    opaque.setAlphaF(1);
    return blended(bottom, opaque, top.alphaF());
}

// The captions that head lists (section headings) read at 4.5:1 or better wherever they stand: on
// the tinted pages that carry them (My Tools and My Activity), under the glass card, at each stop of
// the page's gradient, and on the plain window and surface colours of both appearances.
TEST(HeadingContrastTest, SectionHeadingsReadOnEveryBackground) {
    const QColor onTint = color(ColorToken::onTint, Appearance::light);
    for (AppModule module : {AppModule::myTools, AppModule::myActivity}) {
        for (const QColor& stop : tintGradientStops(module)) {
            const QColor page = over(color(ColorToken::glass, Appearance::light), stop);
            EXPECT_GE(contrast(onTint, page), 4.5)
                << AppModules::id(module) << " " << page.name().toStdString();
        }
    }
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QColor muted = color(ColorToken::textMuted, appearance);
        for (ColorToken background : {ColorToken::bg, ColorToken::surface})
            EXPECT_GE(contrast(muted, color(background, appearance)), 4.5)
                << (appearance == Appearance::dark ? "dark " : "light ") << entry(background).name;
    }
}

// What a small text stands on, from the page up: the page itself, the glass card alone, or a tile's
// shade on the card (hovered or not).
enum class Ground { page, card, tile, hoveredTile };

QColor ground(Ground kind, const QColor& stop, Appearance appearance = Appearance::light) {
    if (kind == Ground::page)
        return stop;
    const QColor card = over(color(ColorToken::glass, appearance), stop);
    if (kind == Ground::card)
        return card;
    return over(tileShade(kind == Ground::hoveredTile), card);
}

const char* name(Appearance appearance) {
    return appearance == Appearance::dark ? "dark" : "light";
}

// Small texts a user must read on the tinted pages reach 4.5:1 at every stop of the backdrop of
// every module that draws them: the result tiles' lines (a dimmed tile's unit and "Enable"
// among them), the tool tiles' descriptions, the location field, the assistant's caption on the
// one-scan's start, the one-scan's scan rows ("Waiting") and what it found so far, My Activity's
// stat units and the disk map's storage legend.
TEST(HeadingContrastTest, SmallTextsOnTintedPagesReadAtEveryStop) {
    const std::vector<AppModule> scanned = {AppModule::omnisweep,    AppModule::cleanup,
                                            AppModule::protection,   AppModule::performance,
                                            AppModule::applications, AppModule::heapwise};
    const struct {
        const char* what;
        ColorToken text;
        std::vector<Ground> grounds;
        std::vector<AppModule> modules;
    } cases[] = {
        {"result tile lines", ColorToken::onTint, {Ground::tile, Ground::hoveredTile}, scanned},
        {"tool tile description", ColorToken::onTint, {Ground::tile}, {AppModule::myTools}},
        {"location field",
         ColorToken::onTint,
         {Ground::tile},
         {AppModule::cleanup, AppModule::heapwise, AppModule::orbiscope}},
        {"assistant caption",
         ColorToken::onTint,
         {Ground::card},
         {AppModule::omnisweep, AppModule::myActivity}},
        {"scan rows and found so far", ColorToken::onTint, {Ground::card}, {AppModule::omnisweep}},
        {"activity stat unit", ColorToken::onTintMuted, {Ground::tile}, {AppModule::myActivity}},
        {"storage legend", ColorToken::onTint, {Ground::page}, {AppModule::orbiscope}},
    };
    for (const auto& c : cases)
        for (AppModule module : c.modules)
            for (Ground kind : c.grounds)
                for (const QColor& stop : tintGradientStops(module)) {
                    const QColor behind = ground(kind, stop);
                    EXPECT_GE(contrast(color(c.text, Appearance::light), behind), 4.5)
                        << c.what << " on " << AppModules::id(module) << " over "
                        << stop.name().toStdString();
                }
}

// A dimmed tile fades its figure, large text, which keeps 3:1 on the tile's shade at every stop.
TEST(HeadingContrastTest, DimmedTileFiguresKeepLargeTextContrast) {
    for (AppModule module : {AppModule::omnisweep, AppModule::cleanup, AppModule::protection,
                             AppModule::performance, AppModule::applications, AppModule::heapwise})
        for (const QColor& stop : tintGradientStops(module)) {
            const QColor tile = ground(Ground::tile, stop);
            const QColor figure =
                over(scaledOpacity(color(ColorToken::onTint, Appearance::light), dimmedFigureOpacity), tile);
            EXPECT_GE(contrast(figure, tile), 3.0)
                << AppModules::id(module) << " over " << stop.name().toStdString();
        }
}

// The disk map's bubble labels (name and size, both in the on-tint colour) read at 4.5:1 on every
// kind of bubble on the map's card, in both appearances, at every stop of the backdrop.
TEST(HeadingContrastTest, BubbleLabelsReadOnEveryBubble) {
    const struct {
        const char* what;
        bool isDir, isProtected, selected;
    } kinds[] = {
        {"file", false, false, false},
        {"folder", true, false, false},
        {"protected", true, true, false},
        {"selected", true, false, true},
    };
    for (Appearance appearance : {Appearance::light, Appearance::dark})
        for (const auto& kind : kinds)
            for (const QColor& stop : tintGradientStops(AppModule::orbiscope)) {
                const QColor bubble =
                    over(CirclePacker::fill({1, {}, 10, kind.isDir, kind.isProtected, kind.selected}),
                         ground(Ground::card, stop));
                EXPECT_GE(contrast(color(ColorToken::onTint, appearance), bubble), 4.5)
                    << kind.what << " " << name(appearance) << " over " << stop.name().toStdString();
            }
}

// Antialiasing blends the edges of a small glyph's thin strokes into what lies behind, so the drawn
// text reads a little below its colours' ratio. Pairs that hold this margin stay above 4.5:1 on
// screen.
constexpr double smallTextMargin = 4.7;

// The small texts of the window's own surfaces keep the margin in both appearances on the window,
// its surface and a chosen row: the manager's category and group sizes, counts and dates and "soon"
// (faint, on a chosen row too), a category that isn't live yet (muted), search placeholders (faint
// on the field's surface), the popover's legends ("Used", "Free") and its detail lines, and the
// accent texts, among them the settings' chosen tab label on its highlight.
TEST(HeadingContrastTest, FaintAndMutedTextsReadOnTheWindowSurfaces) {
    for (Appearance appearance : {Appearance::light, Appearance::dark})
        for (ColorToken text : {ColorToken::textFaint, ColorToken::textMuted, ColorToken::accent})
            for (ColorToken background : {ColorToken::bg, ColorToken::surface, ColorToken::surfaceSelected})
                EXPECT_GE(contrast(color(text, appearance), color(background, appearance)), smallTextMargin)
                    << name(appearance) << " " << entry(text).name << " on " << entry(background).name;
}

// The backdrop's colour at a fraction of its diagonal (0 the light top-leading corner, 1 the dark
// bottom-trailing one), mixed between the stops as the gradient draws it.
QColor backdropAt(AppModule module, double position) {
    const auto stops = tintGradientStops(module);
    if (position <= 0.5)
        return blended(stops[0], stops[1], position / 0.5);
    return blended(stops[1], stops[2], std::min(1.0, (position - 0.5) / 0.5));
}

// Where a point of the smallest window falls along the backdrop's diagonal.
double diagonalPosition(double x, double y) {
    const double w = Layout::windowMinWidth, h = Layout::windowMinHeight;
    return (x * w + y * h) / (w * w + h * h);
}

// The secondary lines of the tinted screens keep the margin from where the backdrop under them is
// lightest onwards, in both appearances: "Start Over" at the page's light corner; a start view's
// description and the last scan's line under it where the description begins in the smallest
// window (beside the glyph, at most this high on the full card with the assistant's suggestions
// under the hero, and on the disk map's short card); the line of what a scan is reading and the
// line of a removal's counts at the card's top-leading corner. A larger window moves them further
// down the backdrop, which only darkens.
TEST(HeadingContrastTest, SecondaryLinesOnTintsKeepAMarginWhereTheBackdropIsLightest) {
    const std::vector<AppModule> scanned = {AppModule::omnisweep,    AppModule::cleanup,
                                            AppModule::protection,   AppModule::performance,
                                            AppModule::applications, AppModule::heapwise};
    const double cardLeft = Layout::sidebarWidth + 2 * Layout::cardInset;
    const double cardTop = Layout::titlebarHeight + 2 * Layout::cardInset;
    const double heroTextLeft = cardLeft + 160 + 32;
    const struct {
        const char* what;
        ColorToken text;
        Ground ground;
        double x, y;
        std::vector<AppModule> modules;
    } cases[] = {
        {"Start Over",
         ColorToken::onTintMuted,
         Ground::page,
         0,
         0,
         {AppModule::omnisweep, AppModule::cleanup, AppModule::protection, AppModule::performance,
          AppModule::applications, AppModule::heapwise, AppModule::orbiscope}},
        {"start view description and last scan", ColorToken::onTintMuted, Ground::card, heroTextLeft, 300,
         scanned},
        {"disk map description",
         ColorToken::onTintMuted,
         Ground::card,
         heroTextLeft,
         160,
         {AppModule::orbiscope}},
        {"what the scan is reading",
         ColorToken::onTint,
         Ground::card,
         cardLeft,
         cardTop,
         {AppModule::cleanup, AppModule::protection, AppModule::performance, AppModule::applications,
          AppModule::heapwise, AppModule::orbiscope}},
        {"running counts line", ColorToken::onTint, Ground::card, cardLeft, cardTop, scanned},
    };
    for (Appearance appearance : {Appearance::light, Appearance::dark})
        for (const auto& c : cases)
            for (AppModule module : c.modules) {
                double lowest = 21, lowestAt = 0;
                for (double position = diagonalPosition(c.x, c.y); position <= 1; position += 0.05) {
                    const QColor behind = ground(c.ground, backdropAt(module, position), appearance);
                    const double ratio = contrast(color(c.text, appearance), behind);
                    if (ratio < lowest)
                        lowest = ratio, lowestAt = position;
                }
                EXPECT_GE(lowest, smallTextMargin) << c.what << " " << name(appearance) << " on "
                                                   << AppModules::id(module) << " at " << lowestAt;
            }
}

} // namespace
} // namespace kestrova::design
