// The end-to-end run's record of checks and the two forms it is given out in at the end: the
// report file "report.json" and one console line per check.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::app::E2EMode {

// One recorded check. `name` is written under the key "case".
struct Result {
    std::string name;
    bool ok = false;
    std::string detail;

    bool operator==(const Result&) const = default;
};

inline constexpr const char* reportFileName = "report.json";

// One compact JSON array of {"case","ok","detail"} objects in this key order, "/" written "\/",
// invalid UTF-8 replaced by U+FFFD.
std::string reportJson(const std::vector<Result>& results);
// "PASS name: detail" or "FAIL name: detail", one line each.
std::string consoleLines(const std::vector<Result>& results);
// An empty list counts as passed.
bool allPassed(const std::vector<Result>& results);

// Writes report.json into `directory`, replacing any earlier one; failures are ignored, as the
// console lines and the exit status still tell the outcome.
void writeReport(const std::filesystem::path& directory, const std::vector<Result>& results);

} // namespace kestrova::app::E2EMode
