// How the part runs of one user action (one cleanup per file category, an uninstall, a removal of
// startup items, a run of tasks) add up to the one umbrella run that stands for the action.
#pragma once

#include "models/CleanupRun.h"

#include <string>
#include <vector>

namespace kestrova::app {

// Adds the part's counters; a failed or partial part makes the umbrella partial, a cancelled one
// cancelled, the last such part deciding; appends the part's id to the umbrella's part list.
void merge(CleanupRun& umbrella, const CleanupRun& part);

// The part-run ids an umbrella carries in its log path while it is assembled.
std::vector<std::string> partIds(const CleanupRun& umbrella);

} // namespace kestrova::app
