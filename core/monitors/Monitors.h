// Takes a reading of this machine from /proc, /sys and the disk that holds the user's home. A
// reading never fails: each source is read on its own, and one that cannot be read leaves its
// fields absent.
#pragma once

#include "monitors/MonitorReading.h"
#include "platform/SystemFolders.h"

#include <string>

namespace kestrova {

// Where a reading looks; tests point the roots at captured copies.
struct MonitorSources {
    std::string procRoot = "/proc";
    std::string sysRoot = "/sys";
    // The storage read is that of the disk holding this folder: the home's, where the user's files
    // and what the program cleans live, which may be a partition of its own.
    std::string diskPath = SystemFolders::home().string();
};

class Monitors {
public:
    // Rates (processor load, network, process shares) are taken against `previous`, the reading
    // the same caller took last; nothing on the first call. Keeps no state between calls.
    static MonitorReading read(const MonitorReading* previous);
    static MonitorReading read(const MonitorReading* previous, const MonitorSources& sources, Date now);

    // Memory pressure from the kernel's pressure-stall averages: "critical" when every runnable task
    // waited on memory for 10 % of the last ten seconds, "warning" when some did; absent when the
    // text holds neither line.
    static std::optional<std::string> pressureFromStall(std::string_view text);
    // Without stall information: the share of memory still available.
    static std::string pressureFromAvailable(int64_t available, int64_t total);

    static constexpr int topProcessCount = 5;
};

} // namespace kestrova
