/*
 * Folds part runs into one umbrella run, whose logPath serves meanwhile as the comma-separated
 * list of part ids that merge() extends and partIds() reads back, so an id must not contain a
 * comma.
 */
#include "state/RunMerge.h"

namespace kestrova::app {

void merge(CleanupRun& umbrella, const CleanupRun& part) {
    umbrella.bytesFreed += part.bytesFreed;
    umbrella.itemsRemoved += part.itemsRemoved;
    umbrella.itemsFailed += part.itemsFailed;
    umbrella.itemsSkipped += part.itemsSkipped;
    switch (part.status) {
    case CleanupRun::Status::failed:
    case CleanupRun::Status::partial:
    case CleanupRun::Status::interrupted:
        umbrella.status = CleanupRun::Status::partial;
        break;
    case CleanupRun::Status::cancelled:
        umbrella.status = CleanupRun::Status::cancelled;
        break;
    // These leave the status alone, so a failed part followed by a done one still ends as partial.
    case CleanupRun::Status::done:
    case CleanupRun::Status::running:
        break;
    }
    auto ids = partIds(umbrella);
    ids.push_back(part.id);
    std::string joined;
    for (const auto& id : ids)
        joined += (joined.empty() ? "" : ",") + id;
    umbrella.logPath = joined;
}

std::vector<std::string> partIds(const CleanupRun& umbrella) {
    std::vector<std::string> ids;
    const std::string text = umbrella.logPath.value_or("");
    std::size_t start = 0;
    // For "a,b" start goes 0, 2, 4 and the loop ends past size 3; an absent logPath gives no ids.
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        if (comma > start)
            ids.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return ids;
}

} // namespace kestrova::app
