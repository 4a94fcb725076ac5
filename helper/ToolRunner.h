// Starts a system tool by its absolute path, without a shell, and collects what it prints.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kestrova::ToolRunner {

struct Outcome {
    bool ok = false; // exited by itself with status 0
    // Standard output and error together, trimmed (empty when not UTF-8); for a failure without
    // any output, which tool failed and how.
    std::string output;
    // Ended, with everything it started, because `stop` answered true.
    bool stopped = false;
};

// Reads the output while the tool runs, so a tool that prints more than a pipe holds cannot
// stall the helper. A tool that cannot be started answers false with the reason. Once `stop`
// answers true (its caller stopped waiting), the tool and whatever it started are ended: nothing
// the helper runs as root goes on for a caller that no longer hears of it.
Outcome run(const std::string& tool, const std::vector<std::string>& arguments,
            const std::function<bool()>& stop = {});

} // namespace kestrova::ToolRunner
