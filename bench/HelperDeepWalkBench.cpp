// The helper's removal of a chain of nested folders at growing depth, far deeper than the folders
// it holds open, against `rm -rf` of the same chain. Judged by the time per level, which must stay
// flat as the depth doubles: a walk that climbs from the top again for each folder grows with depth
// squared.
#include "HelperCore.h"
#include "DeepChain.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::bench::buildChain;

namespace {

namespace fs = std::filesystem;

void DeepChainRemoval(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const fs::path root = fs::temp_directory_path() / ("kestrova-deep-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    HelperCore core(true, [](std::string_view) {});
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path chain = root / "chain";
        fs::create_directories(chain);
        buildChain(chain, depth);
        state.ResumeTiming();
        auto results = core.remove({{chain.string(), std::nullopt, 0, std::nullopt}});
        benchmark::DoNotOptimize(results);
        state.PauseTiming();
        if (!results.front().ok)
            state.SkipWithError(results.front().error.value_or("not removed").c_str());
        state.ResumeTiming();
    }
    bench::countPerLevel(state, depth);
    fs::remove_all(root);
}

void DeepChainRm(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const fs::path root =
        fs::temp_directory_path() / ("kestrova-deep-bench-rm-" + std::to_string(::getpid()));
    fs::create_directories(root);
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path chain = root / "chain";
        fs::create_directories(chain);
        buildChain(chain, depth);
        const std::string command = "rm -rf '" + chain.string() + "'";
        state.ResumeTiming();
        benchmark::DoNotOptimize(std::system(command.c_str()));
    }
    bench::countPerLevel(state, depth);
    fs::remove_all(root);
}

} // namespace

// Both at the same chain depths, so each depth's two figures stand side by side.
static void depths(benchmark::internal::Benchmark* bench) {
    for (int depth : {1000, 2000, 4000, 8000})
        bench->Arg(depth);
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(DeepChainRemoval)->Apply(depths);
BENCHMARK(DeepChainRm)->Apply(depths);

BENCHMARK_MAIN();
