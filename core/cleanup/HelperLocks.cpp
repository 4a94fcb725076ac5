/*
 * Goes through a session's locked findings that need the helper, picks those whose stored reason
 * is one of the two scanners' helper reasons, and rewrites reason and lock together. HelperAccess,
 * built as for an enabled helper, decides both.
 */
#include "cleanup/HelperLocks.h"

#include "database/Connection.h"
#include "helperclient/HelperAccess.h"
#include "junk/CleanupScanner.h"
#include "models/Finding.h"
#include "startup/PerformanceScanner.h"

#include <nlohmann/json.hpp>

namespace kestrova {

int64_t HelperLocks::releaseForEnabledHelper(Connection& connection, const std::string& sessionId,
                                             bool administrator) {
    const HelperAccess access(true, administrator);
    int64_t released = 0;
    for (auto& finding : connection.fetchAll<Finding>(
             "WHERE session_id = ? AND needs_helper = 1 AND locked = 1", sessionId)) {
        // Parsing without exceptions turns malformed text into a value that is no object, so such
        // a finding is skipped and keeps its lock.
        auto metadata = nlohmann::json::parse(finding.metadata, nullptr, false);
        if (!metadata.is_object())
            continue;
        auto reason = metadata.find("reason");
        if (reason == metadata.end() || !reason->is_string())
            continue;
        const auto text = reason->get<std::string>();
        if (text != CleanupScanner::helperReason && text != PerformanceScanner::helperReason)
            continue;
        *reason = std::string(access.lockReason(finding.category == FindingCategory::maintenanceTask));
        finding.metadata = metadata.dump();
        finding.locked = !access.serves();
        connection.update(finding);
        // Counted whether the lock was lifted or only its reason changed.
        ++released;
    }
    return released;
}

} // namespace kestrova
