/*
 * Rewrites a group's stored size and count from its finding rows, for one group or for each group
 * of a session in turn.
 */
#include "removal/GroupTotals.h"

#include "database/Connection.h"

#include <vector>

namespace kestrova::GroupTotals {

void recompute(Connection& connection, const std::string& groupId) {
    // SUM over no rows is NULL, which COALESCE turns into 0; COUNT gives 0 by itself.
    connection.execute(
        "UPDATE finding_group SET total_bytes = (SELECT COALESCE(SUM(bytes), 0) FROM finding WHERE "
        "group_id = ?1), item_count = (SELECT COUNT(*) FROM finding WHERE group_id = ?1) WHERE id = ?1",
        groupId);
}

void recomputeSession(Connection& connection, const std::string& sessionId) {
    auto groups =
        connection.column<std::string>("SELECT id FROM finding_group WHERE session_id = ?", sessionId);
    for (const auto& id : groups)
        recompute(connection, id);
}

} // namespace kestrova::GroupTotals
