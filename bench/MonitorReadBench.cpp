// The CPU cost of one system reading with 300 or more processes running: the monitor loop takes one
// every five seconds, so it must stay far below a core. Judged by the ratio of the CPU time of one
// pass to 5 ms (goal: <= 1.00, which keeps the loop under 0.1 % of one core).
#include "monitors/Monitors.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kestrova;

namespace {

constexpr int wantedProcesses = 330;
constexpr double goalMilliseconds = 5.0;

int runningProcesses() {
    int count = 0;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc))
            count += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
        closedir(proc);
    }
    return count;
}

// Idle children, so the listing holds as many processes as a busy desktop; reaped at the end.
std::vector<pid_t> startIdleChildren(int count) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            for (;;)
                pause();
        }
        if (pid > 0)
            children.push_back(pid);
    }
    return children;
}

void stopChildren(const std::vector<pid_t>& children) {
    for (pid_t pid : children)
        kill(pid, SIGKILL);
    for (pid_t pid : children)
        waitpid(pid, nullptr, 0);
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void readPass(benchmark::State& state) {
    MonitorReading previous = Monitors::read(nullptr);
    for (auto _ : state) {
        MonitorReading reading = Monitors::read(&previous);
        benchmark::DoNotOptimize(reading.topProcesses.data());
        previous = std::move(reading);
    }
    state.counters["processes"] = static_cast<double>(previous.processCPUTimes.size());
}
BENCHMARK(readPass)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<pid_t> children = startIdleChildren(std::max(0, wantedProcesses - runningProcesses()));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The judged figure, measured the same way the loop runs: a pass against the one before.
    constexpr int passes = 200;
    MonitorReading previous = Monitors::read(nullptr);
    double before = processCpuSeconds();
    for (int i = 0; i < passes; ++i)
        previous = Monitors::read(&previous);
    double perPassMs = (processCpuSeconds() - before) * 1000 / passes;
    size_t processes = previous.processCPUTimes.size();
    stopChildren(children);

    std::printf("\nprocesses read per pass: %zu\n", processes);
    std::printf("CPU per pass: %.3f ms (goal %.1f ms); every 5 s that is %.4f %% of one core\n", perPassMs,
                goalMilliseconds, perPassMs / 5000 * 100);
    std::printf("ratio per-pass CPU / goal: %.2f %s\n", perPassMs / goalMilliseconds,
                perPassMs <= goalMilliseconds ? "(met)" : "(NOT met)");
    return 0;
}
