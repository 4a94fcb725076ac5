// A run of 100,000 small files (100 bytes each, which btrfs keeps inside its metadata) whose
// database shares their btrfs disk (300 MB; 1 GB for the Trash, whose records take metadata too),
// under the delete policy and the Trash policy: with room, with the disk filled to its last block
// before the run, and (deleting) filled to its last block by another process while the run goes, or
// full before the run with another process still appending to it all through the run (three times:
// the slowest counts). Removing such files gives the disk no room for data, so the run's records must fit in
// the room the program's files already hold. Then `rm -r` of as many such files on the same full disk, for
// the floor. The program ends with the items each run removed, the ratio of each full run's time to the same
// run with room (1.0 is the same), and the ratio of the delete run on the full disk to `rm -r`. The findings
// are stored as a scan stores them, which leaves the write-ahead log with the room it keeps for a run over
// them, and no more. Needs root and loop devices for the disk; the files, the database and the runs are an
// ordinary user's (nobody).
#include "cleanup/CleanupService.h"
#include "cleanup/RunRecovery.h"
#include "database/AppDatabase.h"
#include "junk/CleanupScanner.h"
#include "models/FindingGroup.h"
#include "platform/ChildProcess.h"
#include "platform/Trash.h"
#include "LoopDisk.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::bench::AsNobody;
using kestrova::bench::nobody;

