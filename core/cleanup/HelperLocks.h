// A scan made while the helper was off locks the items only the helper can remove, each with the
// helper's reason. Once the helper is enabled those locks are stale: they are lifted without a
// rescan, or for a user who is no administrator say why the helper will refuse them all the same.
// Locks for any other reason (the system lacks a tool, a protected item) stay.
#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

class Connection;

namespace HelperLocks {

// Unlocks the session's findings that are locked only for want of the helper and drops that
// reason from them, inside the caller's write transaction; returns how many. For a user the helper
// does not serve as an administrator they stay locked, with that reason instead.
int64_t releaseForEnabledHelper(Connection& connection, const std::string& sessionId,
                                bool administrator = true);

} // namespace HelperLocks
} // namespace kestrova
