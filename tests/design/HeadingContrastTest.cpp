#include "design/AppModule.h"
#include "design/ColorBlend.h"
#include "design/Tokens.h"

#include <gtest/gtest.h>

#include <cmath>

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

} // namespace
} // namespace kestrova::design
