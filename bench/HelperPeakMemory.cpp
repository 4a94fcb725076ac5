// Starts the built helper on a socket of its own, opens 64 connections at once and sends a
// maximum manifest on each, then prints the helper's peak resident memory (VmHWM) against the
// goal of 256 MiB. Two kinds of maximum: the largest frame (100,000 entries, whose answer could
// not fit a frame, so the helper decodes and refuses it), and the longest manifest whose answer
// fits, which the helper works through entry by entry. Every path lies where nobody may remove
// anything, so nothing is touched. A third run sends four removals at once of one folder of
// 500,000 long names the helper cannot unlink (they are root's, in a folder of root's), so every
// walk meets every name and keeps none of them.
//
// Run as root (the helper is started as nobody; the connections come from root, which is not held
// to the per-user limit): build/RelWithDebInfo/bin/HelperPeakMemory
#include "HelperProtocol.h"
#include "HelperTransport.h"
#include "HelperWire.h"
#include "UniqueFd.h"

#include <chrono>
#include <fcntl.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrova;

namespace {

constexpr double goalMiB = 256;
constexpr uid_t nobody = 65534;

// Entries of `count` paths of equal length, as long as a request frame allows.
std::string requestOf(size_t count, size_t pathBytes) {
    std::vector<ManifestEntry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string path = "/opt/kestrova-bench/" + std::to_string(i) + "/";
        path.resize(std::max(path.size(), pathBytes), 'x');
        entries.push_back({std::move(path), 123456, 4096, 1700000000.5});
    }
    HelperRequest request;
    request.id = 1;
    request.op = HelperOp::remove;
    request.manifest = encodeManifest(entries);
    return encodeRequest(request);
}

// The longest paths whose request still fits one frame.
std::string largestFrame() {
    size_t low = 20, high = 400;
    while (low < high) {
        size_t middle = (low + high + 1) / 2;
        if (requestOf(helperMaxManifestEntries, middle).size() <= helperMaxFrameBytes)
            low = middle;
        else
            high = middle - 1;
    }
    return requestOf(helperMaxManifestEntries, low);
}

// The most entries whose answer the helper can still send in one frame.
std::string largestAnswerable() {
    constexpr size_t pathBytes = 40;
    std::string sample(pathBytes, 'x');
    size_t count = (helperMaxFrameBytes - removeReplyEnvelopeBytes()) / removeReplyEntryBytes(sample);
    return requestOf(count, pathBytes);
}

pid_t startHelper(const std::filesystem::path& run, const std::string& testRoot = {}) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::getuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(126);
        const std::string socket = (run / "helper.sock").string();
        const std::string log = (run / "helper.log").string();
        if (testRoot.empty())
            ::execl(KESTROVA_HELPER_BINARY, KESTROVA_HELPER_BINARY, "--socket", socket.c_str(), "--log",
                    log.c_str(), "--any-client", static_cast<char*>(nullptr));
        else
            ::execl(KESTROVA_HELPER_BINARY, KESTROVA_HELPER_BINARY, "--socket", socket.c_str(), "--log",
                    log.c_str(), "--any-client", "--test-root", testRoot.c_str(),
                    static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 1000 && !std::filesystem::exists(run / "helper.sock"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
}

double peakMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024;
    return -1;
}

// Fills `folder` with `count` empty files of long names, by descriptor.
bool fill(const std::filesystem::path& folder, int count) {
    if (::mkdir(folder.c_str(), 0755) != 0)
        return false;
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return false;
    const std::string stem(200, 'n');
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const int fd = ::openat(at, (stem + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ok = fd >= 0;
        if (ok)
            ::close(fd);
    }
    ::close(at);
    return ok;
}

// One helper per kind, so each peak is its own. With `names`, the run folder gets a folder of
// that many names first, and `frame` is a removal of it.
bool measure(const char* kind, std::string frame, unsigned connections = 64, int names = 0) {
    char pattern[] = "/tmp/kestrova-helper-memory-XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    const std::filesystem::path run(pattern);
    if (::chmod(run.c_str(), 0755) != 0)
        return false;
    std::string testRoot;
    if (names > 0) {
        testRoot = run / "root";
        if (::mkdir(testRoot.c_str(), 0755) != 0 || !fill(run / "root/names", names))
            return false;
        std::vector<ManifestEntry> entries{{(run / "root/names").string(), std::nullopt, 0, std::nullopt}};
        HelperRequest request;
        request.id = 1;
        request.op = HelperOp::remove;
        request.manifest = encodeManifest(entries);
        frame = encodeRequest(request);
    }
    std::filesystem::create_directory(run / "run");
    if (::getuid() == 0 && ::chown((run / "run").c_str(), nobody, nobody) != 0)
        return false;
    const pid_t helper = startHelper(run / "run", testRoot);
    const double idle = peakMiB(helper);

    std::vector<UniqueFd> sockets;
    for (unsigned i = 0; i < connections; ++i)
        sockets.emplace_back(Socket::connectTo((run / "run/helper.sock").string()));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::jthread> senders;
    std::vector<int> answered(connections, 0);
    for (unsigned i = 0; i < connections; ++i)
        senders.emplace_back([&, i] {
            if (!sockets[i] || !Socket::writeFrame(sockets[i].get(), frame))
                return;
            FrameReader reader(helperMaxFrameBytes);
            std::string reply;
            answered[i] = Socket::readFrame(sockets[i].get(), reader, reply) == Socket::ReadStatus::frame;
        });
    senders.clear();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peak = peakMiB(helper);
    int replies = 0;
    for (int done : answered)
        replies += done;

    ::kill(helper, SIGTERM);
    ::waitpid(helper, nullptr, 0);
    std::filesystem::remove_all(run);
    std::printf("%-26s %2u x %5.1f MiB requests: %2d answered in %5.1f s; helper peak %6.1f MiB (idle %.1f): "
                "%s the %.0f MiB goal\n",
                kind, connections, static_cast<double>(frame.size()) / (1 << 20), replies, seconds, peak,
                idle, peak < goalMiB ? "within" : "OVER", goalMiB);
    return peak < goalMiB && replies == static_cast<int>(connections);
}

} // namespace

int main() {
    if (::getuid() != 0)
        std::fprintf(stderr,
                     "not root: the helper holds each user to %u connections, so most will be refused\n", 4u);
    bool within = measure("largest frame", largestFrame());
    within = measure("largest answerable", largestAnswerable()) && within;
    within = measure("500,000 names that stay", {}, 4, 500000) && within;
    return within ? 0 : 1;
}
