// A finding measured again after part of its item went: the size of what is left, and what the
// removal moved of the item's identity. Removing entries changes a folder's modification time
// (and its status-change time, which stands in for the birth time where the file system keeps
// none); a finding left with the scan's would be refused as changed since the scan by every later
// removal of what is left, by the helper and by the program alike, until a new scan.
#pragma once

#include "models/Finding.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova {

class Connection;

struct Remeasured {
    std::string id;
    int64_t bytes = 0;
    std::optional<std::string> mtime;
    std::optional<int64_t> changedNs;
    // The metadata to store with it; absent: the finding keeps its own.
    std::optional<std::string> metadata = std::nullopt;

    // Reads the item as it is now. Times that cannot be read, or an item under the finding's name
    // that is not the one it names, leave the finding's own.
    static Remeasured of(const Finding& finding, int64_t bytes);

    // Inside the caller's write transaction.
    void store(Connection& connection) const;
};

} // namespace kestrova