namespace {

namespace fs = std::filesystem;

// As many either way; the Trash's records of 100,000 items fill a 300 MB disk's metadata even with
// room, and a disk of 1 GB's metadata chunks (a tenth of it each) may hold too little room for
// them, so the Trash runs get a larger disk.
constexpr int deletedItems = 100000;
constexpr int trashedItems = 100000;
constexpr int diskMb = 300;
constexpr int trashDiskMb = 2048;

enum Disk { withRoom = 0, fullBefore = 1, filledDuring = 2, keptFilling = 3 };
// The policy argument: CleanupRun::Policy::delete_ or trash, as numbers.
enum Kept { deleted = 0, trashed = 1 };

// Writes `file` until the disk takes no more, down to its last block: btrfs finds a little more
// room once its transaction commits, so the writes go on until a commit gives none.
void fill(const fs::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    for (int round = 0; round < 4; ++round) {
        for (size_t block : {size_t(1) << 20, size_t(4096)}) {
            std::string bytes(block, 'f');
            while (::write(fd, bytes.data(), bytes.size()) > 0) {
            }
        }
        ::syncfs(fd);
    }
    ::close(fd);
}

// 100-byte files in `folder`, and their findings when there is a session to list them in. With
// `removedBeside`, as many files again beside them that are then removed: the metadata they took
// stays with the disk, in the chunks the kept files share, as on a disk in use.
std::vector<Finding> makeFiles(const fs::path& folder, const ScanSession* session = nullptr,
                               const FindingGroup* group = nullptr, int items = deletedItems,
                               const std::optional<fs::path>& removedBeside = std::nullopt) {
    fs::create_directories(folder);
    if (removedBeside)
        fs::create_directories(*removedBeside);
    const std::string content(100, 'c');
    std::vector<Finding> findings;
    auto make = [&](const fs::path& file) {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        (void)!::write(fd, content.data(), content.size());
        ::close(fd);
    };
    for (int i = 0; i < items; ++i) {
        const fs::path file = folder / std::to_string(i);
        make(file);
        if (removedBeside)
            make(*removedBeside / std::to_string(i));
        if (session)
            findings.emplace_back(session->id, group->id, FindingCategory::systemJunk, file.string(),
                                  file.filename().string(), std::nullopt, 4096, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, true, Finding::SelectionReason::manual, false);
    }
    if (removedBeside) {
        fs::remove_all(*removedBeside);
        ::sync();
    }
    return findings;
}

// `items` such files in `folder` found by a scan of `session` and stored as a scan stores them,
// which leaves the write-ahead log with the room it keeps for a run over them, and no more.
std::vector<Finding> scannedFiles(AppDatabase& db, const ScanSession& session, const fs::path& folder, int items,
                                  const std::optional<fs::path>& removedBeside = std::nullopt) {
    FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
    db.write({}, [&](Connection& connection) { connection.insert(session); });
    auto findings = makeFiles(folder, &session, &group, items, removedBeside);
    db.writeInBatches({}, findings.size(), CleanupScanner::storeBatchRows,
                      [&](Connection& connection, size_t begin, size_t end) {
                          if (begin == 0)
                              connection.insert(group);
                          for (size_t i = begin; i < end; ++i)
                              connection.insert(findings[i]);
                      });
    return findings;
}

struct Scratch {
    fs::path root;
    std::optional<kestrova::bench::LoopDisk> disk;
    explicit Scratch(const std::string& name, int megabytes = diskMb)
        : root(fs::temp_directory_path() /
               ("kestrova-full-btrfs-" + std::to_string(::getpid()) + "-" + name)) {
        fs::create_directories(root);
        disk.emplace(root / "disk.img", root / "disk", megabytes, "btrfs",
                     std::vector<std::string>{"-q", "-f"});
    }
    ~Scratch() {
        disk.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // The user's runtime folder lies elsewhere (in memory, on a desktop).
    bool ready() const {
        fs::create_directories(root / "runtime");
        return disk->mounted() && ::chown((root / "disk").c_str(), nobody, nobody) == 0 &&
               ::chown((root / "runtime").c_str(), nobody, nobody) == 0 &&
               ::chmod((root / "runtime").c_str(), 0700) == 0;
    }
};

void DeleteSmallFiles(benchmark::State& state) {
    const auto kind = static_cast<Disk>(state.range(0));
    const auto policy = state.range(1) == trashed ? CleanupRun::Policy::trash : CleanupRun::Policy::delete_;
    int64_t removed = 0;
    for (auto _ : state) {
        Scratch scratch("run-" + std::to_string(kind) + "-" + std::to_string(state.range(1)),
                        policy == CleanupRun::Policy::trash ? trashDiskMb : diskMb);
        if (!scratch.ready()) {
            state.SkipWithError("the disk could not be made or mounted (needs root and loop devices)");
            break;
        }
        std::optional<AsNobody> user;
        user.emplace();
        if (!user->ok) {
            state.SkipWithError("could not work as nobody");
            break;
        }
        const fs::path disk = scratch.root / "disk";
        ::setenv("XDG_DATA_HOME", (disk / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (scratch.root / "runtime").c_str(), 1);
        auto db = AppDatabase::onDisk();
        ScanSession session(Module::cleanup, std::nullopt, true);
        // The Trash's records take metadata: a disk whose metadata chunks were never larger than its
        // files needed has no room for them once its data is full, and the run stops there.
        const bool trash = policy == CleanupRun::Policy::trash;
        scannedFiles(*db, session, disk / "data/Caches", trash ? trashedItems : deletedItems,
                     trash ? std::optional(disk / "data/Removed") : std::nullopt);
        db.reset();
        db = AppDatabase::onDisk();
        if (kind == fullBefore || kind == keptFilling)
            fill(disk / "filler");
        // Another program still writing to the full disk all through the run, as a download, a log
        // or a virtual machine's image does: 64 KiB every 50 ms, whatever the disk refuses.
        std::optional<std::jthread> writer;
        if (kind == keptFilling)
            writer.emplace([file = disk / "download"](std::stop_token stop) {
                const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
                const std::string block(64 * 1024, 'w');
                while (fd >= 0 && !stop.stop_requested()) {
                    (void)!::write(fd, block.data(), block.size());
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                if (fd >= 0)
                    ::close(fd);
            });
        pid_t filler = -1;
        const auto start = std::chrono::steady_clock::now();
        // Another program fills the disk while the run goes, as a download or a copy does: dd with
        // large blocks, then with small ones to its last block.
        if (kind == filledDuring && (filler = ::fork()) == 0) {
            const std::string out = "of=" + (disk / "filler").string();
            ChildProcess::run("/usr/bin/dd", {"if=/dev/zero", out, "bs=1M"});
            ChildProcess::run("/usr/bin/dd",
                              {"if=/dev/zero", out, "bs=4096", "oflag=append", "conv=notrunc"});
            ::_exit(0);
        }
        try {
            // The Trash is nobody's: this process is nobody by its effective id alone.
            auto run =
                CleanupService(db, nullptr, Trash(Trash::homeTrashLocation(), nobody, &Trash::mountTop))
                    .clean({}, session, std::vector{FindingCategory::systemJunk}, policy, {});
            removed += run.itemsRemoved;
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        writer.reset();
        if (filler > 0)
            ::waitpid(filler, nullptr, 0);
        db.reset();
    }
    state.counters["removed"] =
        benchmark::Counter(static_cast<double>(removed), benchmark::Counter::kAvgIterations);
}

// `rm -r` of as many files on the disk filled to its last block.
void RemoveWithRm(benchmark::State& state) {
    for (auto _ : state) {
        Scratch scratch("rm");
        if (!scratch.ready()) {
            state.SkipWithError("the disk could not be made or mounted (needs root and loop devices)");
            break;
        }
        AsNobody user;
        const fs::path disk = scratch.root / "disk";
        makeFiles(disk / "Caches");
        fill(disk / "filler");
        const auto start = std::chrono::steady_clock::now();
        pid_t rm = ::fork();
        if (rm == 0) {
            // As nobody through and through, as the user would run it.
            if (::seteuid(0) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(1);
            ::execl("/usr/bin/rm", "rm", "-r", "--", (disk / "Caches").c_str(), nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(rm, &status, 0);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || fs::exists(disk / "Caches"))
            state.SkipWithError("rm -r did not remove the files");
    }
}

// A disk whose metadata is full: 20,000 such files and the database on a btrfs disk of 300 MB whose
// metadata chunks small files (2,000 bytes, kept inline as mail folders and thumbnails are) then
// filled until it refuses a new one, while df still shows room. A delete run of the 20,000 there,
// and `find -delete` of as many on a twin disk filled the same way, the user's own way to remove
// them: the program ends with the ratio of the two.
constexpr int metadataFullItems = 20000;

void fillMetadata(const fs::path& folder) {
    const std::string contents(2000, 'm');
    fs::create_directories(folder);
    for (int i = 0;; ++i) {
        const fs::path sub = folder / std::to_string(i / 5000);
        if (i % 5000 == 0 && ::mkdir(sub.c_str(), 0700) != 0)
            return;
        const int fd = ::open((sub / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const bool wrote = ::write(fd, contents.data(), contents.size()) == 2000;
        ::close(fd);
        if (!wrote)
            return;
    }
}

void DeleteOnFullMetadata(benchmark::State& state) {
    int64_t removed = 0;
    for (auto _ : state) {
        Scratch scratch("metadata-full");
        if (!scratch.ready()) {
            state.SkipWithError("the disk could not be made or mounted (needs root and loop devices)");
            break;
        }
        AsNobody user;
        if (!user.ok) {
            state.SkipWithError("could not work as nobody");
            break;
        }
        const fs::path disk = scratch.root / "disk";
        ::setenv("XDG_DATA_HOME", (disk / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (scratch.root / "runtime").c_str(), 1);
        auto db = AppDatabase::onDisk();
        ScanSession session(Module::cleanup, std::nullopt, true);
        scannedFiles(*db, session, disk / "data/Caches", metadataFullItems);
        db.reset();
        fillMetadata(disk / "mail");
        db = AppDatabase::onDisk();
        const auto start = std::chrono::steady_clock::now();
        try {
            auto run =
                CleanupService(db, nullptr, Trash(Trash::homeTrashLocation(), nobody, &Trash::mountTop))
                    .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                           {});
            removed += run.itemsRemoved;
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        db.reset();
    }
    state.counters["removed"] =
        benchmark::Counter(static_cast<double>(removed), benchmark::Counter::kAvgIterations);
}

void FindDeleteOnFullMetadata(benchmark::State& state) {
    for (auto _ : state) {
        Scratch scratch("metadata-full-find");
        if (!scratch.ready()) {
            state.SkipWithError("the disk could not be made or mounted (needs root and loop devices)");
            break;
        }
        AsNobody user;
        const fs::path disk = scratch.root / "disk";
        makeFiles(disk / "Caches", nullptr, nullptr, metadataFullItems);
        fillMetadata(disk / "mail");
        const auto start = std::chrono::steady_clock::now();
        pid_t find = ::fork();
        if (find == 0) {
            if (::seteuid(0) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(1);
            ::execl("/usr/bin/find", "find", (disk / "Caches").c_str(), "-delete", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(find, &status, 0);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || fs::exists(disk / "Caches"))
            state.SkipWithError("find -delete did not remove the files");
    }
}

// The waits a user meets on such a disk, another program writing to it all through: a delete run of
// the 100,000 files and the seconds from its last removal to its end; then the program's end while
// the rows the run left in its journal are being stored alongside (the stop asked a second in, as
// a quit asks it: the seconds until the storing returns); then a start (the database opened and the
// run set right within the start's three seconds). Each wait is shown beside its ratio to three
// seconds, the most the program means any of them to take.
// The waits of a run of `items` (state.range(0)) on a disk of range(1) MB kept full: 100,000 items
// end as done; 300,000 stop where the journal takes no more (the stopped path).
void WaitsOnADiskKeptFull(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Scratch scratch("waits", static_cast<int>(state.range(1)));
        if (!scratch.ready()) {
            state.SkipWithError("the disk could not be made or mounted (needs root and loop devices)");
            break;
        }
        AsNobody user;
        if (!user.ok) {
            state.SkipWithError("could not work as nobody");
            break;
        }
        const fs::path disk = scratch.root / "disk";
        ::setenv("XDG_DATA_HOME", (disk / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (scratch.root / "runtime").c_str(), 1);
        auto db = AppDatabase::onDisk();
        ScanSession session(Module::cleanup, std::nullopt, true);
        scannedFiles(*db, session, disk / "data/Caches", items);
        db.reset();
        db = AppDatabase::onDisk();
        fill(disk / "filler");
        std::jthread writer([file = disk / "download"](std::stop_token stop) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            const std::string block(64 * 1024, 'w');
            while (fd >= 0 && !stop.stop_requested()) {
                (void)!::write(fd, block.data(), block.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (fd >= 0)
                ::close(fd);
        });
        std::chrono::steady_clock::time_point lastRemoval;
        auto secondsSince = [](std::chrono::steady_clock::time_point start) {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        // The last removal is the last item reported: where the run ended or the journal stopped it.
        auto lastOf = [&](const CleanProgressEvent& event) {
            if (event.total > 0)
                lastRemoval = std::chrono::steady_clock::now();
        };
        try {
            auto run = CleanupService(db, nullptr, Trash(Trash::homeTrashLocation(), nobody, &Trash::mountTop))
                           .clean({}, session, std::vector{FindingCategory::systemJunk},
                                  CleanupRun::Policy::delete_, lastOf);
            state.counters["end"] = secondsSince(lastRemoval);
            state.counters["removed"] = static_cast<double>(run.itemsRemoved);
        } catch (const RunFailed&) {
            // The stopped path: what it removed is stored alongside or at the next start.
            state.counters["end"] = secondsSince(lastRemoval);
            state.counters["stopped"] = 1;
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
        // Storing alongside, as the program does every five seconds, and a quit a second in.
        std::stop_source quit;
        std::jthread asker([&quit](std::stop_token) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            quit.request_stop();
        });
        const auto storing = std::chrono::steady_clock::now();
        try {
            RunRecovery::afterCrash(*db, scratch.root / "logs", quit.get_token(),
                                    std::chrono::steady_clock::now() + std::chrono::seconds(5));
        } catch (const std::exception&) {
        }
        asker.join();
        state.counters["quit"] = std::max(0.0, secondsSince(storing) - 1.0);
        // The program ends without closing the database (a write the disk holds would keep it):
        // the next start finds it as a kill leaves it. Closed here, for the start below.
        db.reset();
        const auto start = std::chrono::steady_clock::now();
        try {
            db = AppDatabase::onDisk();
            state.counters["open"] = secondsSince(start);
            const auto result = RunRecovery::afterCrash(*db, scratch.root / "logs", {},
                                                        start + std::chrono::seconds(3), RunRecovery::Keep::time);
            state.counters["left for later"] = result.unfinished ? 1 : 0;
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
        }
        state.counters["start"] = secondsSince(start);
        state.SetIterationTime(secondsSince(start));
        writer.request_stop();
        db.reset();
    }
}

// Shows every run as the console does and keeps each one's time and items for the ratios.
class Ratios : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type == Run::RT_Aggregate)
                continue;
            const std::string name = run.benchmark_name();
            const double time = run.GetAdjustedRealTime();
            if (name.starts_with("WaitsOnADiskKeptFull")) {
                const std::string prefix = run.counters.count("stopped") ? "stopped " : "";
                for (const char* wait : {"end", "quit", "start"})
                    if (auto found = run.counters.find(wait); found != run.counters.end())
                        waits[prefix + wait] = found->second.value;
                continue;
            }
            if (name.starts_with("RemoveWithRm")) {
                rm = time;
                continue;
            }
            if (name.starts_with("DeleteOnFullMetadata") || name.starts_with("FindDeleteOnFullMetadata")) {
                auto done = run.counters.find("removed");
                metadataFull[name.substr(0, name.find('/'))] = {
                    time, done == run.counters.end() ? 0 : done->second.value};
                continue;
            }
            // DeleteSmallFiles/disk:N/policy:M
            const auto disk = name.find("disk:");
            const auto policy = name.find("policy:");
            const std::pair kind(std::stoi(name.substr(disk + 5)), std::stoi(name.substr(policy + 7)));
            // A case run several times counts by its slowest run.
            seconds[kind] = std::max(seconds[kind], time);
            ++times[kind];
            auto done = run.counters.find("removed");
            removed[kind] = std::min(removed.count(kind) ? removed[kind] : 1e18,
                                     done == run.counters.end() ? 0 : done->second.value);
        }
    }
    std::map<std::pair<int, int>, double> seconds;
    std::map<std::pair<int, int>, int> times;
    std::map<std::pair<int, int>, double> removed;
    std::optional<double> rm;
    // By benchmark: its time and the items it removed.
    std::map<std::string, std::pair<double, double>> metadataFull;
    std::map<std::string, double> waits;
};

} // namespace

BENCHMARK(DeleteSmallFiles)
    ->ArgNames({"disk", "policy"})
    ->Args({withRoom, deleted})
    ->Args({fullBefore, deleted})
    ->Args({filledDuring, deleted})
    ->Args({withRoom, trashed})
    ->Args({fullBefore, trashed})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);
// The disk another program keeps full gives each run a different share of its room: run several
// times, the slowest counts.
BENCHMARK(DeleteSmallFiles)
    ->ArgNames({"disk", "policy"})
    ->Args({keptFilling, deleted})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(RemoveWithRm)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(DeleteOnFullMetadata)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(FindDeleteOnFullMetadata)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(WaitsOnADiskKeptFull)
    ->Args({deletedItems, diskMb})
    ->Args({300000, 1024})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Ratios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const char* names[] = {"with room", "full before the run", "filled during the run",
                           "full, another program writing to it all through the run"};
    const char* policies[] = {"delete", "Trash"};
    for (const auto& [kind, done] : reporter.removed)
        std::printf("%s, %s: %.0f of %d items removed\n", policies[kind.second], names[kind.first], done,
                    kind.second == trashed ? trashedItems : deletedItems);
    for (int policy : {deleted, trashed})
        for (int kind : {fullBefore, filledDuring, keptFilling})
            if (reporter.seconds.count({withRoom, policy}) && reporter.seconds.count({kind, policy}))
                std::printf("%s, time %s / with room: %.2f%s (the same is 1.0)\n", policies[policy],
                            names[kind],
                            reporter.seconds[{kind, policy}] / reporter.seconds[{withRoom, policy}],
                            reporter.times[{kind, policy}] > 1
                                ? (", the worst of " + std::to_string(reporter.times[{kind, policy}])).c_str()
                                : "");
    if (reporter.seconds.count({fullBefore, deleted}) && reporter.rm)
        std::printf("delete, time full before the run / rm -r on the full disk: %.2f\n",
                    reporter.seconds[{fullBefore, deleted}] / *reporter.rm);
    const auto& full = reporter.metadataFull;
    if (full.count("DeleteOnFullMetadata") && full.count("FindDeleteOnFullMetadata"))
        std::printf("delete, metadata full: %.0f of %d items removed, time / find -delete on a twin disk: "
                    "%.2f\n",
                    full.at("DeleteOnFullMetadata").second, metadataFullItems,
                    full.at("DeleteOnFullMetadata").first / full.at("FindDeleteOnFullMetadata").first);
    const std::pair<const char*, const char*> waits[] = {
        {"end", "a run's end after its last removal"},
        {"quit", "a quit while its rows are stored alongside"},
        {"start", "the next start"}};
    for (const char* path : {"", "stopped "})
        for (const auto& [key, what] : waits)
            if (const std::string named = path + std::string(key); reporter.waits.count(named))
                std::printf("disk kept full, %s%s: %.1f s, / 3 s: %.2f\n", *path ? "a run the journal stopped, " : "",
                            what, reporter.waits[named], reporter.waits[named] / 3.0);
    return 0;
}
