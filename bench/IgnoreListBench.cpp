// What the ignore list's test costs a scan per item, beside the one status read the scan makes of
// every item anyway: 100,000 files in 2,000 folders, asked in walk order, against a list of user
// rules of which none matches (the common case, and the dearest: every rule is tried). Once with the
// tree reached directly, once through a linked folder, where each item is tested where it really
// lies as well. Judged by the test's time per item against lstat's (goal: below it).
#include "database/AppDatabase.h"
#include "files/IgnoreList.h"
#include "models/IgnoreRule.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kestrova;

namespace {

namespace fs = std::filesystem;

struct Tree {
    fs::path root;
    std::vector<std::string> direct;
    std::vector<std::string> linked;

    Tree() {
        root = fs::temp_directory_path() / ("kestrova-ignore-bench-" + std::to_string(getpid()));
        fs::create_directories(root / "data");
        fs::create_directory_symlink("data", root / "link");
        for (int top = 0; top < 40; ++top)
            for (int sub = 0; sub < 50; ++sub) {
                const std::string folder = "t" + std::to_string(top) + "/s" + std::to_string(sub);
                fs::create_directories(root / "data" / folder);
                for (int file = 0; file < 50; ++file) {
                    const std::string relative = folder + "/f" + std::to_string(file);
                    ::close(::creat((root / "data" / relative).c_str(), 0644));
                    direct.push_back((root / "data" / relative).string());
                    linked.push_back((root / "link" / relative).string());
                }
            }
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Tree& tree() {
    static Tree made;
    return made;
}

IgnoreList userRules() {
    static auto db = [] {
        auto made = AppDatabase::inMemory();
        made->write({}, [](Connection& c) {
            for (int i = 0; i < 8; ++i)
                c.insert(IgnoreRule("system_junk", "path",
                                    (tree().root / "link/t1/kept" / std::to_string(i)).string(), "settings"));
            c.insert(IgnoreRule("system_junk", "glob", "*.kra", "settings"));
        });
        return made;
    }();
    return IgnoreList::load(*db, std::set<std::string>{"system_junk"});
}

void contains(benchmark::State& state, const std::vector<std::string>& paths) {
    const IgnoreList list = userRules();
    for (auto _ : state)
        for (const auto& path : paths)
            benchmark::DoNotOptimize(list.contains(path));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}

void BM_ContainsDirect(benchmark::State& state) {
    contains(state, tree().direct);
}
void BM_ContainsThroughLink(benchmark::State& state) {
    contains(state, tree().linked);
}
void BM_Lstat(benchmark::State& state) {
    struct stat st {};
    for (auto _ : state)
        for (const auto& path : tree().direct)
            benchmark::DoNotOptimize(::lstat(path.c_str(), &st));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tree().direct.size()));
}

// Shows every run as the console does and keeps each one's real time for the ratios.
class Times : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred)
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> seconds;
};

BENCHMARK(BM_ContainsDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainsThroughLink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lstat)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double lstat = reporter.seconds["BM_Lstat"];
    if (lstat > 0) {
        for (const char* name : {"BM_ContainsDirect", "BM_ContainsThroughLink"})
            if (reporter.seconds.count(name))
                std::printf("%s / lstat = %.2f (goal < 1)\n", name, reporter.seconds[name] / lstat);
    }
    return 0;
}
