// A Downloads folder of one million files (default; the count is the first argument): times the
// clutter scan's downloads stage on it, with its database on disk, and prints the time, the peak
// memory and the database's size beside `du` over the same folder. The goal is under 10 s and
// under 300 MB. The folder is made once under the second argument (default $TMPDIR) and kept; the
// database goes to the third argument (default: beside the folder), so the folder can lie in memory
// (/dev/shm) while the database is written to disk as the user's is.
#include "database/AppDatabase.h"
#include "models/ScanSession.h"
#include "clutter/ClutterScanner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void makeFolder(const fs::path& folder, long count) {
    if (fs::exists(folder / ".complete"))
        return;
    std::printf("making %ld files in %s ...\n", count, folder.c_str());
    fs::create_directories(folder);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    for (long i = 0; i < count; ++i) {
        std::string name = "download-" + std::to_string(i) + (i % 3 == 0 ? ".zip" : ".pdf");
        int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    ::close(dir);
    std::fclose(std::fopen((folder / ".complete").c_str(), "w"));
}

} // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base =
        argc > 2 ? fs::path(argv[2]) : fs::path(tmp ? tmp : "/tmp") / "kestrova-downloads-bench";
    const fs::path downloads = base / ("Downloads-" + std::to_string(count));
    makeFolder(downloads, count);
    const fs::path data = argc > 3 ? fs::path(argv[3]) : base / "data";
    fs::remove_all(data);
    fs::create_directories(data);

    // The scan runs in a child of its own, so its peak memory is its own.
    std::fflush(stdout);
    auto started = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        auto db = AppDatabase::onDisk();
        ScanSession session(Module::clutter, downloads.string(), false);
        db->write({}, [&](Connection& c) { c.insert(session); });
        ClutterScanner scanner(db, downloads.string());
        scanner.scan({}, session, (data / "nothing").string(), {ClutterScanner::Kind::downloads}, {});
        auto findings = db->read([&](Connection& c) {
            return c.scalar<int64_t>("SELECT count(*) FROM finding WHERE session_id = ?", session.id)
                .value_or(0);
        });
        std::printf("findings: %lld\n", static_cast<long long>(findings));
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double scan = seconds(std::chrono::steady_clock::now() - started);

    std::uintmax_t dbBytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(data))
        if (entry.is_regular_file())
            dbBytes += entry.file_size();

    started = std::chrono::steady_clock::now();
    const std::string du = "du -s '" + downloads.string() + "' > /dev/null";
    if (std::system(du.c_str()) != 0)
        std::printf("du failed\n");
    const double duTime = seconds(std::chrono::steady_clock::now() - started);

    // The processor time tells the scan's own work from waiting on a busy machine or disk.
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%ld files: scan %.2f s (processor %.2f s), peak %.0f MB, database %.0f MB; du %.2f s; "
                "scan/du %.1f\n",
                count, scan, cpu, static_cast<double>(usage.ru_maxrss) / 1024.0,
                static_cast<double>(dbBytes) / 1e6, duTime, scan / duTime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
