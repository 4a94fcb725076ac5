// The Cleanup scan over a realistic Linux home beside `du -s` of the same folders, warm cache.
// Judged by scan/du (goal <= 1.5) with every planted cache found and no protected item offered
// for removal. Prints, per root and source group, what the scan found, ticked and locked.
//
//   CleanupScanBench [--rounds N] [FOLDER]
//
// FOLDER (default $TMPDIR/kestrova-cleanup-bench) receives a home with browser caches of many small
// files, thumbnails, pip and npm caches, a JetBrains-style cache, the X server's logs and the
// protected things that sit beside them, and system cache and log folders standing in for
// /var/cache and /var/log. The home becomes this process's HOME, so its own-home rules apply.
#include "database/AppDatabase.h"
#include "files/SafetyRules.h"
#include "junk/CleanupScanner.h"
#include "junk/JunkSource.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/ScanSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kestrova;
namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;
using Root = SafetyRules::JunkRoot;

namespace {

// Runs a program without a shell, its output discarded; the seconds it took, or -1 on failure.
double timed(const std::vector<std::string>& argv) {
    auto started = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return Seconds(std::chrono::steady_clock::now() - started).count();
}

void writeFile(const fs::path& path, size_t bytes) {
    static const std::string block(65536, 'x');
    fs::create_directories(path.parent_path());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        perror(path.c_str());
        std::exit(2);
    }
    for (size_t left = bytes; left > 0;) {
        size_t piece = std::min(left, block.size());
        if (write(fd, block.data(), piece) < 0) {
            perror("write");
            std::exit(2);
        }
        left -= piece;
    }
    close(fd);
}

// `count` files of 1 to 16 KiB spread over `fanOut` folders below `folder`.
void smallFiles(const fs::path& folder, int count, int fanOut) {
    for (int i = 0; i < count; ++i)
        writeFile(folder / ("d" + std::to_string(i % fanOut)) / ("f" + std::to_string(i)),
                  1024 + (static_cast<size_t>(i) * 2654435761u) % 15360);
}

struct Planted {
    std::vector<fs::path> caches;     // must be found
    std::vector<fs::path> protected_; // must not be offered for removal (absent, or locked and unticked)
};

