// Records readings in the table monitor_sample, on a timer or on request, each against the
// sampler's own latest reading. Nothing in the program starts one; it is the core's way to keep a
// history of readings.
#pragma once

#include "database/AppDatabase.h"
#include "models/MonitorSample.h"
#include "monitors/MonitorReading.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrova {

// The stored row of a reading; the raw counters the next reading needs are not stored.
MonitorSample monitorSample(const MonitorReading& reading);

class MonitorSampler {
public:
    // Takes a reading against the previous one; Monitors::read unless a test hands in another.
    using Reader = std::function<MonitorReading(const MonitorReading* previous)>;

    explicit MonitorSampler(std::shared_ptr<AppDatabase> db, Reader reader = {});
    ~MonitorSampler();
    MonitorSampler(const MonitorSampler&) = delete;
    MonitorSampler& operator=(const MonitorSampler&) = delete;

    bool isRunning() const;
    std::optional<MonitorReading> latest() const;

    // Starts the loop on its own thread: a pass at once, then one per interval. Running already: nothing.
    void start(std::chrono::milliseconds interval);
    // Ends the loop, waiting for a pass in progress; idle: nothing.
    void stop();
    // One pass now, with or without the loop: reads, keeps it as the latest, stores it, returns it.
    // A failing write is dropped; the reading still counts.
    MonitorReading tick();

private:
    void loop(std::stop_token stop, std::chrono::milliseconds interval);

    std::shared_ptr<AppDatabase> db_;
    Reader reader_;
    mutable std::mutex passMutex_; // one pass at a time; guards latest_
    std::optional<MonitorReading> latest_;
    mutable std::mutex loopMutex_; // guards loop_
    std::jthread loop_;
};

} // namespace kestrova
