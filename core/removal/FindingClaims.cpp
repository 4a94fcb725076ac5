/*
 * Keeps one set of finding ids behind a mutex: claiming inserts ids, releasing erases them.
 */
#include "removal/FindingClaims.h"

namespace kestrova {

FindingClaims& FindingClaims::shared() {
    static FindingClaims instance;
    return instance;
}

std::vector<Finding> FindingClaims::claim(std::span<const Finding> findings) {
    std::vector<Finding> claimed;
    std::lock_guard lock(mutex_);
    for (const auto& finding : findings)
        if (held_.insert(finding.id).second)
            claimed.push_back(finding);
    return claimed;
}

// Ids carry no owner: pass the list claim() returned, not the one given to it, or ids another run
// holds are freed too.
void FindingClaims::release(std::span<const Finding> findings) {
    std::lock_guard lock(mutex_);
    for (const auto& finding : findings)
        held_.erase(finding.id);
}

bool FindingClaims::holds(const std::string& findingId) const {
    std::lock_guard lock(mutex_);
    return held_.contains(findingId);
}

} // namespace kestrova
