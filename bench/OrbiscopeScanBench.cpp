// A full disk-map scan side by side with `du -s --block-size=1` and `gdu` on the same folders, in
// turn within each round, warm cache. Judged by shown/du (goal <= 1.0): the time until the map can
// be shown from the database (the scan with its node writes, the session marked done, the top of
// the map read) over du's, with equal byte totals. Every figure is the median of the rounds.
//
//   OrbiscopeScanBench [--generate FOLDER] [--generate-home FOLDER] [--rounds N] [--memory]
//                      [--threads N] FOLDER...
//
// --generate builds (once; a marker file keeps it) a tree of about 1,000,000 entries in FOLDER,
// --generate-home a home-like tree of 200,000 entries; both are then measured. --memory writes into
// an in-memory database instead of a file; --threads sets the scan's listing threads (0: the walk
// reads every folder itself). bench/orbiscope-vs-du.sh runs it on both trees and /usr.
#include "database/AppDatabase.h"
#include "models/ScanSession.h"
#include "diskmap/OrbiscopeScanner.h"
#include "platform/Clock.h"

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

// A home folder of 200,000 entries as people have them: documents, photos and music in dated
// folders, a browser cache and thumbnails past the 4,000-children limit, configuration, source
// checkouts with their version-control objects, dependency folders nested past the depth limit,
// dot files, links. Mostly small files, as a home holds them by count.
void generateHome(const fs::path& root) {
    constexpr size_t target = 200'000;
    auto marker = root / ".generated";
    if (fs::exists(marker))
        return;
    std::fprintf(stderr, "generating %s ...\n", root.c_str());
    fs::remove_all(root);
    fs::create_directories(root);
    size_t made = 1, counter = 0;
    auto sizeFor = [&](size_t most) { return (++counter * 2654435761u) % most; };
    auto folder = [&](const fs::path& path) {
        for (auto missing = path; !fs::exists(missing); missing = missing.parent_path())
            ++made;
        fs::create_directories(path);
    };
    auto file = [&](const fs::path& path, size_t most) {
        writeFile(path, sizeFor(most));
        ++made;
    };
    for (int f = 0; f < 30; ++f) {
        auto docs = root / "Documents" / ("Project " + std::to_string(f));
        folder(docs);
        for (int d = 0; d < 40; ++d)
            file(docs / ("report-" + std::to_string(d) + (d % 3 ? ".odt" : ".pdf")), 8192);
    }
    for (int year = 2019; year < 2025; ++year)
        for (int month = 1; month <= 12; ++month) {
            auto photos = root / "Pictures" / std::to_string(year) / std::to_string(month);
            folder(photos);
            for (int p = 0; p < 60; ++p)
                file(photos / ("IMG_" + std::to_string(year * 10000 + month * 100 + p) + ".jpg"), 8192);
        }
    for (int artist = 0; artist < 40; ++artist)
        for (int album = 0; album < 4; ++album) {
            auto tracks =
                root / "Music" / ("Artist " + std::to_string(artist)) / ("Album " + std::to_string(album));
            folder(tracks);
            for (int t = 0; t < 12; ++t)
                file(tracks / (std::to_string(t + 1) + " Track.flac"), 8192);
        }
    folder(root / "Downloads");
    for (int d = 0; d < 300; ++d)
        file(root / "Downloads" / ("download-" + std::to_string(d) + ".bin"), 8192);
    auto entries = root / ".cache/browser/profile/cache2/entries";
    folder(entries);
    for (int e = 0; e < 6000; ++e)
        file(entries / ("E" + std::to_string(e * 7919 % 100000)), 4096);
    auto thumbnails = root / ".cache/thumbnails/normal";
    folder(thumbnails);
    for (int t = 0; t < 4500; ++t)
        file(thumbnails / ("thumb" + std::to_string(t) + ".png"), 4096);
    for (int c = 0; c < 150; ++c) {
        auto config = root / ".config" / ("app" + std::to_string(c));
        folder(config);
        for (int k = 0; k < 6; ++k)
            file(config / ("settings" + std::to_string(k) + ".conf"), 2048);
    }
    for (int d = 0; d < 20; ++d)
        file(root / (".dotfile" + std::to_string(d)), 1024);
    fs::create_symlink("Documents", root / "docs-link");
    fs::create_hard_link(root / "Downloads/download-1.bin", root / "Documents/download-1.bin");
    // Source checkouts fill the rest, each with version-control objects, sources and a nested
    // dependency folder.
    for (int project = 0; made < target; ++project) {
        auto checkout = root / "code" / ("project-" + std::to_string(project));
        for (int object = 0; object < 256 && made < target; ++object) {
            char name[3];
            std::snprintf(name, sizeof name, "%02x", object);
            auto objects = checkout / ".git/objects" / name;
            folder(objects);
            for (int o = 0; o < 4 && made < target; ++o)
                file(objects / ("obj" + std::to_string(o)), 4096);
        }
        for (int module = 0; module < 20 && made < target; ++module) {
            auto sources = checkout / "src" / ("module" + std::to_string(module));
            folder(sources);
            for (int f = 0; f < 25 && made < target; ++f)
                file(sources / ("file" + std::to_string(f) + ".cpp"), 12288);
        }
        for (int package = 0; package < 120 && made < target; ++package) {
            fs::path nested = checkout / "node_modules" / ("pkg" + std::to_string(package));
            for (int level = 0; level < 1 + package % 12 && made < target; ++level) {
                folder(nested / "lib");
                for (int f = 0; f < 8 && made < target; ++f)
                    file(nested / "lib" / ("index" + std::to_string(f) + ".js"), 4096);
                nested /= "node_modules/dep" + std::to_string(level);
            }
        }
    }
    std::ofstream(marker) << "generated\n";
}

