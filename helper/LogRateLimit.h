// How many log lines each caller's uid may cause: a steady rate with a burst on top, and at most
// so many bytes a day, so the log stays small between two rotations whatever a caller does. Lines
// past the budget are counted, and the count is written once the uid may write again: that note
// is written for the uid, so it is paid from the uid's bytes with the line it comes before.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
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
    // What a line of this text adds to the log; its length when none is given.
    using Measure = std::function<uint64_t(std::string_view text)>;

    struct Decision {
        bool write = false;
        uint64_t heldBack = 0;        // lines of this uid left out before this one, when it is written
        bool dayLimitReached = false; // this line is the first past the day's bytes: say so, once
        // With heldBack, the note to write before the line, already counted with it.
        std::string leftOut;
    };

    LogRateLimit();
    LogRateLimit(Budget budget, Clock clock, Measure measure = {});

    // The note that says how many lines of a uid were left out.
    static std::string leftOutNote(uint64_t lines, uid_t uid);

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
    Measure measure_;
    std::mutex lock_;
    std::unordered_map<uid_t, Bucket> buckets_;
};

} // namespace kestrova
