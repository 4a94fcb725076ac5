// What the helper holds of large requests at once, across every connection: their frames, the
// entries decoded from them, their results and replies. Each large request takes its share before
// its frame is read and gives it back once answered; one that does not fit waits its turn while
// its caller's bytes stay in the socket. So a crowd of callers, however many users they are,
// cannot take the helper's memory past the budget. No user holds more than its share of it, and a
// user's next request waits behind the first of every user who holds none.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <map>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace kestrova {

class MemoryBudget {
public:
    // Room for a few of the largest requests at once, and the helper stays within a quarter of a
    // gigabyte with every connection sending one.
    static constexpr uint64_t defaultBytes = 160ull << 20;
    // Frames up to this size skip the budget: even every connection sending one holds little.
    static constexpr uint64_t smallFrameBytes = 64u << 10;

    // `perUser`: the most one uid holds at once; half the budget when 0, so one user's requests
    // always leave room for another's.
    explicit MemoryBudget(uint64_t bytes = defaultBytes, uint64_t perUser = 0);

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
        Lease(MemoryBudget* budget, uint64_t bytes, uid_t uid) : budget_(budget), bytes_(bytes), uid_(uid) {}
        void release();

        MemoryBudget* budget_ = nullptr;
        uint64_t bytes_ = 0;
        uid_t uid_ = 0;
    };

    // The most a request of a frame of `frameBytes` holds at its peak: the frame (which becomes
    // its manifest), the entries and results of as many entries as such a frame can carry, and
    // the results' text beside its escaped copy in the reply.
    static uint64_t requestCost(uint64_t frameBytes);

    // Waits until `bytes` (at most a user's share) are free, within the share of `uid`, and it is
    // this request's turn: requests of users holding fewer leases go first, then the earlier.
    // Nothing when `gone` answers true first; it is asked a few times a second.
    std::optional<Lease> acquire(uint64_t bytes, uid_t uid, const std::function<bool()>& gone);
    uint64_t inUse() const;
    // Whether a request of another uid than `uid` waits for room its own share would give it.
    bool othersWaiting(uid_t uid) const;

private:
    struct Waiter {
        uint64_t ticket;
        uid_t uid;
        uint64_t bytes;
    };
    struct Holder {
        uint64_t bytes = 0;
        unsigned leases = 0;
    };

    // The waiter whose turn it is, among those their own share lets in; none when there is none.
    const Waiter* nextInTurn() const;
    void giveBack(uint64_t bytes, uid_t uid);

    const uint64_t total_;
    const uint64_t perUser_;
    mutable std::mutex lock_;
    std::condition_variable freed_;
    uint64_t used_ = 0;
    uint64_t nextTicket_ = 0;
    std::vector<Waiter> waiting_;
    std::map<uid_t, Holder> holders_;
};

} // namespace kestrova
