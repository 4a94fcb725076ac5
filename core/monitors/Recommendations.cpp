/*
 * Turns the caller's snapshot of state into a list of advice by running fixed rules from top to
 * bottom, each appending an item when its condition holds. The order of the list is therefore the
 * order of the rules. The button handlers hold copies of the callbacks they need, so the items
 * stay usable after the Actions passed in are gone.
 */
#include "monitors/Recommendations.h"

#include "cleanup/Format.h"

#include <chrono>

namespace kestrova {
namespace {

constexpr int64_t week = 604'800;

// An action that calls `action` only when the caller gave one.
template <class F, class... Args> std::function<void()> bound(const F& action, Args... args) {
    return [action, args...] {
        if (action)
            action(args...);
    };
}

} // namespace

std::vector<Recommendation> Recommendations::current(const Inputs& in, const Actions& actions) {
    std::vector<Recommendation> list;
    const MonitorReading* reading = in.reading;
    // An absent uptime counts as 0, which keeps the uptime rule silent.
    int64_t uptime = reading ? reading->uptimeSeconds.value_or(0) : 0;

    // Opens the module before starting the scan; an empty callback is skipped.
    auto scanOmnisweep = [open = actions.openModule, scan = actions.scan] {
        if (open)
            open(Module::omnisweep);
        if (scan)
            scan(Module::omnisweep);
    };
    if (!in.lastOmnisweepAt)
        list.push_back(
            {"omnisweep", "sparkles", "Run Omnisweep once to see what can go", "Scan", scanOmnisweep});
    else if (std::chrono::duration<double>(in.now - *in.lastOmnisweepAt).count() > static_cast<double>(week))
        list.push_back(
            {"weekly", "calendar", "It has been a week since the last Omnisweep", "Scan", scanOmnisweep});

    if (in.trashBytes > 1'000'000'000)
        list.push_back({"trash", "trash", "The Trash holds " + Format::bytes(in.trashBytes), "Empty",
                        bound(actions.emptyTrash)});

    // Both figures must be present. With 40 GB free of 500 GB the quotient is 0.08 and the item
    // appears; with 60 GB it is 0.12 and it does not.
    if (reading && reading->diskFree && reading->diskTotal &&
        static_cast<double>(*reading->diskFree) /
                static_cast<double>(std::max<int64_t>(*reading->diskTotal, 1)) <
            0.1)
        list.push_back({"disk", "internaldrive", "Less than 10 % of the disk is free", "Clean Up",
                        bound(actions.openModule, Module::cleanup)});

    if (reading && (reading->ramPressure == "critical" || reading->ramPressure == "warning"))
        list.push_back({"memory", "memorychip", "Memory pressure is " + *reading->ramPressure, "See apps",
                        bound(actions.openModule, Module::performance)});

    // Whole days are shown: 700,000 seconds exceed the week and read as 8 days.
    if (uptime > week)
        list.push_back({"uptime", "arrow.clockwise",
                        "Up for " + std::to_string(uptime / 86'400) + " days, a restart clears leaks",
                        "Later", [] {}});

    // Its files are in place and only its socket unit is off: one step, an administrator's, turns
    // it on. A helper missing from the system, or masked by an administrator, is not advised on.
    if (in.helperStatus == HelperClient::Status::notRegistered)
        list.push_back({"helper", "key", "Enable the helper to clean system caches", "Enable",
                        bound(actions.installHelper)});

    // An absent setting compares unequal to false, so it gives no advice.
    if (in.menuEnabled == false)
        list.push_back(
            {"menu", "menubar.rectangle", "The tray monitor is off", "Turn on", bound(actions.turnOnMenu)});
    return list;
}

} // namespace kestrova