struct ScanResult {
    double shown = 0; // until the map can be shown: scan, session marked done, top of the map read
    double total = 0; // the scan alone
    double walk = 0;
    double waitingForFolders = 0;
    double waitingForWrites = 0;
    double storing = 0;
    double indexing = 0; // the level index, built after the map is shown
    double markingDone = 0;
    double loadingTop = 0;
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

    ScanResult result;
    auto started = std::chrono::steady_clock::now();
    OrbiscopeScanner scanner(db, listingThreads);
    result.bytes = scanner.scan({}, session, target, nullptr);
    auto scanned = std::chrono::steady_clock::now();
    // What the program does before it shows the map.
    session.status = ScanSession::Status::done;
    session.finishedAt = Clock::now();
    session.updatedAt = *session.finishedAt;
    db->write({}, [&](Connection& c) { c.update(session); });
    auto marked = std::chrono::steady_clock::now();
    auto top = OrbiscopeScanner::children(*db, session.id, std::nullopt);
    if (!top.empty())
        OrbiscopeScanner::children(*db, session.id, top.front().id);
    auto shown = std::chrono::steady_clock::now();
    // What the program does once the map is shown.
    OrbiscopeScanner::completeLevelIndex(*db);
    result.indexing = Seconds(std::chrono::steady_clock::now() - shown).count();

    const auto& timings = scanner.lastTimings();
    result.shown = Seconds(shown - started).count();
    result.total = Seconds(scanned - started).count();
    result.markingDone = Seconds(marked - scanned).count();
    result.loadingTop = Seconds(shown - marked).count();
    result.storing = Seconds(timings.storing).count();
    result.waitingForWrites = Seconds(timings.waitingForWrites).count();
    result.waitingForFolders = Seconds(timings.waitingForFolders).count();
    result.walk = Seconds(timings.total).count() - result.waitingForWrites - result.waitingForFolders;
    result.rows = db->read([&](Connection& c) {
        return *c.scalar<int64_t>("SELECT COUNT(*) FROM space_node WHERE session_id = ?", session.id);
    });
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <class F> double medianOf(const std::vector<ScanResult>& results, F field) {
    std::vector<double> values;
    for (const auto& result : results)
        values.push_back(field(result));
    return median(values);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> targets;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--generate" && i + 1 < argc) {
            fs::path tree = argv[++i];
            generateTree(tree);
            targets.push_back(tree);
        } else if (arg == "--generate-home" && i + 1 < argc) {
            fs::path tree = argv[++i];
            generateHome(tree);
            targets.insert(targets.begin(), tree);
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
        std::fprintf(stderr,
                     "usage: %s [--generate FOLDER] [--generate-home FOLDER] [--rounds N] FOLDER...\n",
                     argv[0]);
        return 2;
    }
    bool gdu = haveProgram("gdu");
    fs::path scratch = fs::temp_directory_path() / ("orbiscope-bench-" + std::to_string(getpid()));
    bool allEqual = true;
    bool allWithin = true;

