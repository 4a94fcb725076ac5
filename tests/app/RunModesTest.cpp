/*
 * Checks how environment variables switch the program into its screenshot and end-to-end modes.
 * The mode functions take no arguments, so a test sets the variables first and then asks; headless
 * holds as soon as one of the two modes is on. The variables belong to the whole process, which is
 * why they are cleared after use.
 */
#include "state/RunModes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kestrova::app {
namespace {

// Sets or clears the two mode variables for one case and restores them afterwards.
class ModeEnvironment {
public:
    ModeEnvironment(std::optional<std::string> screenshots, std::optional<std::string> e2e) {
        set("KESTROVA_SCREENSHOTS", screenshots);
        set("KESTROVA_E2E", e2e);
    }
    ~ModeEnvironment() {
        unsetenv("KESTROVA_SCREENSHOTS");
        unsetenv("KESTROVA_E2E");
    }

private:
    // A missing value unsets the variable while an empty string sets it to empty. The two must
    // stay distinct, because an empty KESTROVA_E2E still turns its mode on.
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
};

TEST(RunModesTest, PresenceAloneChoosesTheMode) {
    struct Case {
        std::optional<std::string> screenshots, e2e;
        bool headless;
    } cases[] = {
        {std::nullopt, std::nullopt, false},
        {"/tmp/shots", std::nullopt, true},
        {std::nullopt, "", true},
        {"0", "false", true},
    };
    for (const auto& c : cases) {
        ModeEnvironment environment(c.screenshots, c.e2e);
        EXPECT_EQ(Headless::active(), c.headless);
        EXPECT_EQ(ScreenshotMode::directory().has_value(), c.screenshots.has_value());
        EXPECT_EQ(E2EMode::directory().has_value(), c.e2e.has_value());
    }
}

TEST(RunModesTest, DirectoryIsTheValueResolvedAgainstTheWorkingFolder) {
    ModeEnvironment environment(std::nullopt, "runs/e2e");
    EXPECT_EQ(E2EMode::directory(), std::filesystem::current_path() / "runs/e2e");
    // The same call now has to give the new folder, so the value may not be cached from the first
    // read. An absolute path is taken as it stands.
    setenv("KESTROVA_E2E", "/abs/dir", 1);
    EXPECT_EQ(E2EMode::directory(), std::filesystem::path("/abs/dir"));
}

// The screen the pictures show the window on: WIDTHxHEIGHT in pixels, anything else none.
TEST(RunModesTest, ScreenshotScreenIsWidthByHeight) {
    // Both numbers must be positive and fill the whole text: a space, a sign or a third part
    // rejects it. 99999999999 does not fit a 32-bit int and counts as no screen, not as a wrapped
    // number.
    struct Case {
        std::optional<std::string> value;
        std::optional<ScreenshotMode::ScreenSize> screen;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"1366x720", ScreenshotMode::ScreenSize{1366, 720}},
        {"1024x768", ScreenshotMode::ScreenSize{1024, 768}},
        {"", std::nullopt},
        {"1366", std::nullopt},
        {"1366x", std::nullopt},
        {"1366 x 720", std::nullopt},
        {"0x0", std::nullopt},
        {"-1366x720", std::nullopt},
        {"1366x720x24", std::nullopt},
        {"99999999999x720", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.value)
            setenv("KESTROVA_SCREENSHOTS_SCREEN", c.value->c_str(), 1);
        else
            unsetenv("KESTROVA_SCREENSHOTS_SCREEN");
        EXPECT_EQ(ScreenshotMode::screen(), c.screen) << c.value.value_or("(unset)");
    }
    // ModeEnvironment does not cover this variable, so the last case's value is removed here
    // before other tests run.
    unsetenv("KESTROVA_SCREENSHOTS_SCREEN");
}

} // namespace
} // namespace kestrova::app
