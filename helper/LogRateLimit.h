// How many log lines each caller's uid may cause: a steady rate with a burst on top. Lines past
// the budget are counted, and the count is written once the uid may write again.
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
    };
    // Seconds on a monotonic clock; tests hand in their own.
    using Clock = std::function<double()>;

    struct Decision {
        bool write = false;
        uint64_t heldBack = 0; // lines of this uid left out before this one, when it is written
    };

    LogRateLimit();
    LogRateLimit(Budget budget, Clock clock);

    Decision admit(uid_t uid);

private:
    struct Bucket {
        double tokens = 0;
        double at = 0;
        uint64_t heldBack = 0;
    };

    Budget budget_;
    Clock clock_;
    std::mutex lock_;
    std::unordered_map<uid_t, Bucket> buckets_;
};

} // namespace kestrova