    for (const auto& target : targets) {
        std::vector<std::string> duCommand{"du", "-s", "--block-size=1", target.string()};
        std::vector<std::string> gduCommand{"gdu", "-npc", "-s", "--no-prefix", target.string()};
        // Warm the cache and the page tables of every program once.
        run(duCommand);
        if (gdu)
            run(gduCommand);
        scanOnce(target, scratch);

        std::vector<double> duTimes, gduTimes;
        std::vector<ScanResult> scans;
        std::optional<long long> duBytes, gduBytes;
        bool equal = true;
        // In turn within each round, so a burst of load elsewhere falls on all of them alike.
        for (int round = 0; round < rounds; ++round) {
            auto du = run(duCommand);
            duTimes.push_back(du.seconds);
            duBytes = firstNumber(du.output);
            if (gdu) {
                auto g = run(gduCommand);
                gduTimes.push_back(g.seconds);
                gduBytes = firstNumber(g.output);
            }
            scans.push_back(scanOnce(target, scratch));
            equal = equal && duBytes && *duBytes == scans.back().bytes;
        }
        allEqual = allEqual && equal;
        double duTime = median(duTimes);
        double shown = medianOf(scans, [](const ScanResult& r) { return r.shown; });
        double walk = medianOf(scans, [](const ScanResult& r) { return r.walk; });
        allWithin = allWithin && shown <= duTime;
        std::printf("== %s (%lld rows, median of %d rounds)\n", target.c_str(),
                    static_cast<long long>(scans.back().rows), rounds);
        std::printf("du -s --block-size=1   %8.3f s   %lld bytes\n", duTime, duBytes.value_or(-1));
        if (gdu)
            std::printf("gdu -npc               %8.3f s   %lld bytes\n", median(gduTimes),
                        gduBytes.value_or(-1));
        std::printf("disk-map, map shown    %8.3f s   %lld bytes\n", shown,
                    static_cast<long long>(scans.back().bytes));
        std::printf("  scan %.3f s: walk %.3f s, waited %.3f s for folders and %.3f s for the writer "
                    "(busy %.3f s beside the walk)\n",
                    medianOf(scans, [](const ScanResult& r) { return r.total; }), walk,
                    medianOf(scans, [](const ScanResult& r) { return r.waitingForFolders; }),
                    medianOf(scans, [](const ScanResult& r) { return r.waitingForWrites; }),
                    medianOf(scans, [](const ScanResult& r) { return r.storing; }));
        std::printf("  session marked done %.3f s, top of the map read %.3f s; afterwards the level index "
                    "built in %.3f s\n",
                    medianOf(scans, [](const ScanResult& r) { return r.markingDone; }),
                    medianOf(scans, [](const ScanResult& r) { return r.loadingTop; }),
                    medianOf(scans, [](const ScanResult& r) { return r.indexing; }));
        std::printf("ratio shown/du         %8.2f   (goal <= 1.0)\n", shown / duTime);
        std::printf("ratio walk/du          %8.2f   (stretch <= 0.5)\n", walk / duTime);
        if (gdu)
            std::printf("ratio shown/gdu        %8.2f\n", shown / median(gduTimes));
        std::printf("byte totals            %s\n\n", equal ? "equal to du in every round" : "DIFFER from du");
    }
    fs::remove_all(scratch);
    return allEqual && allWithin ? 0 : 1;
}
