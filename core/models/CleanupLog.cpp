// Bulk writing of a run's log rows.
#include "models/CleanupLog.h"

#include "database/Connection.h"

namespace kestrova {

// Looks up each named finding just before its row is inserted, so a vanished finding costs the row
// only that link.
void CleanupLog::insertAll(std::span<const CleanupLog> rows, Connection& connection) {
    for (const auto& row : rows) {
        if (row.findingId &&
            !connection.scalar<int64_t>("SELECT 1 FROM finding WHERE id = ? LIMIT 1", *row.findingId)) {
            // The caller's rows are const, so the id is cleared in a copy.
            CleanupLog stored = row;
            stored.findingId.reset();
            connection.insert(stored);
        } else {
            connection.insert(row);
        }
    }
}

} // namespace kestrova
