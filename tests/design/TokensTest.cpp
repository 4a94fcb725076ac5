/*
 * Pins the design tokens: colours in both appearances, the order and names of the colour table,
 * some layout and type values, and the scaling of a colour's opacity. A token's enum value is also
 * its row in the table, so inserting or moving a token in one means doing the same in the other.
 */
#include "design/Tokens.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace kestrova::design {
namespace {

using Tokens::Appearance;
using Tokens::ColorToken;

// One expected colour: channels from 0 to 255, opacity from 0 to 1.
struct Resolved {
    ColorToken token;
    Appearance appearance;
    int red, green, blue;
    double opacity;
};

TEST(TokensTest, ColoursResolvePerAppearanceWithExactComponents) {
    const Resolved cases[] = {
        {ColorToken::bg, Appearance::dark, 30, 30, 34, 1},
        {ColorToken::bg, Appearance::light, 255, 255, 255, 1},
        {ColorToken::warning, Appearance::light, 154, 99, 0, 1},
        {ColorToken::onAccent, Appearance::dark, 6, 32, 31, 1},
        {ColorToken::accent, Appearance::dark, 63, 191, 182, 1},
        {ColorToken::glass, Appearance::light, 255, 255, 255, 0.141},
        {ColorToken::glass, Appearance::dark, 255, 255, 255, 0.141},
        {ColorToken::glassBorder, Appearance::dark, 255, 255, 255, 0.18},
        {ColorToken::tintActivity, Appearance::dark, 42, 48, 56, 1},
        {ColorToken::onTintDanger, Appearance::light, 255, 143, 136, 1},
    };
    for (const Resolved& c : cases) {
        const QColor color = Tokens::color(c.token, c.appearance);
        const auto name = Tokens::entry(c.token).name;
        EXPECT_EQ(color.red(), c.red) << name;
        EXPECT_EQ(color.green(), c.green) << name;
        EXPECT_EQ(color.blue(), c.blue) << name;
        // QColor keeps 16 bits per channel.
        EXPECT_NEAR(color.alphaF(), c.opacity, 1e-4) << name;
    }
    // 0.141 is the exact decimal, not 36 / 255 (0.1412).
    EXPECT_DOUBLE_EQ(Tokens::entry(ColorToken::glass).light.opacity, 0.141);
    EXPECT_NE(Tokens::entry(ColorToken::glass).light.opacity, 36.0 / 255.0);
}

TEST(TokensTest, TableHoldsEveryTokenOnceInDeclarationOrder) {
    const auto& table = Tokens::colorTable();
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        names.insert(table[i].name);
        // Looking up row i's name must give the enumerator with value i, so a row out of place
        // fails, and so does a name the lookup doesn't find.
        EXPECT_EQ(Tokens::colorToken(table[i].name), static_cast<ColorToken>(i)) << table[i].name;
    }
    // The set drops repeats, so two rows with one name would leave it short.
    EXPECT_EQ(names.size(), Tokens::colorTokenCount);
    EXPECT_EQ(table.front().name, "bg");
    // Row 15 is the last adaptive colour; this holds the boundary the loop below starts from.
    EXPECT_EQ(table[15].name, "warning");
    EXPECT_EQ(table.back().name, "onTintDanger");
    // Lookup by name is case-sensitive.
    EXPECT_EQ(Tokens::colorToken("Bg"), std::nullopt);
    // The sixteen adaptive colours are the only ones that differ between appearances.
    for (std::size_t i = 16; i < table.size(); ++i)
        EXPECT_EQ(Tokens::color(static_cast<ColorToken>(i), Appearance::light),
                  Tokens::color(static_cast<ColorToken>(i), Appearance::dark))
            << table[i].name;
}

TEST(TokensTest, NumbersThatLookAlikeStayDistinct) {
    EXPECT_EQ(Tokens::Radius::pill, 999);
    EXPECT_EQ(Tokens::Layout::tileGridColumns, 3.0);
    // Styles are read by position, so the name is checked before row 8's line height is compared.
    EXPECT_EQ(Tokens::typeScale[8].name, "stat");
    EXPECT_EQ(Tokens::typeScale[8].lineHeight, Tokens::typeScale[5].lineHeight); // statLine = title2Line = 28
    // Works both ways: "stat" must be rounded, and no other style may be.
    for (const auto& style : Tokens::typeScale)
        EXPECT_EQ(style.rounded, style.name == "stat") << style.name;
}

TEST(TokensTest, ScaledOpacityStaysWithinZeroAndOne) {
    const QColor glass = Tokens::color(ColorToken::glass, Appearance::light);
    // 0.141 × 1.6 = 0.2256 lies within the range and passes unclamped, while the factors 100 and
    // −1 give 14.1 and −0.141, which end at 1 and 0.
    EXPECT_NEAR(Tokens::scaledOpacity(glass, 1.6).alphaF(), 0.141 * 1.6, 1e-4);
    EXPECT_EQ(Tokens::scaledOpacity(glass, 100).alphaF(), 1.0F);
    EXPECT_EQ(Tokens::scaledOpacity(glass, -1).alphaF(), 0.0F);
    // NaN compares false with every number, so it can slip through a plain clamp; the result must
    // be fully transparent.
    EXPECT_EQ(Tokens::scaledOpacity(glass, std::numeric_limits<double>::quiet_NaN()).alphaF(), 0.0F);
}

} // namespace
} // namespace kestrova::design
