// A full disk-map scan (walk, node writes into an on-disk database, roll-up) side by side with
// `du -s --block-size=1` and `gdu` on the same folders in the same run, warm cache. Judged by
// scan/du (goal <= 1.5) and walk/du (goal < 1.0), with equal byte totals.
//
//   OrbiscopeScanBench [--generate FOLDER] [--rounds N] [--memory] [--threads N] FOLDER...
//
// --memory writes into an in-memory database instead of a file; --threads sets the scan's listing
// threads (0: the walk lists every folder itself). --generate builds (once; a marker file keeps
// it) a tree of about 1,000,000 entries in FOLDER. bench/orbiscope-vs-du.sh runs it on /usr and on a
// generated tree.
#include "database/AppDatabase.h"
#include "models/ScanSession.h"
#include "diskmap/OrbiscopeScanner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kestrova;
namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

namespace {

struct Command {
    std::string output;
    double seconds = 0;
    bool ok = false;
};

// Runs a program without a shell and captures what it prints.
Command run(const std::vector<std::string>& argv) {
    Command result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return result;
    auto started = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t count;
    while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(count));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.seconds = Seconds(std::chrono::steady_clock::now() - started).count();
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

std::optional<long long> firstNumber(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool haveProgram(const char* name) {
    return run({"sh", "-c", std::string("command -v ") + name}).ok;
}

void writeFile(const fs::path& path, size_t bytes) {
    static const std::string block(8192, 'x');
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (bytes > 0 && write(fd, block.data(), std::min(bytes, block.size())) < 0)
        perror("write");
    close(fd);
}

// About 1,000,000 entries: four levels of ten folders, a hundred files in each of the 10,000
// deepest folders, a few files on every level above, one folder past the 4,000-children limit,
// one chain past the depth limit and a few hard links.
void generateTree(const fs::path& root) {
    auto marker = root / ".generated";
    if (fs::exists(marker))
        return;
    std::fprintf(stderr, "generating %s ...\n", root.c_str());
    fs::remove_all(root);
    fs::create_directories(root);
    size_t counter = 0;
    auto sizeFor = [&] { return (++counter * 2654435761u) % 4096; };
    std::vector<fs::path> level{root};
    for (int depth = 0; depth < 4; ++depth) {
        std::vector<fs::path> next;
        for (const auto& folder : level) {
            for (int file = 0; file < 3; ++file)
                writeFile(folder / ("note-" + std::to_string(file) + ".txt"), sizeFor());
            for (int sub = 0; sub < 10; ++sub) {
                auto child = folder / ("Folder " + std::to_string(sub));
                fs::create_directory(child);
                next.push_back(child);
            }
        }
        level = std::move(next);
    }
    for (const auto& folder : level)
        for (int file = 0; file < 100; ++file)
            writeFile(folder / ("file-" + std::to_string(file) + ".dat"), sizeFor());
    auto wide = root / "wide";
    fs::create_directory(wide);
    for (int file = 0; file < 4500; ++file)
        writeFile(wide / ("w" + std::to_string(file)), sizeFor());
    auto deep = root / "deep";
    for (int depth = 0; depth < 16; ++depth)
        deep /= "d" + std::to_string(depth);
    fs::create_directories(deep);
    writeFile(deep / "bottom.dat", 5000);
    for (int link = 0; link < 5; ++link)
        fs::create_hard_link(root / "Folder 1" / "Folder 2" / "Folder 3" / "Folder 4" / "file-7.dat",
                             root / ("hardlink-" + std::to_string(link)));
    std::ofstream(marker) << "generated\n";
}

struct ScanResult {
    double total = 0;
    double walk = 0;
    double storing = 0;
    double waiting = 0;
    double rollingUp = 0;
    int64_t bytes = 0;
    int64_t rows = 0;
};

bool inMemory = false;
unsigned listingThreads = OrbiscopeScanner::defaultListingThreads();

ScanResult scanOnce(const fs::path& target, const fs::path& scratch) {
    // A fresh database file for every round, as a new user would have.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    setenv("XDG_DATA_HOME", scratch.c_str(), 1);
    auto db = inMemory ? AppDatabase::inMemory() : AppDatabase::onDisk();
    ScanSession session(Module::orbiscope, target.string(), true);
    db->write({}, [&](Connection& c) { c.insert(session); });

    OrbiscopeScanner scanner(db, listingThreads);
    ScanResult result;
    result.bytes = scanner.scan({}, session, target, nullptr);
    const auto& timings = scanner.lastTimings();
    result.total = Seconds(timings.total).count();
    result.storing = Seconds(timings.storing).count();
    result.rollingUp = Seconds(timings.rollingUp).count();
    result.waiting = Seconds(timings.waitingForWrites).count();
    result.walk = result.total - result.waiting - result.rollingUp;
    result.rows = db->read([&](Connection& c) {
        return *c.scalar<int64_t>("SELECT COUNT(*) FROM space_node WHERE session_id = ?", session.id);
    });
    return result;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> targets;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--generate" && i + 1 < argc) {
            fs::path tree = argv[++i];
            generateTree(tree);
            targets.push_back(tree);
        } else if (arg == "--memory") {
            inMemory = true;
        } else if (arg == "--threads" && i + 1 < argc) {
            listingThreads = static_cast<unsigned>(std::max(0, std::atoi(argv[++i])));
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            targets.push_back(arg);
        }
    }
    if (targets.empty()) {
        std::fprintf(stderr, "usage: %s [--generate FOLDER] [--rounds N] FOLDER...\n", argv[0]);
        return 2;
    }
    bool gdu = haveProgram("gdu");
    fs::path scratch = fs::temp_directory_path() / ("orbiscope-bench-" + std::to_string(getpid()));
    bool allEqual = true;

