/*
 * Feeds E2EGuard::refusal a run directory, a scan home and the real home folders, and checks
 * whether it returns nothing, meaning the run may start, or a message with the reason. The first
 * test covers how the two paths relate to the real home and the root, the second what an existing
 * scan home holds, the third that a second real home counts as well. The paths are passed in as
 * arguments, so the tests set no environment variables.
 */
#include "e2e/E2EGuard.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;

TEST(E2EGuardTest, RefusesEveryFolderItWouldBeUnsafeToEmpty) {
    test::TempDir scratch("guard");
    auto home = scratch.mkdir("users/me");
    // Lets a case name the real home by a path that shares no text with it, so comparing strings
    // alone would miss it.
    fs::create_directory_symlink(home, scratch / "link-to-home");
    auto dir = (scratch / "run").string();
    struct Case {
        const char* label;
        // An absent value stands for a variable that is not set, and an empty string for one set
        // to nothing; the two get different messages.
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
        // The second real home does not exist on disk, so the guard also has to cope with a home
        // it cannot resolve.
        auto refusal = E2EGuard::refusal({c.runDirectory, c.scanHome, {home, "/nonexistent/account-home"}});
        if (!c.refusalContains) {
            EXPECT_FALSE(refusal) << c.label << ": " << refusal.value_or("");
            continue;
        }
        // Ends the whole test and not just this case, because the lines below dereference the
        // refusal.
        ASSERT_TRUE(refusal) << c.label;
        // Searching backwards from position 0 can match only at the start, so this checks for a
        // prefix.
        EXPECT_EQ(refusal->rfind("refused to start: ", 0), 0u) << c.label;
        EXPECT_NE(refusal->find(*c.refusalContains), std::string::npos) << c.label << ": " << *refusal;
    }
}

// The run empties its scan home: an existing folder is taken only when nothing in it can be
// someone else's.
TEST(E2EGuardTest, TakesAnExistingScanHomeOnlyWhenEmptyOrMarkedByAnEarlierRun) {
    test::TempDir scratch("guard-existing");
    scratch.write("Documents/letter.txt", "mine");
    scratch.mkdir("empty");
    scratch.write("left-by-a-run/.cache/blob.bin", "fixture");
    scratch.write(std::string("left-by-a-run/") + std::string(E2EGuard::homeMarker), "");
    // Writing a file below the marker's name turns the marker into a folder, which must not count
    // as a marker.
    scratch.write("marker-is-a-folder/" + std::string(E2EGuard::homeMarker) + "/x", "");
    scratch.write("a-file", "not a folder");
    struct Case {
        const char* folder;
        std::optional<std::string> refusalContains;
    } cases[] = {
        {"not-there-yet", std::nullopt},
        {"empty", std::nullopt},
        {"left-by-a-run", std::nullopt},
        {"Documents", "holds files an earlier run did not leave"},
        {"marker-is-a-folder", "holds files an earlier run did not leave"},
        {"a-file", "is not a folder"},
    };
    for (const auto& c : cases) {
        const auto folder = (scratch / c.folder).string();
        // The real home given here is unrelated to the scratch folder, so a refusal has to come
        // from what the scan home is or holds.
        auto refusal = E2EGuard::refusal({(scratch / "run").string(), folder, {"/nonexistent/home"}});
        if (!c.refusalContains) {
            EXPECT_FALSE(refusal) << c.folder << ": " << refusal.value_or("");
            continue;
        }
        ASSERT_TRUE(refusal) << c.folder;
        EXPECT_NE(refusal->find(*c.refusalContains), std::string::npos) << *refusal;
        // The message closes with the folder as it was passed in, so the reader learns which one
        // was refused.
        EXPECT_TRUE(refusal->ends_with(": " + folder)) << *refusal;
    }
    // Refusing looks and changes nothing.
    EXPECT_TRUE(fs::exists(scratch / "Documents/letter.txt"));
    // As root a system folder would be taken for a scratch folder.
    auto etc = E2EGuard::refusal({(scratch / "run").string(), "/etc", {"/nonexistent/home"}});
    // /etc is neither the root nor above the home given here, so only its unmarked content leads
    // to the refusal.
    ASSERT_TRUE(etc);
    EXPECT_NE(etc->find("holds files an earlier run did not leave"), std::string::npos) << *etc;
}

TEST(E2EGuardTest, EitherRealHomeCounts) {
    // $HOME may point elsewhere than the account's home; neither may be emptied.
    auto refusal =
        E2EGuard::refusal({"/tmp/run", "/srv/account", {"/tmp/throwaway-home", "/srv/account/me"}});
    // /srv/account lies above /srv/account/me, the second home in the list, although it has
    // nothing to do with the first.
    ASSERT_TRUE(refusal);
    // A sibling of the account's folder is accepted, which shows that the refusal above came from
    // the second home. This relies on /srv/other being absent, empty or marked on the machine
    // running the test.
    EXPECT_FALSE(E2EGuard::refusal({"/tmp/run", "/srv/other", {"/tmp/throwaway-home", "/srv/account/me"}}));
}

} // namespace
} // namespace kestrova::app
