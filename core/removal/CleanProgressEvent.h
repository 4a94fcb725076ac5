// Progress of one removal run, as the cleanup, uninstall and startup-item services report it.
#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

struct CleanProgressEvent {
    // What the privileged helper is doing for the run while the run waits for its answer, which
    // may take minutes (a large system cache, a maintenance task).
    enum class HelperStep { none, removing, emptying, runningTask };

    std::string path;       // the item just handled (for a helper batch: its last item)
    int64_t bytesFreed = 0; // cumulative for the run
    int64_t done = 0;       // items of the run handled so far
    int64_t total = 0;      // items the run took after claiming
    // Set while the helper works: `path` is then the first item it was given (a task's name),
    // `helperItems` how many it was given and `helperBytes` their size as scanned.
    HelperStep helper = HelperStep::none;
    int64_t helperItems = 0;
    int64_t helperBytes = 0;
    // The run has begun removing the item at `path` and `done` does not count it yet: one folder of
    // many files may take minutes, and the view names it meanwhile.
    bool underWay = false;

    bool operator==(const CleanProgressEvent&) const = default;
};

} // namespace kestrova
