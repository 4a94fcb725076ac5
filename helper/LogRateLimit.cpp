#include "LogRateLimit.h"

#include <algorithm>
#include <chrono>

namespace kestrova {

LogRateLimit::LogRateLimit() : LogRateLimit(Budget{}, {}) {}

LogRateLimit::LogRateLimit(Budget budget, Clock clock) : budget_(budget), clock_(std::move(clock)) {
    if (!clock_)
        clock_ = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
}

LogRateLimit::Decision LogRateLimit::admit(uid_t uid, uint64_t bytes) {
    const double now = clock_();
    std::lock_guard guard(lock_);
    // A full bucket with nothing held back says nothing a new one would not: forget those, so
    // many uids cannot grow the table without end.
    if (buckets_.size() > 4096)
        std::erase_if(buckets_, [&](const auto& item) {
            const Bucket& b = item.second;
            return b.heldBack == 0 && b.tokens + (now - b.at) * budget_.linesPerSecond >= budget_.burst &&
                   (b.dayBytes == 0 || now - b.dayStart >= budget_.daySeconds);
        });
    auto [it, fresh] = buckets_.try_emplace(uid, Bucket{budget_.burst, now, 0, now, 0, false});
    Bucket& bucket = it->second;
    if (!fresh) {
        bucket.tokens = std::min(budget_.burst, bucket.tokens + (now - bucket.at) * budget_.linesPerSecond);
        bucket.at = now;
    }
    if (now - bucket.dayStart >= budget_.daySeconds) {
        bucket.dayStart = now;
        bucket.dayBytes = 0;
        bucket.dayLimitNoted = false;
    }
    if (bucket.dayBytes + bytes > budget_.bytesPerDay) {
        ++bucket.heldBack;
        const bool first = !bucket.dayLimitNoted;
        bucket.dayLimitNoted = true;
        return {false, 0, first};
    }
    if (bucket.tokens < 1) {
        ++bucket.heldBack;
        return {false, 0};
    }
    bucket.tokens -= 1;
    bucket.dayBytes += bytes;
    Decision decision{true, bucket.heldBack};
    bucket.heldBack = 0;
    return decision;
}

} // namespace kestrova
