// A scan made while the helper was off locks the items only the helper can remove, each with the
// helper's reason. Once the helper is enabled those locks are stale: they are lifted without a
// rescan. Locks for any other reason (the system lacks a tool, a protected item) stay.
#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

class Connection;

namespace HelperLocks {

// Unlocks the session's findings that are locked only for want of the helper and drops that
// reason from them, inside the caller's write transaction; returns how many.
int64_t releaseForEnabledHelper(Connection& connection, const std::string& sessionId);

} // namespace HelperLocks
} // namespace kestrova
