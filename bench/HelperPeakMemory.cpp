// Starts the built helper on a socket of its own, opens 64 connections at once and sends a
// maximum manifest on each, then prints the helper's peak resident memory (VmHWM) against the
// goal of 256 MiB. Two kinds of maximum: the largest frame (100,000 entries, whose answer could
// not fit a frame, so the helper decodes and refuses it), and the longest manifest whose answer
// fits, which the helper works through entry by entry. Every path lies where nobody may remove
// anything, so nothing is touched.
//
// Run as root (the helper is started as nobody; the connections come from root, which is not held
// to the per-user limit): build/RelWithDebInfo/bin/HelperPeakMemory
#include "HelperProtocol.h"
#include "HelperTransport.h"
#include "HelperWire.h"
#include "UniqueFd.h"

#include <chrono>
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

constexpr unsigned connections = 64;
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

pid_t startHelper(const std::filesystem::path& run) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::getuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(126);
        const std::string socket = (run / "helper.sock").string();
        const std::string log = (run / "helper.log").string();
        ::execl(KESTROVA_HELPER_BINARY, KESTROVA_HELPER_BINARY, "--socket", socket.c_str(), "--log",
                log.c_str(), "--any-client", static_cast<char*>(nullptr));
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

// One helper per kind, so each peak is its own.
bool measure(const char* kind, const std::string& frame) {
    char pattern[] = "/tmp/kestrova-helper-memory-XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    const std::filesystem::path run(pattern);
    if (::getuid() == 0 && ::chown(run.c_str(), nobody, nobody) != 0)
        return false;
    const pid_t helper = startHelper(run);
    const double idle = peakMiB(helper);

    std::vector<UniqueFd> sockets;
    for (unsigned i = 0; i < connections; ++i)
        sockets.emplace_back(Socket::connectTo((run / "helper.sock").string()));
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
    std::printf("%-22s %2u x %5.1f MiB requests: %2d answered in %5.1f s; helper peak %6.1f MiB (idle %.1f): "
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
    return within ? 0 : 1;
}
