// What the screens show of one scan: the session with its groups and findings, loaded in one
// read, and the sums they display. A copy: it does not follow later changes.
#pragma once

#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/ScanSession.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kestrova {

class AppDatabase;

struct SessionSnapshot {
    ScanSession session;
    std::vector<FindingGroup> groups;   // by sort_order
    std::vector<Finding> findings;      // largest first

    // Nothing when no session has that id.
    static std::optional<SessionSnapshot> load(AppDatabase& database, std::string_view sessionId);

    int64_t totalBytes() const;
    int64_t selectedBytes() const;
    int64_t selectedCount() const;
    int64_t bytes(FindingCategory category) const;
    int64_t selectedBytes(FindingCategory category) const;
    std::vector<Finding> findingsIn(const FindingGroup& group) const;
};

} // namespace kestrova