    for (const auto& target : targets) {
        std::vector<std::string> duCommand{"du", "-s", "--block-size=1", target.string()};
        std::vector<std::string> gduCommand{"gdu", "-npc", "-s", "--no-prefix", target.string()};
        // Warm the cache and the page tables of every program once.
        run(duCommand);
        if (gdu)
            run(gduCommand);
        scanOnce(target, scratch);

        double duBest = 1e9, gduBest = 1e9;
        ScanResult best;
        best.total = 1e9;
        std::optional<long long> duBytes, gduBytes;
        for (int round = 0; round < rounds; ++round) {
            auto du = run(duCommand);
            duBest = std::min(duBest, du.seconds);
            duBytes = firstNumber(du.output);
            if (gdu) {
                auto g = run(gduCommand);
                gduBest = std::min(gduBest, g.seconds);
                gduBytes = firstNumber(g.output);
            }
            auto scan = scanOnce(target, scratch);
            if (scan.total < best.total)
                best = scan;
        }
        bool equal = duBytes && *duBytes == best.bytes;
        allEqual = allEqual && equal;
        std::printf("== %s (%lld rows, best of %d)\n", target.c_str(), static_cast<long long>(best.rows),
                    rounds);
        std::printf("du -s --block-size=1   %8.3f s   %lld bytes\n", duBest, duBytes.value_or(-1));
        if (gdu)
            std::printf("gdu -npc               %8.3f s   %lld bytes\n", gduBest, gduBytes.value_or(-1));
        std::printf("disk-map scan          %8.3f s   %lld bytes\n", best.total,
                    static_cast<long long>(best.bytes));
        std::printf(
            "  walk %.3f s; writes %.3f s beside it, the walk waited %.3f s for them; roll-up %.3f s\n",
            best.walk, best.storing, best.waiting, best.rollingUp);
        std::printf("ratio scan/du          %8.2f   (goal <= 1.5)\n", best.total / duBest);
        std::printf("ratio walk/du          %8.2f   (goal < 1.0)\n", best.walk / duBest);
        if (gdu)
            std::printf("ratio scan/gdu         %8.2f\n", best.total / gduBest);
        std::printf("byte totals            %s\n\n", equal ? "equal to du" : "DIFFER from du");
    }
    fs::remove_all(scratch);
    return allEqual ? 0 : 1;
}
