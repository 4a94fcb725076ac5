// Starts a program by its path with posix_spawn (never a shell, never a PATH search), waits for
// it and, when asked, collects what it prints. The core and the helper both start system tools
// this way; the helper links nothing of the core, so it lives with the shared interface.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::ProcessRunner {

struct Options {
    // The child's whole environment; nothing: it inherits this process's.
    std::optional<std::vector<std::string>> environment;
    // Standard output and error together into Outcome::output, at most maxOutputBytes of it (the
    // rest is still read, so the tool never blocks); otherwise both go to /dev/null.
    bool captureOutput = false;
    size_t maxOutputBytes = 0;
    // The child keeps no descriptor of ours beyond its standard streams, close-on-exec or not.
    bool closeOtherDescriptors = false;
    // The program, and whatever it starts in its process group, is ended once this many seconds
    // have passed or once `stop` answers true (asked a few times a second): the group is asked to
    // end (SIGTERM), and whatever of it is left after `endingGraceSeconds` is killed (SIGKILL); a
    // group of which nothing is left ends the wait sooner. Either makes the program the leader of
    // a process group of its own.
    std::optional<double> timeLimitSeconds;
    std::function<bool()> stop;
};

// How long an ended program has to finish its own way before its group is killed.
inline constexpr double endingGraceSeconds = 3.0;

struct Outcome {
    std::optional<int> exitStatus; // nothing when it could not be started or ended by a signal
    std::string output;            // what it printed, as is; when it could not be started, why
    bool killed = false;           // ended by the time limit or by `stop`
    bool stopped = false;          // ended because `stop` answered true
};

// argv[0] is the program's path. Standard input is /dev/null.
Outcome run(const std::vector<std::string>& argv, const Options& options);

} // namespace kestrova::ProcessRunner
