/*
 * Looks up a process's processor time in a reading's sorted list and encodes its busiest processes
 * as JSON text.
 */
#include "monitors/MonitorReading.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kestrova {

std::optional<uint64_t> MonitorReading::processTime(int32_t pid) const {
    // A binary search, so the list must be sorted by pid; readProcesses sees to that.
    auto at = std::lower_bound(processCPUTimes.begin(), processCPUTimes.end(), pid,
                               [](const auto& entry, int32_t key) { return entry.first < key; });
    if (at == processCPUTimes.end() || at->first != pid)
        return std::nullopt;
    return at->second;
}

std::string MonitorReading::topProcessesJSON() const {
    // nlohmann's objects keep their keys sorted, which is the stored order.
    auto list = nlohmann::json::array();
    for (const auto& process : topProcesses)
        list.push_back(
            {{"pid", process.pid}, {"name", process.name}, {"cpu", process.cpu}, {"ram", process.ram}});
    // dump throws when a string is not valid UTF-8, which a process name might be.
    try {
        return list.dump();
    } catch (const nlohmann::json::exception&) {
        return "[]";
    }
}

} // namespace kestrova
