// Asks polkit, through its pkcheck tool, whether a process may do one of the administrators'
// actions. The process is named by pid and start time, so a later process that reuses the pid
// is not the one authorised.
#pragma once

#include "HelperProtocol.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kestrova {

class PolkitCheck {
public:
    enum class Answer { allowed, refused, unavailable };

    // An answer that does not come within the time limit is a refusal.
    static constexpr double defaultTimeLimitSeconds = helperAuthorizationSeconds;

    explicit PolkitCheck(std::string pkcheck, double timeLimitSeconds = defaultTimeLimitSeconds);

    // Lets polkit ask the user (once, then kept for a while under auth_admin_keep) and waits for
    // the answer. `unavailable` when pkcheck is missing, cannot run or reports an error. pkcheck
    // is ended, and the answer is `refused`, once the time limit passes or `gone` answers true.
    Answer check(std::string_view action, pid_t pid, uint64_t startTime, uid_t uid,
                 const std::function<bool()>& gone = {}) const;

    // The start time of a running process, in clock ticks since boot, as /proc/PID/stat gives it;
    // 0 when the process is gone.
    static uint64_t startTimeOf(pid_t pid);

private:
    std::string pkcheck_;
    double timeLimitSeconds_;
};

} // namespace kestrova
