// The screenshot report's lines and its file: the texts the script and readers rely on, the join
// without a final line feed, and the atomic replacement of an earlier report.
#include "screenshot/ScreenshotReport.h"

#include "app/SnapshotBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kestrova::app::ScreenshotMode {
namespace {

using kestrova::test::TempDir;
using test::SnapshotBuilder;

// Binary mode keeps line feeds exactly as written. A file that can't be opened reads as an empty
// string, so a missing report shows up as a failed comparison.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ScreenshotReportTest, LinesReadAsTheReportGivesThem) {
    // The sizes add up to 2,001,500,999 bytes, reported as 2 GB. Only the first and third findings
    // are ticked, which makes 1,500,999 bytes, or 1.5 MB selected. The units are decimal, and the
    // small remainders disappear in the rounding.
    auto snapshot = SnapshotBuilder()
                        .finding("a", 1'500'000, true)
                        .finding("b", 2'000'000'000)
                        .finding("c", 999, true)
                        .build();
    const struct {
        std::string line;
        std::string expected;
    } cases[] = {
        {imageLine("S04-omnisweep-start", true), "S04-omnisweep-start ok"},
        {imageLine("S33-menu-popover", false), "S33-menu-popover FAILED"},
        {scanLine(snapshot.get(), "results"), "scan: 3 findings, 2 GB total, 1.5 MB selected, phase results"},
        // Without a database or after a failed scan there is no snapshot: nothing was found.
        {scanLine(nullptr, "idle"), "scan: 0 findings, 0 bytes total, 0 bytes selected, phase idle"},
        {diskMapLine(61'025'000, "/home/u/Desktop/code", "results"),
         "orbiscope: 61 MB in /home/u/Desktop/code, phase results"},
        {diskMapLine(0, "/home/u/Desktop/code", "idle"),
         "orbiscope: 0 bytes in /home/u/Desktop/code, phase idle"},
        {statusLine("notRegistered", false), "helper status: notRegistered; updater: false"},
        {statusLine("enabled", true), "helper status: enabled; updater: true"},
        {waitFailedLine("omnisweep", 90), "omnisweep scan FAILED: still scanning after 90 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, c.expected);
}

TEST(ScreenshotReportTest, ReportJoinsLinesWithoutAFinalLineFeed) {
    // No lines give an empty text, not a lone line feed; separators stand only between lines.
    EXPECT_EQ(reportText({}), "");
    EXPECT_EQ(reportText({"a ok"}), "a ok");
    EXPECT_EQ(reportText({"a ok", "scan: x", "b FAILED"}), "a ok\nscan: x\nb FAILED");
}

TEST(ScreenshotReportTest, WritingReplacesAnEarlierReportAndLeavesOtherFiles) {
    TempDir dir("report");
    dir.write("report.txt", "an older, longer report\nwith two lines\n");
    // An image beside the report shows that writing touches report.txt alone and doesn't clear the
    // folder.
    dir.write("S04-omnisweep-start.png", "old image");
    writeReport(dir.path(), {"S04-omnisweep-start ok", "helper status: enabled; updater: false"});
    EXPECT_EQ(readAll(dir / "report.txt"), "S04-omnisweep-start ok\nhelper status: enabled; updater: false");
    EXPECT_EQ(readAll(dir / "S04-omnisweep-start.png"), "old image");
    // Nothing is left aside from the atomic write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// The call has to return without throwing, since an exception would fail the test, and it must not
// create the folder either. Checking the upper of the two absent levels covers both, because the
// deeper one can't exist without it.
TEST(ScreenshotReportTest, AFolderThatIsNotThereIsNoError) {
    TempDir dir("report");
    writeReport(dir / "missing/deeper", {"a ok"});
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

} // namespace
} // namespace kestrova::app::ScreenshotMode