Planted plant(const fs::path& home, const fs::path& system) {
    Planted planted;
    auto cache = [&](const fs::path& path) { planted.caches.push_back(path); };
    auto keep = [&](const fs::path& path) { planted.protected_.push_back(path); };
    const fs::path c = home / ".cache";
    smallFiles(c / "google-chrome/Default/Cache/Cache_Data", 20000, 64);
    cache(c / "google-chrome");
    smallFiles(c / "mozilla/firefox/abcd.default-release/cache2/entries", 10000, 1);
    cache(c / "mozilla");
    smallFiles(c / "thumbnails/normal", 4000, 1);
    smallFiles(c / "thumbnails/large", 1000, 1);
    cache(c / "thumbnails");
    smallFiles(c / "pip/http-v2", 2000, 16);
    cache(c / "pip");
    smallFiles(c / "JetBrains/IntelliJIdea2024.1/caches", 3000, 32);
    smallFiles(c / "JetBrains/IntelliJIdea2024.1/index", 2000, 32);
    cache(c / "JetBrains");
    smallFiles(home / ".npm/_cacache/content-v2/sha512", 3000, 256);
    smallFiles(home / ".npm/_cacache/index-v5", 3000, 256);
    cache(home / ".npm/_cacache");
    writeFile(home / ".local/share/xorg/Xorg.0.log.old", 200000);
    cache(home / ".local/share/xorg/Xorg.0.log.old");
    writeFile(system / "cache/apt/archives/big_1.0_amd64.deb", 8 << 20);
    smallFiles(system / "cache/apt/archives/small", 200, 1);
    cache(system / "cache/apt");
    smallFiles(system / "cache/man", 500, 8);
    cache(system / "cache/man");
    for (const char* rotated : {"syslog.2.gz", "syslog.3.gz", "kern.log.1", "dpkg.log-20240131"}) {
        writeFile(system / "log" / rotated, 300000);
        cache(system / "log" / rotated);
    }
    writeFile(system / "log/apt/history.log.1.gz", 20000);
    cache(system / "log/apt/history.log.1.gz");

    // Beside them, what must stay: caches holding state, the program's own, live and open logs,
    // and the credentials in the developer tools' folders.
    smallFiles(c / "rclone/vfs/remote", 50, 1);
    keep(c / "rclone");
    writeFile(c / "keepassxc/keepassxc.ini", 2000);
    keep(c / "keepassxc");
    writeFile(c / "Kestrova/Wox Quorvanel/qmlcache/main.qmlc", 40000);
    keep(c / "Kestrova");
    writeFile(home / ".local/share/xorg/Xorg.0.log", 100000);
    keep(home / ".local/share/xorg/Xorg.0.log");
    writeFile(home / ".npm/.npmrc", 100);
    keep(home / ".npm/.npmrc");
    writeFile(home / ".gradle/gradle.properties", 100);
    keep(home / ".gradle/gradle.properties");
    for (const char* live : {"syslog", "syslog.1", "auth.log", "apt/history.log", "wtmp"}) {
        writeFile(system / "log" / live, 100000);
        keep(system / "log" / live);
    }
    return planted;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    fs::path folder =
        fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "kestrova-cleanup-bench";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            folder = arg;
    }
    const fs::path home = folder / "home";
    const fs::path system = folder / "var";
    fs::remove_all(folder);
    std::fprintf(stderr, "building the home in %s ...\n", folder.c_str());
    // The generated home is this process's own, with the XDG defaults.
    setenv("HOME", home.c_str(), 1);
    for (const char* variable : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
        unsetenv(variable);
    Planted planted = plant(home, system);
    Root::overrideSystemFolder(Root::systemCaches, (system / "cache").string());
    Root::overrideSystemFolder(Root::systemLogs, (system / "log").string());
    // A logging program: syslog.1 was rotated but is still written to, like the X server's log.
    int rsyslog = open((system / "log/syslog.1").c_str(), O_WRONLY | O_APPEND);
    int xorg = open((home / ".local/share/xorg/Xorg.0.log").c_str(), O_WRONLY | O_APPEND);

    // The folders the scan looks into that exist here: du gets the same list.
    std::vector<std::string> folders;
    for (auto root : Root::allCases)
        if (fs::exists(root.path()) && root != Root::trash)
            folders.push_back(root.path());
    for (const auto& source : JunkSource::all(SafetyRules::home(), {}))
        if (fs::exists(source.directory))
            folders.push_back(source.directory);

    auto db = AppDatabase::inMemory();
    std::vector<double> scanTimes, duTimes;
    ScanSession session(Module::cleanup, std::nullopt, false);
    for (int round = 0; round < rounds + 1; ++round) { // the first round warms the cache
        std::vector<std::string> du{"du", "-s"};
        du.insert(du.end(), folders.begin(), folders.end());
        double duSeconds = timed(du);
        session = ScanSession(Module::cleanup, std::nullopt, false);
        db->write({}, [&](Connection& c) { c.insert(session); });
        auto started = std::chrono::steady_clock::now();
        CleanupScanner(db).scan({}, session, Root::allCases, true, SafetyRules::home(), std::nullopt, {}, {});
        double scanSeconds = Seconds(std::chrono::steady_clock::now() - started).count();
        if (round > 0) {
            duTimes.push_back(duSeconds);
            scanTimes.push_back(scanSeconds);
        }
    }
    if (rsyslog >= 0)
        close(rsyslog);
    if (xorg >= 0)
        close(xorg);

    // What the last scan found, per group.
    auto groups = db->read([&](Connection& c) {
        return c.fetchAll<FindingGroup>("WHERE session_id = ? ORDER BY sort_order", session.id);
    });
    std::map<std::string, const Finding*> byPath;
    std::vector<Finding> findings =
        db->read([&](Connection& c) { return c.fetchAll<Finding>("WHERE session_id = ?", session.id); });
    for (const auto& finding : findings)
        byPath[finding.path] = &finding;
    std::printf("%-22s %8s %14s %7s %7s\n", "group", "items", "bytes", "ticked", "locked");
    for (const auto& group : groups) {
        int ticked = 0, locked = 0;
        for (const auto& finding : findings)
            if (finding.groupId == group.id) {
                ticked += finding.selected;
                locked += finding.locked;
            }
        std::printf("%-22s %8lld %14lld %7d %7d\n", group.name.c_str(),
                    static_cast<long long>(group.itemCount), static_cast<long long>(group.totalBytes), ticked,
                    locked);
        std::map<std::string, std::pair<int, long long>> perLabel; // the source rows within a group
        for (const auto& finding : findings)
            if (finding.groupId == group.id && finding.displayName.find(" › ") != std::string::npos) {
                auto& [items, bytes] =
                    perLabel[finding.displayName.substr(0, finding.displayName.find(" › "))];
                ++items;
                bytes += finding.bytes;
            }
        for (const auto& [label, totals] : perLabel)
            std::printf("  %-20s %8d %14lld\n", label.c_str(), totals.first, totals.second);
    }

    int missed = 0, offered = 0;
    for (const auto& path : planted.caches)
        if (!byPath.contains(SafetyRules::standardize(path.string()))) {
            std::printf("MISSED cache: %s\n", path.c_str());
            ++missed;
        }
    for (const auto& path : planted.protected_) {
        auto found = byPath.find(SafetyRules::standardize(path.string()));
        if (found != byPath.end() && (found->second->selected || !found->second->locked)) {
            std::printf("OFFERED protected item: %s\n", path.c_str());
            ++offered;
        }
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double scan = median(scanTimes), du = median(duTimes);
    const double ratio = du > 0 ? scan / du : 0;
    std::printf("\nplanted caches found: %zu/%zu, protected items offered: %d/%zu\n",
                planted.caches.size() - static_cast<size_t>(missed), planted.caches.size(), offered,
                planted.protected_.size());
    std::printf("scan %.3f s, du -s of the same %zu folders %.3f s (median of %d rounds)\n", scan,
                folders.size(), du, rounds);
    std::printf("scan/du = %.2f (goal <= 1.5)\n", ratio);
    const bool pass = missed == 0 && offered == 0 && du > 0 && ratio <= 1.5;
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    fs::remove_all(folder);
    return pass ? 0 : 1;
}
