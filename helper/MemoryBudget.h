// What the helper holds of large requests at once, across every connection: their frames, the
// entries decoded from them, their results and replies. Each large request takes its share before
// its frame is read and gives it back once answered; one that does not fit waits its turn, in the
// order they came, while its caller's bytes stay in the socket. So a crowd of callers, however
// many users they are, cannot take the helper's memory past the budget.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

namespace kestrova {

class MemoryBudget {
public:
    // Room for a few of the largest requests at once, and the helper stays within a quarter of a
    // gigabyte with every connection sending one.
    static constexpr uint64_t defaultBytes = 160ull << 20;
    // Frames up to this size skip the budget: even every connection sending one holds little.
    static constexpr uint64_t smallFrameBytes = 64u << 10;

    explicit MemoryBudget(uint64_t bytes = defaultBytes);

    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        uint64_t bytes() const { return bytes_; }

    private:
        friend class MemoryBudget;
        Lease(MemoryBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        void release();

        MemoryBudget* budget_ = nullptr;
        uint64_t bytes_ = 0;
    };

    // The most a request of a frame of `frameBytes` holds at its peak: the frame (which becomes
    // its manifest), the entries and results of as many entries as such a frame can carry, and
    // the results' text beside its escaped copy in the reply.
    static uint64_t requestCost(uint64_t frameBytes);

    // Waits until `bytes` (at most the whole budget) are free and every earlier request has had
    // its share. Nothing when `gone` answers true first; it is asked a few times a second.
    std::optional<Lease> acquire(uint64_t bytes, const std::function<bool()>& gone);
    uint64_t inUse() const;

private:
    void giveBack(uint64_t bytes);

    const uint64_t total_;
    mutable std::mutex lock_;
    std::condition_variable freed_;
    uint64_t used_ = 0;
    uint64_t nextTicket_ = 0;
    std::set<uint64_t> waiting_;
};

} // namespace kestrova
