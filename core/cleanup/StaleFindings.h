// Keeps a session's results true after another run: the findings whose item is gone from the disk
// (removed by another module's run, or by the user) leave the session, and its groups' totals
// follow. Findings that name no file (maintenance tasks) stay.
#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

class AppDatabase;

namespace StaleFindings {

// Returns how many findings were dropped. The disk is read outside the write transaction.
int64_t drop(AppDatabase& db, const std::string& sessionId);

} // namespace StaleFindings
} // namespace kestrova
