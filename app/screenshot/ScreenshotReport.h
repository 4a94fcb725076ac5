// The screenshot run's log and its "report.txt": one line per image, the three status lines (the
// one-scan's figures, the disk map's, the helper and updater), and a line for every wait that ran
// out, so a scan that never ends is on record instead of holding the run.
#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {
struct SessionSnapshot;
}

namespace kestrova::app::ScreenshotMode {

inline constexpr const char* reportFileName = "report.txt";

// name + " ok" or name + " FAILED".
std::string imageLine(std::string_view name, bool ok);
// "scan: N findings, T total, S selected, phase P"; no snapshot counts as nothing found.
std::string scanLine(const SessionSnapshot* snapshot, std::string_view phase);
// "orbiscope: T in PATH, phase P".
std::string diskMapLine(int64_t spaceTotal, std::string_view location, std::string_view phase);
// "helper status: S; updater: true|false".
std::string statusLine(std::string_view helperStatus, bool hasUpdateController);
// The line of a wait that ran out: "<module> scan FAILED: still scanning after N s".
std::string waitFailedLine(std::string_view module, double seconds);

// The lines joined with one line feed between them, none after the last.
std::string reportText(const std::vector<std::string>& lines);
// Writes "report.txt" into `directory` atomically (aside, then moved into place); a failure is
// ignored, as the run prints the same text.
void writeReport(const std::filesystem::path& directory, const std::vector<std::string>& lines);

} // namespace kestrova::app::ScreenshotMode
