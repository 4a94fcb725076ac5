// Keeps a session's results true after another run: the findings whose item is gone from the disk
// (removed by another module's run, or by the user) leave the session, a folder another run
// emptied in place is measured again (and leaves when it holds no file, as a scan would not list
// it), and its groups' totals follow. Findings that name no file (maintenance tasks) stay.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace kestrova {

class AppDatabase;

namespace StaleFindings {

// `emptied` holds the paths another run removed or emptied, whose item may still be there (a
// folder kept in place, or one whose entries did not all go). Returns how many findings were
// dropped or measured again. The disk is read outside the write transaction.
int64_t drop(AppDatabase& db, const std::string& sessionId, const std::set<std::string>& emptied = {});

} // namespace StaleFindings
} // namespace kestrova
