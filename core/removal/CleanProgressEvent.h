// Progress of one removal run, as the cleanup, uninstall and startup-item services report it.
#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

struct CleanProgressEvent {
    std::string path;       // the item just handled (for a helper batch: its last item)
    int64_t bytesFreed = 0; // cumulative for the run
    int64_t done = 0;       // items of the run handled so far
    int64_t total = 0;      // items the run took after claiming

    bool operator==(const CleanProgressEvent&) const = default;
};

} // namespace kestrova
