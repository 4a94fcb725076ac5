// Starts a system tool by its absolute path, without a shell, and collects what it prints.
#pragma once

#include <string>
#include <vector>

namespace kestrova::ToolRunner {

struct Outcome {
    bool ok = false; // exited by itself with status 0
    // Standard output and error together, trimmed (empty when not UTF-8); for a failure without
    // any output, which tool failed and how.
    std::string output;
};

// Reads the output while the tool runs, so a tool that prints more than a pipe holds cannot
// stall the helper. A tool that cannot be started answers false with the reason.
Outcome run(const std::string& tool, const std::vector<std::string>& arguments);

} // namespace kestrova::ToolRunner
