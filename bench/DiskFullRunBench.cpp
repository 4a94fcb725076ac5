// A cleanup run on a disk that fills while it goes: the database, the ticked files and the Trash
// share one small ext4 disk, and every file moved to the Trash takes a block for its record, so the
// disk fills about half-way through. From then on the moves fail, the reserve beside the database is
// given up, and the run stops once its rows find no room. Judged by the time per item the run
// handled, which must stay flat from 3,000 to 20,000 items: the run ends with the ratio of the
// largest run's time per item to the smallest's (1.0 is flat; writing every unstored row again for
// each item would grow it many times over). Needs root and loop devices for the disk.
#include "cleanup/CleanupService.h"
#include "database/AppDatabase.h"
#include "models/FindingGroup.h"
#include "LoopDisk.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

using namespace kestrova;

namespace {

namespace fs = std::filesystem;

constexpr int smallest = 3000;
constexpr int largest = 20000;

void RunOnAFillingDisk(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const fs::path root =
        fs::temp_directory_path() / ("kestrova-disk-full-run-" + std::to_string(::getpid()));
    int64_t handled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::create_directories(root);
        std::optional<kestrova::bench::LoopDisk> disk;
        // A record in the Trash takes a block of 4 KiB: besides the database, its reserve and the
        // files' inodes, the disk holds about half of them.
        disk.emplace(root / "disk.img", root / "disk", 5 + items * (2048 + 256) / (1024 * 1024),
                     std::vector<std::string>{"-O", "^has_journal", "-I", "128", "-N",
                                              std::to_string(items * 2 + 200)});
        if (!disk->mounted()) {
            state.SkipWithError("the disk could not be made or mounted (needs root and loop devices)");
            break;
        }
        ::setenv("XDG_DATA_HOME", (root / "disk/data").c_str(), 1);
        auto db = AppDatabase::onDisk();
        ScanSession session(Module::cleanup, std::nullopt, true);
        FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
        const fs::path folder = root / "disk/data/Caches";
        fs::create_directories(folder);
        db->write({}, [&](Connection& connection) {
            connection.insert(session);
            connection.insert(group);
            for (int i = 0; i < items; ++i) {
                const fs::path file = folder / std::to_string(i);
                ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
                connection.insert(Finding(session.id, group.id, FindingCategory::systemJunk, file.string(),
                                          file.filename().string(), std::nullopt, 4096, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, true,
                                          Finding::SelectionReason::manual, false));
            }
        });
        int64_t done = 0;
        state.ResumeTiming();
        try {
            CleanupService(db, nullptr)
                .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::trash,
                       [&](const CleanProgressEvent& event) { done = event.done; });
        } catch (const RunFailed&) {
            // The disk is full: the run stopped, as it must.
        }
        state.PauseTiming();
        handled += done;
        db.reset();
        disk.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
        state.ResumeTiming();
    }
    state.counters["handled"] =
        benchmark::Counter(static_cast<double>(handled), benchmark::Counter::kAvgIterations);
    state.counters["per item"] = benchmark::Counter(
        static_cast<double>(handled), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Shows every run as the console does and keeps each size's time per item for the ratio.
class PerItem : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            auto counter = run.counters.find("per item");
            if (counter == run.counters.end() || run.error_occurred)
                continue;
            const std::string name = run.benchmark_name();
            seconds[std::stoi(name.substr(name.find('/') + 1))] = counter->second.value;
        }
    }
    std::map<int, double> seconds;
};

} // namespace

BENCHMARK(RunOnAFillingDisk)
    ->Arg(smallest)
    ->Arg(largest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PerItem reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.seconds.count(smallest) && reporter.seconds.count(largest))
        std::printf("time per item at %d items / at %d items: %.2f (flat is 1.0)\n", largest, smallest,
                    reporter.seconds[largest] / reporter.seconds[smallest]);
    return 0;
}
