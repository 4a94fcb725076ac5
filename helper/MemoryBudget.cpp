/*
 * Shares a fixed number of bytes among requests, with a ticketed queue and a tally of bytes and
 * leases per uid, all under one mutex. A request queues itself, sleeps on the condition variable
 * and leaves the queue with a lease once it is next in turn and fits, or empty-handed once its
 * caller is gone. Destroying the lease returns the bytes and wakes the waiters, who work out the
 * turn afresh.
 */
#include "MemoryBudget.h"
#include "HelperProtocol.h"

#include <algorithm>
#include <chrono>

namespace kestrova {

// The share is capped at the total, so a request cut down to its share fits once the budget is
// empty.
MemoryBudget::MemoryBudget(uint64_t bytes, uint64_t perUser)
    : total_(bytes), perUser_(perUser == 0 ? bytes / 2 : std::min(perUser, bytes)) {}

MemoryBudget::Lease::Lease(Lease&& other) noexcept
    : budget_(other.budget_), bytes_(other.bytes_), uid_(other.uid_) {
    // The emptied source gives nothing back when it is destroyed, so each grant is returned once.
    other.budget_ = nullptr;
    other.bytes_ = 0;
}

MemoryBudget::Lease& MemoryBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = other.budget_;
        bytes_ = other.bytes_;
        uid_ = other.uid_;
        other.budget_ = nullptr;
        other.bytes_ = 0;
    }
    return *this;
}

MemoryBudget::Lease::~Lease() {
    release();
}

void MemoryBudget::Lease::release() {
    // The lease holds a plain pointer, so the budget must outlive its leases.
    if (budget_)
        budget_->giveBack(bytes_, uid_);
    budget_ = nullptr;
    bytes_ = 0;
}

uint64_t MemoryBudget::requestCost(uint64_t frameBytes) {
    // An entry takes at least {"path":"","size":0} in the frame, escaped once more inside the
    // request; decoded, it and its result take a few hundred bytes beside their paths.
    constexpr uint64_t smallestEntryBytes = 24;
    constexpr uint64_t bytesPerEntry = 320;
    const uint64_t entries = std::min<uint64_t>(helperMaxManifestEntries, frameBytes / smallestEntryBytes);
    // A frame of 240000 bytes could carry 10000 entries, if the protocol's maximum allows that
    // many, and costs 720000 + 3200000 = 3920000 bytes.
    return 3 * frameBytes + entries * bytesPerEntry;
}

const MemoryBudget::Waiter* MemoryBudget::nextInTurn() const {
    const Waiter* next = nullptr;
    unsigned nextLeases = 0;
    std::vector<uid_t> keptOut;
    for (const auto& waiter : waiting_) {
        auto it = holders_.find(waiter.uid);
        const Holder held = it == holders_.end() ? Holder{} : it->second;
        // One the user's own share keeps out holds up nobody else, only the user's later ones.
        if (std::find(keptOut.begin(), keptOut.end(), waiter.uid) != keptOut.end())
            continue;
        // With a share of 80, a user holding 60 cannot start a request for 30; a later one for 10
        // is then passed over too, so small requests do not overtake the same user's large one.
        if (held.bytes + waiter.bytes > perUser_) {
            keptOut.push_back(waiter.uid);
            continue;
        }
        if (!next || held.leases < nextLeases ||
            (held.leases == nextLeases && waiter.ticket < next->ticket)) {
            next = &waiter;
            nextLeases = held.leases;
        }
    }
    return next;
}

std::optional<MemoryBudget::Lease> MemoryBudget::acquire(uint64_t bytes, uid_t uid,
                                                         const std::function<bool()>& gone) {
    // Without this cut, a request above the share would fail the test in nextInTurn for good and
    // never be granted.
    bytes = std::min(bytes, perUser_);
    std::unique_lock guard(lock_);
    const uint64_t ticket = nextTicket_++;
    waiting_.push_back({ticket, uid, bytes});
    auto leave = [&] {
        std::erase_if(waiting_, [&](const Waiter& waiter) { return waiter.ticket == ticket; });
    };
    for (;;) {
        const Waiter* next = nextInTurn();
        // If the next in turn does not fit in the total, the others wait behind it, so a stream of
        // small requests cannot starve a large one.
        if (next && next->ticket == ticket && used_ + bytes <= total_) {
            leave();
            used_ += bytes;
            Holder& held = holders_[uid];
            held.bytes += bytes;
            ++held.leases;
            // The next in line may fit beside this one.
            freed_.notify_all();
            return Lease(this, bytes, uid);
        }
        // The time limit lets `gone` be asked even when no lease is returned.
        freed_.wait_for(guard, std::chrono::milliseconds(200));
        if (gone) {
            // The callback runs without the lock so that a slow one does not block other requests.
            // The queue may change meanwhile, so `next` is stale from here and is looked up again
            // in the next round.
            guard.unlock();
            const bool left = gone();
            guard.lock();
            if (left) {
                leave();
                freed_.notify_all();
                return std::nullopt;
            }
        }
    }
}

uint64_t MemoryBudget::inUse() const {
    std::lock_guard guard(lock_);
    return used_;
}

bool MemoryBudget::othersWaiting(uid_t uid) const {
    std::lock_guard guard(lock_);
    // One that waits for its own user's share to free up waits for nobody else's memory.
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiter& waiter) {
        auto it = holders_.find(waiter.uid);
        const uint64_t held = it == holders_.end() ? 0 : it->second.bytes;
        return waiter.uid != uid && held + waiter.bytes <= perUser_;
    });
}

void MemoryBudget::giveBack(uint64_t bytes, uid_t uid) {
    {
        std::lock_guard guard(lock_);
        used_ -= bytes;
        auto it = holders_.find(uid);
        if (it != holders_.end()) {
            it->second.bytes -= bytes;
            // Dropping a uid with its last lease keeps the table to uids that hold something.
            if (--it->second.leases == 0)
                holders_.erase(it);
        }
    }
    freed_.notify_all();
}

} // namespace kestrova
