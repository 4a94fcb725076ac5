// Brings finding groups' totals in line with the findings they still hold, inside the caller's
// write transaction. Empty groups stay, with 0 bytes and 0 items.
#pragma once

#include <string>

namespace kestrova {

class Connection;

namespace GroupTotals {

void recompute(Connection& connection, const std::string& groupId);
void recomputeSession(Connection& connection, const std::string& sessionId);

} // namespace GroupTotals
} // namespace kestrova
