#include "PolkitCheck.h"
#include "ProcessRunner.h"
#include "UniqueFd.h"

#include <charconv>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

PolkitCheck::PolkitCheck(std::string pkcheck, double timeLimitSeconds)
    : pkcheck_(std::move(pkcheck)), timeLimitSeconds_(timeLimitSeconds) {}

PolkitCheck::Answer PolkitCheck::check(std::string_view action, pid_t pid, uint64_t startTime, uid_t uid,
                                       const std::function<bool()>& gone) const {
    // Without a start time polkit would look the pid up itself, by then perhaps another process.
    if (pid <= 0 || startTime == 0)
        return Answer::refused;
    if (::access(pkcheck_.c_str(), X_OK) != 0)
        return Answer::unavailable;
    ProcessRunner::Options options;
    options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "LC_ALL=C"};
    options.captureOutput = true;
    options.maxOutputBytes = 4096;
    options.closeOtherDescriptors = true;
    options.timeLimitSeconds = timeLimitSeconds_;
    options.stop = gone;
    const std::string subject =
        std::to_string(pid) + "," + std::to_string(startTime) + "," + std::to_string(uid);
    auto outcome = ProcessRunner::run(
        {pkcheck_, "--action-id", std::string(action), "--process", subject, "--allow-user-interaction"},
        options);
    if (outcome.killed)
        return Answer::refused;
    if (!outcome.exitStatus)
        return Answer::unavailable;
    switch (*outcome.exitStatus) {
    case 0:
        return Answer::allowed;
    case 1: // not authorised
    case 2: // no authentication agent to ask the user through
    case 3: // the user dismissed the dialog
        return Answer::refused;
    default: // 127: polkit could not decide
        return Answer::unavailable;
    }
}

uint64_t PolkitCheck::startTimeOf(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return 0;
    char buffer[1024];
    ssize_t length = ::read(fd.get(), buffer, sizeof buffer - 1);
    if (length <= 0)
        return 0;
    std::string_view stat(buffer, static_cast<size_t>(length));
    // The command name in parentheses may hold blanks and parentheses; the fields after its last
    // ")" are plain numbers, the start time being the 20th of them (field 22 of the line).
    size_t close = stat.rfind(')');
    if (close == std::string_view::npos)
        return 0;
    std::string_view rest = stat.substr(close + 1);
    for (int field = 1; field < 20; ++field) {
        size_t blank = rest.find(' ', 1);
        if (blank == std::string_view::npos)
            return 0;
        rest.remove_prefix(blank);
    }
    rest.remove_prefix(1);
    uint64_t ticks = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
    return ticks;
}

} // namespace kestrova
