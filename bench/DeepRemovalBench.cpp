// The main program's removal of a chain of nested folders at depths far beyond the folders it holds
// open, as a program can nest them in a cache folder. Judged by the time per level, which must stay
// flat from 10,000 to 100,000 levels: the run ends with the ratio of the deepest chain's time per
// level to the shallowest's (1.0 is flat; a walk that climbs from the top again for each folder
// would grow it tenfold). The chains are made on a memory file system where there is one, so the
// figure is the walk's and not the disk's (a disk that discards freed blocks at once spends
// milliseconds per folder, whoever removes it).
#include "DeepChain.h"
#include "removal/RemovalTarget.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::bench::buildChain;

namespace {

namespace fs = std::filesystem;

constexpr int shallowest = 10000;
constexpr int deepest = 100000;

fs::path base() {
    std::error_code error;
    if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK | X_OK) == 0)
        return "/dev/shm";
    return fs::temp_directory_path();
}

void DeepChainRemoval(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const fs::path root = base() / ("kestrova-deep-removal-" + std::to_string(::getpid()));
    fs::create_directories(root);
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path chain = root / "chain";
        fs::create_directories(chain);
        buildChain(chain, depth);
        state.ResumeTiming();
        try {
            RemovalTarget(chain.string()).deleteForGood();
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
        }
    }
    bench::countPerLevel(state, depth);
    std::error_code ignored;
    fs::remove(root / "chain", ignored);
    fs::remove(root, ignored);
}

// Shows every run as the console does and keeps each depth's time per level for the ratio.
class PerLevel : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            auto counter = run.counters.find("per level");
            if (counter == run.counters.end() || run.error_occurred)
                continue;
            const std::string name = run.benchmark_name();
            const int depth = std::stoi(name.substr(name.find('/') + 1));
            seconds[depth] = counter->second.value;
        }
    }
    std::map<int, double> seconds;
};

} // namespace

BENCHMARK(DeepChainRemoval)
    ->Arg(shallowest)
    ->Arg(30000)
    ->Arg(deepest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PerLevel reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.seconds.count(shallowest) && reporter.seconds.count(deepest))
        std::printf("time per level at %d levels / at %d levels: %.2f (flat is 1.0)\n", deepest, shallowest,
                    reporter.seconds[deepest] / reporter.seconds[shallowest]);
    return 0;
}
