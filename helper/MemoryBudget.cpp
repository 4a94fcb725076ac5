#include "MemoryBudget.h"
#include "HelperProtocol.h"

#include <algorithm>
#include <chrono>

namespace kestrova {

MemoryBudget::MemoryBudget(uint64_t bytes) : total_(bytes) {}

MemoryBudget::Lease::Lease(Lease&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
    other.budget_ = nullptr;
    other.bytes_ = 0;
}

MemoryBudget::Lease& MemoryBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = other.budget_;
        bytes_ = other.bytes_;
        other.budget_ = nullptr;
        other.bytes_ = 0;
    }
    return *this;
}

MemoryBudget::Lease::~Lease() {
    release();
}

void MemoryBudget::Lease::release() {
    if (budget_)
        budget_->giveBack(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

uint64_t MemoryBudget::requestCost(uint64_t frameBytes) {
    // An entry takes at least {"path":"","size":0} in the frame, escaped once more inside the
    // request; decoded, it and its result take a few hundred bytes beside their paths.
    constexpr uint64_t smallestEntryBytes = 24;
    constexpr uint64_t bytesPerEntry = 320;
    const uint64_t entries = std::min<uint64_t>(helperMaxManifestEntries, frameBytes / smallestEntryBytes);
    return 3 * frameBytes + entries * bytesPerEntry;
}

std::optional<MemoryBudget::Lease> MemoryBudget::acquire(uint64_t bytes, const std::function<bool()>& gone) {
    bytes = std::min(bytes, total_);
    std::unique_lock guard(lock_);
    const uint64_t ticket = nextTicket_++;
    waiting_.insert(ticket);
    for (;;) {
        if (*waiting_.begin() == ticket && used_ + bytes <= total_) {
            waiting_.erase(ticket);
            used_ += bytes;
            // The next in line may fit beside this one.
            freed_.notify_all();
            return Lease(this, bytes);
        }
        freed_.wait_for(guard, std::chrono::milliseconds(200));
        if (gone) {
            guard.unlock();
            const bool left = gone();
            guard.lock();
            if (left) {
                waiting_.erase(ticket);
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

void MemoryBudget::giveBack(uint64_t bytes) {
    {
        std::lock_guard guard(lock_);
        used_ -= bytes;
    }
    freed_.notify_all();
}

} // namespace kestrova
