#include "design/AppModule.h"
#include "design/ColorBlend.h"
#include "design/Tokens.h"

#include <gtest/gtest.h>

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

// What a small text stands on, from the page up: the glass card alone, or a tile's shade on the
// card (hovered or not).
enum class Ground { card, tile, hoveredTile };

QColor ground(Ground kind, const QColor& stop) {
    const QColor card = over(color(ColorToken::glass, Appearance::light), stop);
    if (kind == Ground::card)
        return card;
    return over(tileShade(kind == Ground::hoveredTile), card);
}

// Small texts a user must read on the tinted pages reach 4.5:1 at every stop of the backdrop of
// every module that draws them: the result tiles' unit and subtitle lines, the tool tiles'
// descriptions, the location field, and the assistant's caption on the one-scan's start.
TEST(HeadingContrastTest, SmallTextsOnTintedPagesReadAtEveryStop) {
    const std::vector<AppModule> scanned = {AppModule::omnisweep,    AppModule::cleanup,  AppModule::protection,
                                            AppModule::performance,  AppModule::applications,
                                            AppModule::heapwise};
    const struct {
        const char* what;
        std::vector<Ground> grounds;
        std::vector<AppModule> modules;
    } cases[] = {
        {"result tile lines", {Ground::tile, Ground::hoveredTile}, scanned},
        {"tool tile description", {Ground::tile}, {AppModule::myTools}},
        {"location field", {Ground::tile}, {AppModule::cleanup, AppModule::heapwise, AppModule::orbiscope}},
        {"assistant caption", {Ground::card}, {AppModule::omnisweep, AppModule::myActivity}},
    };
    const QColor onTint = color(ColorToken::onTint, Appearance::light);
    for (const auto& c : cases)
        for (AppModule module : c.modules)
            for (Ground kind : c.grounds)
                for (const QColor& stop : tintGradientStops(module)) {
                    const QColor behind = ground(kind, stop);
                    EXPECT_GE(contrast(onTint, behind), 4.5)
                        << c.what << " on " << AppModules::id(module) << " over " << stop.name().toStdString();
                }
}

// The monitor tiles' detail lines (the popover's "Trash …" among them) on the tile's surface, in
// both appearances.
TEST(HeadingContrastTest, MonitorDetailsReadInBothAppearances) {
    for (Appearance appearance : {Appearance::light, Appearance::dark})
        EXPECT_GE(contrast(color(ColorToken::textMuted, appearance), color(ColorToken::surface, appearance)), 4.5)
            << (appearance == Appearance::dark ? "dark" : "light");
}

} // namespace
} // namespace kestrova::design
