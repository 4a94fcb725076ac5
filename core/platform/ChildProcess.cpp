#include "platform/ChildProcess.h"
#include "ProcessRunner.h"

namespace kestrova::ChildProcess {

std::optional<int> run(const std::string& program, const std::vector<std::string>& arguments) {
    if (program.empty() || program.front() != '/')
        return std::nullopt;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The child sees /dev/null on its standard streams and nothing else of ours, whether or not
    // a descriptor was opened close-on-exec.
    ProcessRunner::Options options;
    options.environment = environment();
    options.closeOtherDescriptors = true;
    return ProcessRunner::run(argv, options).exitStatus;
}

} // namespace kestrova::ChildProcess
