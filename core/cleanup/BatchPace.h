// How many rows a batch may hold to be stored by a given time, from how fast the batches before
// went. On a disk another program keeps full each page of a batch waits for the disk to find room,
// and a batch sized for a disk with room took tens of seconds: a wait bounded to seconds (a run's
// end, a start, storing alongside) starts no batch larger than its time left allows, the rest
// waiting in the run's journal.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace kestrova {

class BatchPace {
public:
    using Clock = std::chrono::steady_clock;

    // Batches of at most `most` rows; the first, with no pace known, of `first`.
    BatchPace(size_t most, size_t first) : most_(most), first_(std::min(first, most)) {}

    // A batch of `rows` took `took`.
    void took(size_t rows, Clock::duration took) {
        const double seconds = std::chrono::duration<double>(took).count();
        if (rows > 0)
            secondsPerRow_ = std::max(seconds, 1e-6) / static_cast<double>(rows);
    }

    // The rows of a batch begun now that is done by `until` with half its time to spare (a page
    // may wait longer than the last did); none when not even the least batch would be, and `most`
    // without a time to keep.
    size_t rowsBy(Clock::time_point until) const {
        if (until == noBound)
            return most_;
        const double left = std::chrono::duration<double>(until - Clock::now()).count();
        if (left <= 0)
            return 0;
        if (secondsPerRow_ <= 0)
            return first_;
        const double rows = left / 2 / secondsPerRow_;
        if (rows < static_cast<double>(least))
            return 0;
        return rows >= static_cast<double>(most_) ? most_ : static_cast<size_t>(rows);
    }

    // Whether `rows` more would be stored by `until` at the pace seen, with the same margin.
    bool fitsBy(size_t rows, Clock::time_point until) const {
        if (until == noBound)
            return true;
        const double left = std::chrono::duration<double>(until - Clock::now()).count();
        if (secondsPerRow_ <= 0)
            return rows <= first_ && left > 0;
        return static_cast<double>(rows) * secondsPerRow_ * 2 <= left;
    }

    // A wait with no time to keep.
    static constexpr Clock::time_point noBound = Clock::time_point::max();
    // Fewer rows than this are not worth a write of their own.
    static constexpr size_t least = 16;

private:
    size_t most_;
    size_t first_;
    // None known yet where 0.
    double secondsPerRow_ = 0;
};

} // namespace kestrova
