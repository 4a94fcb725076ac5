/*
 * Loads one scan session with its groups and findings into memory, then answers sums, counts and
 * group membership from that copy. Later changes in the database do not show until load is called
 * again. The figures are added up from the findings on each call, not taken from the totals stored
 * in the groups, so a changed tick in the snapshot counts at once.
 */
#include "models/SessionSnapshot.h"

#include "database/AppDatabase.h"

namespace kestrova {

std::optional<SessionSnapshot> SessionSnapshot::load(AppDatabase& database, std::string_view sessionId) {
    std::string id(sessionId);
    return database.read([&](Connection& db) -> std::optional<SessionSnapshot> {
        auto session = db.fetchOne<ScanSession>(id);
        // An unknown id gives nothing, while a session without findings gives a snapshot with
        // empty lists, whose sums and counts are 0.
        if (!session)
            return std::nullopt;
        SessionSnapshot snapshot;
        snapshot.session = std::move(*session);
        snapshot.groups = db.fetchAll<FindingGroup>("WHERE session_id = ? ORDER BY sort_order ASC", id);
        snapshot.findings = db.fetchAll<Finding>("WHERE session_id = ? ORDER BY bytes DESC", id);
        return snapshot;
    });
}

int64_t SessionSnapshot::totalBytes() const {
    int64_t sum = 0;
    for (const auto& finding : findings)
        sum += finding.bytes;
    return sum;
}

int64_t SessionSnapshot::selectedBytes() const {
    int64_t sum = 0;
    for (const auto& finding : findings)
        if (finding.selected)
            sum += finding.bytes;
    return sum;
}

int64_t SessionSnapshot::selectedCount() const {
    int64_t count = 0;
    for (const auto& finding : findings)
        count += finding.selected ? 1 : 0;
    return count;
}

int64_t SessionSnapshot::bytes(FindingCategory category) const {
    int64_t sum = 0;
    for (const auto& finding : findings)
        if (finding.category == category)
            sum += finding.bytes;
    return sum;
}

int64_t SessionSnapshot::selectedBytes(FindingCategory category) const {
    int64_t sum = 0;
    for (const auto& finding : findings)
        if (finding.category == category && finding.selected)
            sum += finding.bytes;
    return sum;
}

// Returns copies, in the order of findings, which load sorts largest first. A finding without a
// group matches no group; groupId has to be tested before it is dereferenced.
std::vector<Finding> SessionSnapshot::findingsIn(const FindingGroup& group) const {
    std::vector<Finding> inGroup;
    for (const auto& finding : findings)
        if (finding.groupId && *finding.groupId == group.id)
            inGroup.push_back(finding);
    return inGroup;
}

} // namespace kestrova
