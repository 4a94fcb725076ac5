/*
 * Runs the end-to-end entry point on folders it must refuse or cannot build in, then checks its
 * exit code, its report and what is left on disk. Each test sets the run's variables, hands the
 * store the same scan home through its environment, calls execute and reads the report back. The
 * first test covers refusals, where nothing may be deleted; the second a failure after the run has
 * begun, where its own folder is cleared. The variables belong to the whole process, so both tests
 * unset them at the end.
 */
#include "e2e/E2ERun.h"

#include "e2e/E2EReport.h"
#include "state/AppEnvironment.h"
#include "state/AppStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so comparisons are byte for byte. A file that cannot be opened gives an empty
// string, not an error.
std::string contentOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// An empty optional removes the variable, so getenv returns null; an empty string would leave it
// present.
void setOrUnset(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// A refused run must leave every folder it was given as it found it, record why, and fail.
TEST(E2ERunTest, ARefusedRunDeletesNothingAndSaysWhy) {
    test::TempDir dir("e2e-run");
    const std::string home = std::getenv("HOME");
    // A marker in the home folder itself: it would be gone if a refused run cleared the home.
    auto homeSentinel = fs::path(home) / "keep-me.txt";
    std::ofstream(homeSentinel) << "mine";
    struct Case {
        const char* label;
        std::optional<std::string> runDirectory, scanHome;
        std::string detail;
        bool reportWritten;
    } cases[] = {
        {"scan home holds someone's files", (dir / "run").string(), (dir / "scan-home").string(),
         "refused to start: KESTROVA_E2E_HOME holds files an earlier run did not leave (no "
         ".kestrova-e2e-home "
         "in it): " +
             (dir / "scan-home").string(),
         true},
        {"scan home is the user's home", (dir / "run").string(), home,
         "refused to start: KESTROVA_E2E_HOME is the user's home or a folder above it: ", true},
        {"scan home absent", (dir / "run").string(), std::nullopt,
         "refused to start: KESTROVA_E2E_HOME is not set, and the run would refill and remove the user's "
         "home",
         true},
        {"scan home relative", (dir / "run").string(), "scan-home",
         "refused to start: KESTROVA_E2E_HOME is relative: scan-home", true},
        {"run directory relative", "run", (dir / "scan-home").string(),
         "refused to start: KESTROVA_E2E is relative: run", false},
    };
    for (const auto& c : cases) {
        // Removing the run folder also removes the previous case's report, so the existence check
        // below speaks for this case alone. The two keep files are then planted again for the run
        // to leave alone.
        fs::remove_all(dir / "run");
        dir.write("run/clutter/keep.txt", "kept");
        dir.write("scan-home/keep.txt", "kept");
        setOrUnset("KESTROVA_E2E", c.runDirectory);
        setOrUnset("KESTROVA_E2E_HOME", c.scanHome);

        AppEnvironment environment;
        environment.home = home;
        // Reads the variable when called, so the store sees the value set for this case, and an
        // unset variable becomes an empty optional.
        environment.e2eHome = [] {
            const char* value = std::getenv("KESTROVA_E2E_HOME");
            return value ? std::optional<std::string>(value) : std::nullopt;
        };
        AppStore store(std::move(environment));
        EXPECT_EQ(E2EMode::execute(store, dir / "run"), 1) << c.label;

        EXPECT_TRUE(fs::exists(homeSentinel)) << c.label;
        EXPECT_TRUE(fs::exists(dir / "run/clutter/keep.txt")) << c.label;
        EXPECT_TRUE(fs::exists(dir / "scan-home/keep.txt")) << c.label;
        auto report = dir / "run" / E2EMode::reportFileName;
        ASSERT_EQ(fs::exists(report), c.reportWritten) << c.label;
        if (c.reportWritten) {
            std::string expected = c.detail;
            // Only the case that passes the home as scan home needs its path added, as its text
            // stops at the colon. An absent scan home compares unequal to any string.
            if (c.scanHome == home)
                expected += home;
            EXPECT_EQ(contentOf(report), E2EMode::reportJson({{"HARNESS", false, expected}})) << c.label;
        }
    }
    unsetenv("KESTROVA_E2E");
    unsetenv("KESTROVA_E2E_HOME");
}

// A step that throws ends the steps: the run records a failed "HARNESS" check after what it had,
// still removes its folders and fails.
TEST(E2ERunTest, AFixtureThatCannotBeBuiltEndsTheRunWithAHarnessFailure) {
    test::TempDir dir("e2e-run");
    // The scan home would lie below a regular file, so creating folders there fails whatever
    // rights the user has.
    dir.write("blocker", "a file where the scan home's parent folder should be");
    dir.write("run/clutter/old.txt", "from an earlier run");
    auto scanHome = (dir / "blocker/scan-home").string();
    setenv("KESTROVA_E2E", (dir / "run").c_str(), 1);
    setenv("KESTROVA_E2E_HOME", scanHome.c_str(), 1);
    AppEnvironment environment;
    environment.home = std::getenv("HOME");
    environment.e2eHome = [scanHome] { return std::optional<std::string>(scanHome); };
    AppStore store(std::move(environment));

    EXPECT_EQ(E2EMode::execute(store, dir / "run"), 1);
    auto report = contentOf(dir / "run" / E2EMode::reportFileName);
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix. What follows "threw " comes from the exception and is not compared.
    EXPECT_EQ(report.rfind(R"([{"case":"HARNESS","ok":false,"detail":"threw )", 0), 0u) << report;
    EXPECT_EQ(report.find("},{"), std::string::npos) << report; // the one record
    EXPECT_FALSE(fs::exists(dir / "run/clutter"));
    EXPECT_TRUE(fs::exists(dir / "blocker"));
    unsetenv("KESTROVA_E2E");
    unsetenv("KESTROVA_E2E_HOME");
}

} // namespace
} // namespace kestrova::app
