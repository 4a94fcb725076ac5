#include "e2e/E2EGuard.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;

TEST(E2EGuardTest, RefusesEveryFolderItWouldBeUnsafeToEmpty) {
    test::TempDir scratch("guard");
    auto home = scratch.mkdir("users/me");
    fs::create_directory_symlink(home, scratch / "link-to-home");
    auto dir = (scratch / "run").string();
    struct Case {
        const char* label;
        std::optional<std::string> runDirectory, scanHome;
        std::optional<std::string> refusalContains; // nothing: the run may start
    } cases[] = {
        {"scratch home", dir, (scratch / "e2e-home").string(), std::nullopt},
        {"scratch home inside the real home", dir, (home / "e2e-home").string(), std::nullopt},
        {"home absent", dir, std::nullopt, "KESTROVA_E2E_HOME is not set"},
        {"home empty", dir, "", "KESTROVA_E2E_HOME is empty"},
        {"home relative", dir, "e2e-home", "KESTROVA_E2E_HOME is relative: e2e-home"},
        {"root", dir, "/", "KESTROVA_E2E_HOME is the root folder"},
        {"root spelt oddly", dir, "/tmp/..//", "KESTROVA_E2E_HOME is the root folder"},
        {"the real home", dir, home.string(), "is the user's home or a folder above it"},
        {"the real home with a slash", dir, home.string() + "/", "is the user's home or a folder above it"},
        {"the real home by a detour", dir, home.string() + "/../me",
         "is the user's home or a folder above it"},
        {"a link to the real home", dir, (scratch / "link-to-home").string(), "is the user's home"},
        {"an ancestor of the real home", dir, (scratch / "users").string(), "a folder above it"},
        {"run directory absent", std::nullopt, (scratch / "e2e-home").string(), "KESTROVA_E2E is not set"},
        {"run directory empty", "", (scratch / "e2e-home").string(), "KESTROVA_E2E is empty"},
        {"run directory relative", "out/e2e", (scratch / "e2e-home").string(),
         "KESTROVA_E2E is relative: out/e2e"},
        {"run directory inside the real home", (home / "e2e-run").string(), (scratch / "e2e-home").string(),
         std::nullopt},
        {"run directory is the real home", home.string(), (scratch / "e2e-home").string(),
         "KESTROVA_E2E is the user's home or a folder above it"},
        {"run directory above the real home", (scratch / "users").string(), (scratch / "e2e-home").string(),
         "KESTROVA_E2E is the user's home or a folder above it"},
        {"run directory is the root folder", "/", (scratch / "e2e-home").string(),
         "KESTROVA_E2E is the root folder"},
    };
    for (const auto& c : cases) {
        auto refusal = E2EGuard::refusal({c.runDirectory, c.scanHome, {home, "/nonexistent/account-home"}});
        if (!c.refusalContains) {
            EXPECT_FALSE(refusal) << c.label << ": " << refusal.value_or("");
            continue;
        }
        ASSERT_TRUE(refusal) << c.label;
        EXPECT_EQ(refusal->rfind("refused to start: ", 0), 0u) << c.label;
        EXPECT_NE(refusal->find(*c.refusalContains), std::string::npos) << c.label << ": " << *refusal;
    }
}

TEST(E2EGuardTest, EitherRealHomeCounts) {
    // $HOME may point elsewhere than the account's home; neither may be emptied.
    auto refusal =
        E2EGuard::refusal({"/tmp/run", "/srv/account", {"/tmp/throwaway-home", "/srv/account/me"}});
    ASSERT_TRUE(refusal);
    EXPECT_FALSE(E2EGuard::refusal({"/tmp/run", "/srv/other", {"/tmp/throwaway-home", "/srv/account/me"}}));
}

} // namespace
} // namespace kestrova::app
