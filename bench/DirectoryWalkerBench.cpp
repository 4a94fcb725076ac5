// Sizing a folder tree with the directory walker against `du -s --block-size=1`, in the same run:
// a generated tree of 200,000 entries and /usr. Judged by the ratio walker time / du time
// (goal: <= 1.00) with identical byte totals: the walker counts every kind of entry, as du does.
#include "files/DirectoryWalker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;

namespace {

namespace fs = std::filesystem;

constexpr int entryCount = 200'000;

struct Tree {
    std::string name;
    std::string path;
    double walkerSeconds = 1e9;
    double duSeconds = 1e9;
    int64_t walkerBytes = -1;
    int64_t duBytes = -1;
};

// 2,000 folders in two levels, each with 99 files of 0 to 12 KiB; every 50th file is a hard link
// to its neighbour and every 100th a symbolic link, so link handling is part of what is timed.
std::string generateTree() {
    std::string root =
        (fs::temp_directory_path() / ("kestrova-walk-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(root);
    std::string buffer(12288, 'x');
    int made = 0;
    for (int top = 0; top < 40 && made < entryCount; ++top) {
        std::string topDir = root + "/t" + std::to_string(top);
        fs::create_directory(topDir);
        ++made;
        for (int sub = 0; sub < 50 && made < entryCount; ++sub) {
            std::string dir = topDir + "/s" + std::to_string(sub);
            fs::create_directory(dir);
            ++made;
            for (int f = 0; f < 99 && made < entryCount; ++f, ++made) {
                std::string file = dir + "/f" + std::to_string(f);
                if (f % 50 == 49) {
                    link((dir + "/f" + std::to_string(f - 1)).c_str(), file.c_str());
                    continue;
                }
                if (f % 100 == 98) {
                    symlink("f0", file.c_str());
                    continue;
                }
                int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
                size_t length = static_cast<size_t>((made * 7919) % 12289);
                if (write(fd, buffer.data(), length) < 0)
                    std::perror("write");
                close(fd);
            }
        }
    }
    return root;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int64_t runDu(const std::string& path) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], 1);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 2);
        close(pipeFds[0]);
        execlp("du", "du", "-s", "--block-size=1", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string output;
    char chunk[256];
    ssize_t count;
    while ((count = read(pipeFds[0], chunk, sizeof chunk)) > 0)
        output.append(chunk, static_cast<size_t>(count));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return std::strtoll(output.c_str(), nullptr, 10);
}

Tree trees[2];

void BM_Walker(benchmark::State& state) {
    Tree& tree = trees[state.range(0)];
    DirectoryWalker::Options options;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto size = DirectoryWalker::size(tree.path, options);
        tree.walkerSeconds = std::min(tree.walkerSeconds, secondsSince(start));
        tree.walkerBytes = size.bytes;
        benchmark::DoNotOptimize(size);
    }
    state.SetLabel(tree.name);
}

void BM_Du(benchmark::State& state) {
    Tree& tree = trees[state.range(0)];
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        tree.duBytes = runDu(tree.path);
        tree.duSeconds = std::min(tree.duSeconds, secondsSince(start));
    }
    state.SetLabel(tree.name);
}

// Walker and du alternate per tree so both see the same warm cache.
BENCHMARK(BM_Walker)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Du)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walker)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Du)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    trees[0].name = "generated tree (200,000 entries)";
    trees[0].path = generateTree();
    trees[1].name = "/usr";
    trees[1].path = "/usr";
    // Warm the page cache for both trees before anything is timed.
    for (const auto& tree : trees)
        runDu(tree.path);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const auto& tree : trees) {
        if (tree.walkerBytes < 0 || tree.duBytes < 0)
            continue;
        std::printf(
            "%s: walker %.1f ms, du %.1f ms, ratio walker/du time %.2f (goal <= 1.00); bytes walker %lld, "
            "du %lld (%s)\n",
            tree.name.c_str(), tree.walkerSeconds * 1e3, tree.duSeconds * 1e3,
            tree.walkerSeconds / tree.duSeconds, static_cast<long long>(tree.walkerBytes),
            static_cast<long long>(tree.duBytes),
            tree.walkerBytes == tree.duBytes ? "identical" : "DIFFERENT");
    }
    std::error_code ignored;
    fs::remove_all(trees[0].path, ignored);
    return 0;
}
