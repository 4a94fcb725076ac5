/*
 * Keeps one token bucket and one day's byte count per uid, and decides in a single call whether a
 * line may be logged. The call refills the bucket and restarts a day that has run out, then tests
 * the day's bytes, then the tokens, and charges both once the line passes. Refused lines are
 * counted in the bucket, and the next admitted line carries that count out as a note.
 */
#include "LogRateLimit.h"

#include <algorithm>
#include <chrono>

namespace kestrova {

LogRateLimit::LogRateLimit() : LogRateLimit(Budget{}, {}) {}

LogRateLimit::LogRateLimit(Budget budget, Clock clock, Measure measure)
    : budget_(budget), clock_(std::move(clock)), measure_(std::move(measure)) {
    if (!clock_)
        clock_ = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    if (!measure_)
        measure_ = [](std::string_view text) { return static_cast<uint64_t>(text.size()); };
}

std::string LogRateLimit::leftOutNote(uint64_t lines, uid_t uid) {
    return std::to_string(lines) + " lines caused by uid " + std::to_string(uid) + " were left out";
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
        // With the default budget an empty bucket regains 60 tokens in 3 seconds and is full at
        // 200 after 10; a longer pause earns nothing more.
        bucket.tokens = std::min(budget_.burst, bucket.tokens + (now - bucket.at) * budget_.linesPerSecond);
        bucket.at = now;
    }
    if (now - bucket.dayStart >= budget_.daySeconds) {
        bucket.dayStart = now;
        bucket.dayBytes = 0;
        bucket.dayLimitNoted = false;
    }
    std::string leftOut = bucket.heldBack > 0 ? leftOutNote(bucket.heldBack, uid) : std::string();
    const uint64_t cost = bytes + (leftOut.empty() ? 0 : measure_(leftOut));
    // Tested before the tokens, so a line refused here uses no token. With 100 bytes left in the
    // day, a line of 80 with a note of 39 costs 119 and is held back.
    if (bucket.dayBytes + cost > budget_.bytesPerDay) {
        ++bucket.heldBack;
        const bool first = !bucket.dayLimitNoted;
        bucket.dayLimitNoted = true;
        return {false, 0, first, {}};
    }
    if (bucket.tokens < 1) {
        ++bucket.heldBack;
        return {false, 0, false, {}};
    }
    bucket.tokens -= 1;
    bucket.dayBytes += cost;
    Decision decision{true, bucket.heldBack, false, std::move(leftOut)};
    // Reset after the decision has copied the count, so the same lines are not reported twice.
    bucket.heldBack = 0;
    return decision;
}

} // namespace kestrova
