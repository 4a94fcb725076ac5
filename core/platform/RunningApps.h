// The running instances of an application: processes of the current user whose executable is the
// application's program, found through /proc. Only the polite quit request
// (SIGTERM) is ever sent, and only after making sure the pid still names the same process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrova {

class RunningApps {
public:
    struct Instance {
        pid_t pid = 0;
        // Clock ticks after boot at which the process started: with the pid, the identity of
        // the process, so a pid reused by another program is never signalled.
        std::uint64_t startTime = 0;

        // Asks the instance to quit; false when it is gone or its pid now names another process.
        bool terminate() const;
        // True once the process has exited (a zombie counts) or its pid has been reused.
        bool isTerminated() const;

        // The process calling it.
        static Instance current();
    };

    // Instances of the program file at `program` (its executable is that file), or of every
    // program inside the folder `program`, in ascending pid order; other users' processes are
    // never listed.
    static std::vector<Instance> running(const std::filesystem::path& program);
    // The process `pid` when it is one of ours and alive (a Flatpak's, which runs from inside
    // its sandbox).
    static std::optional<Instance> instance(pid_t pid);
};

} // namespace kestrova
