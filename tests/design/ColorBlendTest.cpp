/*
 * Checks the mixing of two colours and the three gradient stops made from a module's tint, with
 * channels as fractions from 0 to 1. A mix is first × (1 − fraction) + second × fraction in each
 * channel.
 */
#include "design/ColorBlend.h"

#include <gtest/gtest.h>

namespace kestrova::design {
namespace {

// Alpha is compared exactly, so a translucent input that leaks into the result fails.
void expectRgb(const QColor& color, double red, double green, double blue, double tolerance = 1e-4) {
    EXPECT_NEAR(color.redF(), red, tolerance);
    EXPECT_NEAR(color.greenF(), green, tolerance);
    EXPECT_NEAR(color.blueF(), blue, tolerance);
    EXPECT_EQ(color.alphaF(), 1.0F);
}

TEST(ColorBlendTest, MixesComponentsAndAlwaysGivesAnOpaqueColour) {
    const QColor translucent = QColor::fromRgbF(0.2F, 0.4F, 0.6F, 0.3F);
    const QColor other = QColor::fromRgbF(1, 0, 0.5F, 0.1F);
    expectRgb(blended(translucent, other, 0), 0.2, 0.4, 0.6);
    expectRgb(blended(translucent, other, 1), 1, 0, 0.5);
    expectRgb(blended(Qt::white, Qt::black, 0.35), 0.65, 0.65, 0.65);
    // Not clamped: the caller's fraction is used as given.
    expectRgb(blended(QColor::fromRgbF(0.5F, 0.5F, 0.5F), Qt::white, 0.5), 0.75, 0.75, 0.75);
}

TEST(ColorBlendTest, AColourWithoutAnSrgbFormTakesPartAsBlack) {
    // The invalid colour counts as 0 in each channel: 0 × 0.75 + 1 × 0.25 = 0.25.
    expectRgb(blended(QColor(), Qt::white, 0.25), 0.25, 0.25, 0.25);
    expectRgb(blended(Qt::white, QColor(), 1), 0, 0, 0);
}

TEST(ColorBlendTest, TintedBackdropLightensToWhiteAndDarkensToBlack) {
    const auto stops = tintGradientStops(AppModule::omnisweep);
    // Tint 19, 78, 74: 0.88 × tint + 0.12 × white, the tint, 0.65 × tint.
    expectRgb(stops[0], (0.88 * 19 + 0.12 * 255) / 255, (0.88 * 78 + 0.12 * 255) / 255,
              (0.88 * 74 + 0.12 * 255) / 255, 1e-3);
    EXPECT_EQ(stops[1], QColor(19, 78, 74));
    expectRgb(stops[2], 0.65 * 19 / 255, 0.65 * 78 / 255, 0.65 * 74 / 255, 1e-3);
    // 0.88 × 19 + 0.12 × 255 = 47.32 and 0.65 × 78 = 50.7; the 1 allows for rounding to whole
    // steps.
    EXPECT_NEAR(stops[0].red(), 47, 1);
    EXPECT_NEAR(stops[2].green(), 51, 1);
}

} // namespace
} // namespace kestrova::design
