// How many log lines each caller's uid may cause: a steady rate with a burst on top, and at most
// so many bytes a day, so the log stays small between two rotations whatever a caller does. Lines
// past the budget are counted, and the count is written once the uid may write again.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <unordered_map>

namespace kestrova {

class LogRateLimit {
public:
    struct Budget {
        double linesPerSecond = 20;
        double burst = 200;
        // A dozen callers at their day's limit still stay within one rotation's size.
        uint64_t bytesPerDay = 512 * 1024;
        double daySeconds = 24 * 60 * 60;
    };
    // Seconds on a monotonic clock; tests hand in their own.
    using Clock = std::function<double()>;

    struct Decision {
        bool write = false;
        uint64_t heldBack = 0;        // lines of this uid left out before this one, when it is written
        bool dayLimitReached = false; // this line is the first past the day's bytes: say so, once
    };

    LogRateLimit();
    LogRateLimit(Budget budget, Clock clock);

    // `bytes`: what the line adds to the log.
    Decision admit(uid_t uid, uint64_t bytes = 0);

    const Budget& budget() const { return budget_; }

private:
    struct Bucket {
        double tokens = 0;
        double at = 0;
        uint64_t heldBack = 0;
        double dayStart = 0;
        uint64_t dayBytes = 0;
        bool dayLimitNoted = false;
    };

    Budget budget_;
    Clock clock_;
    std::mutex lock_;
    std::unordered_map<uid_t, Bucket> buckets_;
};

} // namespace kestrova
