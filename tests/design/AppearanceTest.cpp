#include "design/Appearance.h"

#include <gtest/gtest.h>

namespace kestrova::design {
namespace {

TEST(AppearanceTest, OnlyTheExactOverrideWordsOverride) {
    struct Case {
        const char* value;
        std::optional<bool> dark;
        std::optional<bool> flag;
    } const cases[] = {
        {nullptr, std::nullopt, std::nullopt},
        {"dark", true, std::nullopt},
        {"light", false, std::nullopt},
        {"Dark", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"1", std::nullopt, true},
        {"0", std::nullopt, false},
        {"yes", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Appearance::darkOverride(c.value), c.dark) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(Appearance::flagOverride(c.value), c.flag) << (c.value ? c.value : "(unset)");
    }
}

TEST(AppearanceTest, ADarkWindowColourMeansTheDarkAppearance) {
    EXPECT_TRUE(Appearance::darkWindow(QColor(30, 30, 34)));
    EXPECT_TRUE(Appearance::darkWindow(QColor(53, 53, 53)));
    EXPECT_FALSE(Appearance::darkWindow(QColor(239, 239, 239)));
    EXPECT_FALSE(Appearance::darkWindow(QColor(Qt::white)));
    EXPECT_FALSE(Appearance::darkWindow(QColor()));
}

} // namespace
} // namespace kestrova::design
