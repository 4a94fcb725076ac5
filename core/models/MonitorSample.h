// The stored form of one system reading. Every measurement is optional: absent when the system
// could not give it.
#pragma once

#include "database/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova {

struct MonitorSample {
    // Absent until the sample has been inserted; unlike the text ids the scan records make for
    // themselves, this one is a row number that comes back from the insert.
    std::optional<int64_t> id;
    std::string takenAt;
    // Absent and zero mean different things in the optional fields from here on: 0.0 is a reading
    // of no load, nullopt is no reading. Code that computes with one has to test for a value
    // first.
    std::optional<double> cpuLoad;
    std::optional<double> cpuTempC;
    std::optional<int64_t> ramUsed;
    std::optional<int64_t> ramTotal;
    std::optional<std::string> ramPressure;
    std::optional<int64_t> swapBytes;
    std::optional<int64_t> diskFree;
    std::optional<int64_t> diskTotal;
    std::optional<int64_t> diskPurgeable;
    std::optional<double> diskTempC;
    std::optional<std::string> diskHealth;
    std::optional<double> batteryPct;
    std::optional<double> batteryHealthPct;
    std::optional<double> batteryTempC;
    std::optional<int64_t> batteryCycles;
    // Three states: absent, false and true. Testing the optional itself asks whether there is a
    // reading, so a stored false passes that test; the state has to be read from the contained
    // value.
    std::optional<bool> charging;
    std::optional<int64_t> minutesRemaining;
    std::optional<int64_t> netUpBps;
    std::optional<int64_t> netDownBps;
    std::optional<int64_t> uptimeS;
    // This and devices are kept as one text each; the struct neither builds nor parses them, so
    // their writer and reader must agree on the form.
    std::optional<std::string> topProcesses;
    std::optional<std::string> devices;

    // Puts the new row's id into the sample in memory, so it can be matched to its row afterwards.
    void didInsert(int64_t rowId) { id = rowId; }

    static constexpr std::string_view databaseTableName = "monitor_sample";
    static constexpr auto columns() {
        using M = MonitorSample;
        return std::tuple{column("id", &M::id),
                          column("taken_at", &M::takenAt),
                          column("cpu_load", &M::cpuLoad),
                          column("cpu_temp_c", &M::cpuTempC),
                          column("ram_used", &M::ramUsed),
                          column("ram_total", &M::ramTotal),
                          column("ram_pressure", &M::ramPressure),
                          column("swap_bytes", &M::swapBytes),
                          column("disk_free", &M::diskFree),
                          column("disk_total", &M::diskTotal),
                          column("disk_purgeable", &M::diskPurgeable),
                          column("disk_temp_c", &M::diskTempC),
                          column("disk_health", &M::diskHealth),
                          column("battery_pct", &M::batteryPct),
                          column("battery_health_pct", &M::batteryHealthPct),
                          column("battery_temp_c", &M::batteryTempC),
                          column("battery_cycles", &M::batteryCycles),
                          column("charging", &M::charging),
                          column("minutes_remaining", &M::minutesRemaining),
                          column("net_up_bps", &M::netUpBps),
                          column("net_down_bps", &M::netDownBps),
                          column("uptime_s", &M::uptimeS),
                          column("top_processes", &M::topProcesses),
                          column("devices", &M::devices)};
    }
};

} // namespace kestrova
