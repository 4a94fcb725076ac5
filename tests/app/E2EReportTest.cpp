/*
 * Checks what an end-to-end run reports: a list of results becomes compact JSON for the report
 * file, PASS or FAIL lines for the console and a verdict for the exit code. The tests feed in
 * hand-made results and compare whole strings, so a change in key order, spacing or escaping fails
 * them. Only the last test touches the disk, in a temporary folder.
 */
#include "e2e/E2EReport.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kestrova::app {
namespace {

using E2EMode::Result;

TEST(E2EReportTest, ReportIsCompactJsonInKeyOrder) {
    struct Case {
        std::vector<Result> results;
        std::string json;
    } cases[] = {
        {{}, "[]"},
        {{{"F01-H1a", true, "phase after Scan: scanning"}},
         R"([{"case":"F01-H1a","ok":true,"detail":"phase after Scan: scanning"}])"},
        {{{"F10-H2", false, "log file /a/b.log exists: false"}, {"HARNESS", false, "threw \"x\"\n"}},
         R"([{"case":"F10-H2","ok":false,"detail":"log file \/a\/b.log exists: false"},)"
         R"({"case":"HARNESS","ok":false,"detail":"threw \"x\"\n"}])"},
        {{{"X", true, "tab\there \\ \x01 Café ☕️"}},
         R"([{"case":"X","ok":true,"detail":"tab\there \\ \u0001 Café ☕️"}])"},
        // A name with a broken byte still gives a report, with a replacement character.
        {{{"F01-H1b", true, "row \xff"}}, "[{\"case\":\"F01-H1b\",\"ok\":true,\"detail\":\"row \uFFFD\"}]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(E2EMode::reportJson(c.results), c.json);
}

TEST(E2EReportTest, ConsoleLinesAndExitVerdict) {
    std::vector<Result> results = {
        {"A", true, "one"}, {"A", true, "same name again"}, {"HARNESS", false, "threw x"}};
    // Two results may share a name: both are printed, in list order, and neither replaces the
    // other.
    EXPECT_EQ(E2EMode::consoleLines(results),
              "PASS A: one\nPASS A: same name again\nFAIL HARNESS: threw x\n");
    EXPECT_FALSE(E2EMode::allPassed(results));
    // The failed result is the last one, so dropping it turns the verdict to passed. An empty list
    // passes too, as nothing in it failed.
    results.pop_back();
    EXPECT_TRUE(E2EMode::allPassed(results));
    EXPECT_TRUE(E2EMode::allPassed({}));
}

TEST(E2EReportTest, WriteReplacesTheReportAndIgnoresAMissingFolder) {
    test::TempDir dir("report");
    // This text has 49 characters and the new report 37, so a write that did not truncate would
    // leave a tail after the JSON.
    dir.write("report.json", "an older and much longer report than the next one");
    E2EMode::writeReport(dir.path(), {{"A", true, "x"}});
    std::ifstream file(dir / "report.json");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), R"([{"case":"A","ok":true,"detail":"x"}])");
    E2EMode::writeReport(dir / "missing/deeper", {{"A", true, "x"}}); // no throw
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

} // namespace
} // namespace kestrova::app
