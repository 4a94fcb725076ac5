// A delete run of 20,000 small files (100 bytes, one 4 KiB block each) whose database shares their
// small ext4 disk: once with under 1 MB free on it, once with room. The run on the nearly full disk
// must free more than its rows and their write-ahead log take, and finish every item; judged by the
// time per item, which should match the run with room. The program ends with the items each run
// finished and the ratio of the nearly full run's time per item to the other's (1.0 is the same).
// Needs root and loop devices for the disk; the files, the database and the runs are an ordinary
// user's (nobody), on a disk that keeps ext4's blocks for root, so the room the run sees is all it
// has. The run starts with an empty write-ahead log, as after a start of the program.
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
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::bench::AsNobody;
using kestrova::bench::nobody;

namespace {

namespace fs = std::filesystem;

constexpr int items = 20000;

constexpr int64_t nearlyFullBytes = 800 * 1024;

// Writes `file` until the disk takes no more, then gives back `leave` bytes of it.
void fillLeaving(const fs::path& file, int64_t leave) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    for (size_t block : {size_t(1) << 20, size_t(4096)}) {
        std::string bytes(block, 'f');
        while (::write(fd, bytes.data(), bytes.size()) > 0) {
        }
    }
    struct stat st {};
    ::fstat(fd, &st);
    ::ftruncate(fd, std::max<off_t>(0, st.st_size - leave));
    ::fsync(fd);
    ::close(fd);
}

void DeleteSmallFiles(benchmark::State& state) {
    const bool nearlyFull = state.range(0) != 0;
    const fs::path root = fs::temp_directory_path() / ("kestrova-nearly-full-" + std::to_string(::getpid()) +
                                                       (nearlyFull ? "-full" : "-room"));
    int64_t finished = 0;
    int64_t freeBefore = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::create_directories(root);
        std::optional<kestrova::bench::LoopDisk> disk;
        disk.emplace(root / "disk.img", root / "disk", 160,
                     std::vector<std::string>{"-m", "5", "-b", "4096", "-N", std::to_string(items + 2000)});
        if (!disk->mounted() || ::chown((root / "disk").c_str(), nobody, nobody) != 0) {
            state.SkipWithError("the disk could not be made or mounted (needs root and loop devices)");
            break;
        }
        std::optional<AsNobody> user;
        user.emplace();
        if (!user->ok) {
            state.SkipWithError("could not work as nobody");
            break;
        }
        ::setenv("XDG_DATA_HOME", (root / "disk/data").c_str(), 1);
        auto db = AppDatabase::onDisk();
        ScanSession session(Module::cleanup, std::nullopt, true);
        FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
        const fs::path folder = root / "disk/data/Caches";
        fs::create_directories(folder);
        const std::string content(100, 'c');
        db->write({}, [&](Connection& connection) {
            connection.insert(session);
            connection.insert(group);
            for (int i = 0; i < items; ++i) {
                const fs::path file = folder / std::to_string(i);
                int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                (void)!::write(fd, content.data(), content.size());
                ::close(fd);
                connection.insert(Finding(session.id, group.id, FindingCategory::systemJunk, file.string(),
                                          file.filename().string(), std::nullopt, 4096, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, true,
                                          Finding::SelectionReason::manual, false));
            }
        });
        db.reset();
        db = AppDatabase::onDisk();
        if (nearlyFull)
            fillLeaving(root / "disk/filler", nearlyFullBytes);
        struct statvfs space {};
        ::statvfs((root / "disk").c_str(), &space);
        freeBefore = static_cast<int64_t>(space.f_bavail * space.f_frsize);
        state.ResumeTiming();
        try {
            auto run = CleanupService(db, nullptr)
                           .clean({}, session, std::vector{FindingCategory::systemJunk},
                                  CleanupRun::Policy::delete_, {});
            finished += run.itemsRemoved;
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
        }
        state.PauseTiming();
        db.reset();
        user.reset();
        disk.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
        state.ResumeTiming();
    }
    state.counters["finished"] =
        benchmark::Counter(static_cast<double>(finished), benchmark::Counter::kAvgIterations);
    state.counters["free before"] = benchmark::Counter(static_cast<double>(freeBefore));
    state.counters["per item"] =
        benchmark::Counter(static_cast<double>(items) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Shows every run as the console does and keeps each one's time per item for the ratio.
class PerItem : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            auto counter = run.counters.find("per item");
            auto done = run.counters.find("finished");
            if (counter == run.counters.end() || run.error_occurred)
                continue;
            const std::string name = run.benchmark_name();
            const int full = std::stoi(name.substr(name.find(':') + 1));
            seconds[full] = counter->second.value;
            finished[full] = done == run.counters.end() ? 0 : done->second.value;
        }
    }
    std::map<int, double> seconds;
    std::map<int, double> finished;
};

} // namespace

BENCHMARK(DeleteSmallFiles)
    ->ArgName("nearlyFull")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PerItem reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& [full, done] : reporter.finished)
        std::printf("%s: %.0f of %d items removed\n", full ? "nearly full" : "with room", done, items);
    if (reporter.seconds.count(0) && reporter.seconds.count(1))
        std::printf("time per item nearly full / with room: %.2f (the same is 1.0)\n",
                    reporter.seconds[1] / reporter.seconds[0]);
    return 0;
}
