// One reading of the machine (processor, memory, swap, disk, battery, network, uptime, busiest
// processes) with the raw counters the next reading computes its rates against.
#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {

struct ProcessReading {
    int32_t pid = 0;
    std::string name;
    double cpu = 0;  // share of one core since the previous reading; several busy threads go above 1
    int64_t ram = 0; // resident bytes

    bool operator==(const ProcessReading&) const = default;
};

struct MonitorReading {
    // Processor ticks as the kernel counts them; irq, softirq and steal count as system time,
    // iowait as idle.
    struct CPUTicks {
        uint64_t user = 0;
        uint64_t system = 0;
        uint64_t idle = 0;
        uint64_t nice = 0;

        bool operator==(const CPUTicks&) const = default;
    };

    // One interface's byte counters since it was created (64-bit on Linux).
    struct NetTotals {
        uint64_t inBytes = 0;
        uint64_t outBytes = 0;

        bool operator==(const NetTotals&) const = default;
    };

    // Total processor time of each process read, by pid, sorted by pid.
    using ProcessTimes = std::vector<std::pair<int32_t, uint64_t>>;

    Date takenAt{};
    std::optional<double> cpuLoad;
    std::optional<double> cpuTemp; // no reader fills it
    std::optional<int64_t> ramUsed;
    std::optional<int64_t> ramTotal;
    std::optional<std::string> ramPressure; // "normal", "warning" or "critical"
    std::optional<int64_t> swapBytes;
    std::optional<int64_t> diskFree;
    std::optional<int64_t> diskTotal;
    std::optional<int64_t> diskPurgeable;
    std::optional<double> diskTemp; // no reader fills it
    std::optional<double> batteryPct;
    std::optional<double> batteryHealthPct;
    std::optional<int> batteryCycles;
    std::optional<bool> charging;
    std::optional<int> minutesRemaining; // until empty, or until full while charging
    std::optional<int64_t> netUpBps;
    std::optional<int64_t> netDownBps;
    std::optional<int64_t> uptimeSeconds;
    std::vector<ProcessReading> topProcesses; // at most five, busiest first

    std::optional<CPUTicks> cpuTicks;
    std::map<std::string, NetTotals> netTotals;
    ProcessTimes processCPUTimes;

    // The previous value of a pid in processCPUTimes.
    std::optional<uint64_t> processTime(int32_t pid) const;

    // topProcesses as compact JSON with sorted keys ("cpu", "name", "pid", "ram"); "[]" when empty
    // or when it cannot be encoded.
    std::string topProcessesJSON() const;
};

} // namespace kestrova
