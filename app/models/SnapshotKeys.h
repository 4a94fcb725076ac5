// What the finding lists sort and search by, made once per snapshot and shared by every pass over
// it: each finding's name collation key, and its display name and path case-folded into one
// buffer. Making them costs more than a whole pass of filtering and sorting, so a keystroke or a
// change of sort finds them made instead of collating 100,000 names again.
#pragma once

#include "models/SessionSnapshot.h"

#include <QCollator>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrova::app {

class SnapshotKeys {
public:
    // The keys of `snapshot`, kept for as long as the snapshot lives. Any thread.
    static std::shared_ptr<const SnapshotKeys> of(const std::shared_ptr<const SessionSnapshot>& snapshot);

    // Keys of a snapshot that outlives them; each part is made on its first use.
    explicit SnapshotKeys(const SessionSnapshot& snapshot);
    SnapshotKeys(const SnapshotKeys&) = delete;
    SnapshotKeys& operator=(const SnapshotKeys&) = delete;

    // By finding: the collation key of the case-folded display name, in the user's locale and blind
    // to case. A caller arriving while another makes them waits for those.
    const std::vector<QCollatorSortKey>& nameKeys() const;
    // Whether the finding's display name or its path holds `folded`, a text passed through fold():
    // the same answer as a case-insensitive search of each.
    bool contains(uint32_t finding, QStringView folded) const;
    // Makes both parts now, the search text first (a worker's head start on the user).
    void prepare() const;

    // Every character replaced by its simple case folding, as case-insensitive matching compares
    // them.
    static QString fold(QStringView text);

private:
    void makeSearchText() const;

    const SessionSnapshot& snapshot_;
    mutable std::once_flag namesMade_;
    mutable std::vector<QCollatorSortKey> names_;
    mutable std::once_flag searchMade_;
    mutable QString folded_;               // every name and path, one after the other
    mutable std::vector<uint32_t> starts_; // per finding: its name's start, then its path's; and the end
};

} // namespace kestrova::app
