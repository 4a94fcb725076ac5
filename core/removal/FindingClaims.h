// The process-wide register of findings that running removals hold, so two removals running at
// the same time never act on the same finding. In memory only: empty at every start.
#pragma once

#include "models/Finding.h"

#include <mutex>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace kestrova {

class FindingClaims {
public:
    static FindingClaims& shared();

    // The findings not yet held, in input order (a repeated id once, at its first place); they
    // are held from now on.
    std::vector<Finding> claim(std::span<const Finding> findings);
    // Drops every given finding's id; ids not held are passed over.
    void release(std::span<const Finding> findings);

    bool holds(const std::string& findingId) const;

    FindingClaims() = default;
    FindingClaims(const FindingClaims&) = delete;
    FindingClaims& operator=(const FindingClaims&) = delete;

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> held_;
};

// Releases a claimed list on every way out of a removal operation.
class ClaimGuard {
public:
    ClaimGuard(FindingClaims& claims, std::vector<Finding> claimed)
        : claims_(claims), claimed_(std::move(claimed)) {}
    ~ClaimGuard() { claims_.release(claimed_); }
    ClaimGuard(const ClaimGuard&) = delete;
    ClaimGuard& operator=(const ClaimGuard&) = delete;

    const std::vector<Finding>& findings() const { return claimed_; }

private:
    FindingClaims& claims_;
    std::vector<Finding> claimed_;
};

} // namespace kestrova
