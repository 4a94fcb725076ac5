// What the deep-removal benchmarks share: the chain of nested folders they remove, and the figure
// they are judged by, the time per level.
#pragma once

#include "UniqueFd.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace kestrova::bench {

// A chain of `depth` folders "d" below `top`, a file "f" in each.
inline void buildChain(const std::filesystem::path& top, int depth) {
    UniqueFd at(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < depth; ++level) {
        UniqueFd file(::openat(at.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ::mkdirat(at.get(), "d", 0755);
        at = UniqueFd(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
}

// The "per level" counter: seconds per folder of a chain `depth` deep.
inline void countPerLevel(benchmark::State& state, int depth) {
    state.counters["per level"] =
        benchmark::Counter(static_cast<double>(depth),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace kestrova::bench
