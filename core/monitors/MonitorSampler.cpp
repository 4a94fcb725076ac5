/*
 * Takes readings through reader_, keeps the newest in latest_ and writes each one as a row. The
 * loop thread and outside callers both go through tick, where passMutex_ lets one reading at a
 * time be taken against the one before it. loopMutex_ guards only the thread handle, and no code
 * here holds both locks at once.
 */
#include "monitors/MonitorSampler.h"

#include "monitors/Monitors.h"

namespace kestrova {

MonitorSample monitorSample(const MonitorReading& reading) {
    MonitorSample sample;
    sample.takenAt = Clock::string(reading.takenAt);
    sample.cpuLoad = reading.cpuLoad;
    sample.cpuTempC = reading.cpuTemp;
    sample.ramUsed = reading.ramUsed;
    sample.ramTotal = reading.ramTotal;
    sample.ramPressure = reading.ramPressure;
    sample.swapBytes = reading.swapBytes;
    sample.diskFree = reading.diskFree;
    sample.diskTotal = reading.diskTotal;
    sample.diskPurgeable = reading.diskPurgeable;
    sample.diskTempC = reading.diskTemp;
    sample.batteryPct = reading.batteryPct;
    sample.batteryHealthPct = reading.batteryHealthPct;
    sample.batteryCycles = reading.batteryCycles;
    sample.charging = reading.charging;
    sample.minutesRemaining = reading.minutesRemaining;
    sample.netUpBps = reading.netUpBps;
    sample.netDownBps = reading.netDownBps;
    sample.uptimeS = reading.uptimeSeconds;
    sample.topProcesses = reading.topProcessesJSON();
    return sample;
}

MonitorSampler::MonitorSampler(std::shared_ptr<AppDatabase> db, Reader reader)
    : db_(std::move(db)), reader_(std::move(reader)) {
    // An empty std::function would throw when called, so the real reader takes its place.
    if (!reader_)
        reader_ = [](const MonitorReading* previous) { return Monitors::read(previous); };
}

MonitorSampler::~MonitorSampler() {
    stop();
}

bool MonitorSampler::isRunning() const {
    std::lock_guard lock(loopMutex_);
    return loop_.joinable();
}

std::optional<MonitorReading> MonitorSampler::latest() const {
    std::lock_guard lock(passMutex_);
    return latest_;
}

void MonitorSampler::start(std::chrono::milliseconds interval) {
    std::lock_guard lock(loopMutex_);
    // loop_ stays joinable until stop moves it out, after which start can begin a new loop.
    if (loop_.joinable())
        return;
    loop_ = std::jthread([this, interval](std::stop_token stop) { loop(std::move(stop), interval); });
}

void MonitorSampler::stop() {
    // Declared outside the block so that the join happens after loopMutex_ is released; isRunning
    // and start then need not wait for a pass in progress.
    std::jthread ending;
    {
        std::lock_guard lock(loopMutex_);
        ending = std::move(loop_);
    }
    // Leaving scope requests the stop and joins.
}

MonitorReading MonitorSampler::tick() {
    MonitorReading reading;
    {
        std::lock_guard lock(passMutex_);
        // The pointer refers to latest_ itself, so latest_ is replaced only after the reader
        // returns. Holding the lock throughout also makes latest() wait for the pass.
        reading = reader_(latest_ ? &*latest_ : nullptr);
        latest_ = reading;
    }
    // Storing is done after the lock is released, so a slow write does not hold up latest().
    MonitorSample sample = monitorSample(reading);
    try {
        if (db_)
            db_->writeEvenIfCancelled([&](Connection& connection) { connection.insert(sample); });
    } catch (const std::exception&) {
        // A sample that cannot be stored is dropped; the next pass tries again with its own.
    }
    return reading;
}

void MonitorSampler::loop(std::stop_token stop, std::chrono::milliseconds interval) {
    // Guards no data; the wait needs a lock to work with.
    std::mutex sleepMutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        tick();
        std::unique_lock lock(sleepMutex);
        // The predicate is never true, so the wait ends only when the interval is over or a stop
        // is requested. The interval counts from the end of a pass: a 2 s pass with a 10 s
        // interval starts every 12 s.
        wake.wait_for(lock, stop, interval, [] { return false; });
    }
}

} // namespace kestrova
