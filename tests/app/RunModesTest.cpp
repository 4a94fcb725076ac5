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
    setenv("KESTROVA_E2E", "/abs/dir", 1);
    EXPECT_EQ(E2EMode::directory(), std::filesystem::path("/abs/dir"));
}

} // namespace
} // namespace kestrova::app
