/*
 * Builds a finding's new size and times from a fresh read of its path, then writes them to its
 * row. Measuring needs no connection, so it can be done before the write transaction begins.
 */
#include "removal/Remeasured.h"

#include "database/Connection.h"
#include "platform/FileIdentity.h"
#include "platform/FileInfo.h"

namespace kestrova {

Remeasured Remeasured::of(const Finding& finding, int64_t bytes) {
    // Starts from the finding's own times, so the early return keeps them; the new size is taken
    // either way.
    Remeasured measured{finding.id, bytes, finding.mtime, finding.changedNs};
    const auto info = FileInfo::read(finding.path);
    // A finding without a recorded inode is not compared: whatever lies at the path supplies the
    // times.
    if (!info || (finding.inode && info->inode != *finding.inode))
        return measured;
    if (info->modified)
        measured.mtime = Clock::string(*info->modified);
    // Kept only where it stands for the birth time, as the scan keeps it.
    if (finding.changedNs && info->statusChanged)
        measured.changedNs = FileIdentity::nanoseconds(*info->statusChanged);
    return measured;
}

void Remeasured::store(Connection& connection) const {
    if (metadata)
        connection.execute(
            "UPDATE finding SET bytes = ?, mtime = ?, changed_ns = ?, metadata = ? WHERE id = ?", bytes,
            mtime, changedNs, *metadata, id);
    else
        connection.execute("UPDATE finding SET bytes = ?, mtime = ?, changed_ns = ? WHERE id = ?", bytes,
                           mtime, changedNs, id);
}

} // namespace kestrova
