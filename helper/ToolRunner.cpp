#include "ToolRunner.h"
#include "ProcessRunner.h"
#include "Utf8Text.h"

#include <string_view>

namespace kestrova::ToolRunner {
namespace {

constexpr size_t maxOutputBytes = 1024 * 1024;

std::string trimmed(std::string text) {
    constexpr const char* blanks = " \t\r\n\v\f";
    size_t start = text.find_first_not_of(blanks);
    if (start == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(blanks);
    return text.substr(start, end - start + 1);
}

} // namespace

Outcome run(const std::string& tool, const std::vector<std::string>& arguments,
            const std::function<bool()>& stop) {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Only what a message can use is kept; the runner reads the rest so the tool never blocks.
    ProcessRunner::Options options;
    options.captureOutput = true;
    options.maxOutputBytes = maxOutputBytes;
    // The tools run as root: the helper's sockets and files are none of theirs.
    options.closeOtherDescriptors = true;
    options.stop = stop;
    auto outcome = ProcessRunner::run(argv, options);
    bool ok = outcome.exitStatus == 0;
    std::string text = Utf8Text::isValid(outcome.output) ? trimmed(std::move(outcome.output)) : std::string();
    // A tool that fails without a word still fails with a reason the user can read.
    if (!ok && text.empty()) {
        const std::string name = tool.substr(tool.rfind('/') + 1);
        text = outcome.exitStatus ? name + " failed with exit status " + std::to_string(*outcome.exitStatus)
                                  : name + " was stopped before it finished";
    }
    return {ok, std::move(text), outcome.stopped};
}

} // namespace kestrova::ToolRunner
