/*
 * Runs the smoothing setup with its environment variable unset, set to another mode and set to the
 * default, and reads back what it left there.
 */
#include "design/GlyphSmoothing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kestrova::design {
namespace {

// The program asks for grey-scale smoothing, but a mode the user set stays theirs.
TEST(GlyphSmoothingTest, GreyUnlessTheUserNamedAMode) {
    const char* variable = "QSG_DISTANCEFIELD_ANTIALIASING";
    const char* before = std::getenv(variable);
    // Copied, because the calls below may invalidate the pointer getenv gave.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    struct Case {
        std::optional<std::string> set;
        std::string expected;
    } cases[] = {{std::nullopt, "gray"}, {"subpixel", "subpixel"}, {"gray", "gray"}};
    for (const auto& c : cases) {
        if (c.set)
            setenv(variable, c.set->c_str(), 1);
        else
            unsetenv(variable);
        useGreyscaleGlyphSmoothing();
        // A null pointer must not reach the std::string comparison below.
        ASSERT_NE(std::getenv(variable), nullptr);
        EXPECT_EQ(std::getenv(variable), c.expected);
    }
    // The environment belongs to the whole process, so later tests would see the last case's
    // value.
    if (saved)
        setenv(variable, saved->c_str(), 1);
    else
        unsetenv(variable);
}

} // namespace
} // namespace kestrova::design
