#include "HelperDaemon.h"
#include "HelperLog.h"
#include "HelperService.h"
#include "HelperTransport.h"
#include "PeerCheck.h"
#include "UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifndef KESTROVA_TRUSTED_CLIENT
#error "KESTROVA_TRUSTED_CLIENT must name the installed main program"
#endif

namespace kestrova {
namespace {

constexpr int systemdFirstFd = 3;

// The listening socket systemd passed, when it started us for our socket unit.
int inheritedSocket() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (!pid || !fds || std::strtol(pid, nullptr, 10) != static_cast<long>(::getpid()) ||
        std::strtol(fds, nullptr, 10) < 1)
        return -1;
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    ::fcntl(systemdFirstFd, F_SETFD, FD_CLOEXEC);
    return systemdFirstFd;
}

// One connection's serial queue: requests are read, handled and answered one at a time, in the
// order they arrived. A malformed or oversize frame ends this connection only.
void serve(UniqueFd connection, const HelperService& service) {
    FrameReader reader(helperMaxFrameBytes);
    std::string frame;
    while (Socket::readFrame(connection.get(), reader, frame) == Socket::ReadStatus::frame) {
        auto request = decodeRequest(frame);
        if (!request)
            return;
        if (!Socket::writeFrame(connection.get(), encodeReply(service.handle(*request))))
            return;
    }
}

struct Worker {
    std::atomic<bool> done{false};
    std::jthread thread;
};

} // namespace

bool HelperOptions::testOnly() const {
    return !socketPath.empty() || !logPath.empty() || !trustedClient.empty() || !testRoots.empty();
}

ParsedOptions parseHelperOptions(const std::vector<std::string>& arguments, unsigned realUid,
                                 unsigned effectiveUid) {
    HelperOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        if (i + 1 >= arguments.size())
            return {std::nullopt, "missing value for " + flag};
        const std::string& value = arguments[++i];
        if (flag == "--socket")
            options.socketPath = value;
        else if (flag == "--log")
            options.logPath = value;
        else if (flag == "--trusted-client")
            options.trustedClient = value;
        else if (flag == "--test-root")
            options.testRoots.push_back(value);
        else if (flag == "--admin-group")
            options.adminGroup = value;
        else
            return {std::nullopt, "unknown option " + flag};
    }
    if (options.testOnly() && (realUid == 0 || effectiveUid == 0))
        return {std::nullopt, "test options are refused when running as root"};
    for (const auto& root : options.testRoots)
        if (root.empty() || root.front() != '/')
            return {std::nullopt, "a test root must be an absolute path"};
    return {options, {}};
}

int runHelperDaemon(const HelperOptions& options) {
    HelperLog log(options.logPath.empty() ? std::string(HelperLog::defaultPath) : options.logPath);
    auto logLine = [&log](std::string_view message) { log.write(message); };
    logLine("helper " + std::string(helperProtocolVersion) + " starting as uid " +
            std::to_string(::getuid()));

    UniqueFd listener;
    if (options.socketPath.empty())
        listener = UniqueFd(inheritedSocket());
    if (!listener) {
        const std::string path =
            options.socketPath.empty() ? std::string(helperSocketPath) : options.socketPath;
        if (options.socketPath.empty())
            ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
        // Anyone may connect: what a caller may do is decided per request from its uid.
        listener = UniqueFd(Socket::listenAt(path, 0666));
        if (!listener) {
            std::fprintf(stderr, "cannot listen at %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }

    const PeerCheck peerCheck(options.trustedClient.empty() ? KESTROVA_TRUSTED_CLIENT : options.trustedClient,
                              logLine);
    std::list<Worker> workers;
    for (;;) {
        int accepted = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE ||
                errno == ENOBUFS || errno == ENOMEM)
                continue;
            std::fprintf(stderr, "accept failed: %s\n", std::strerror(errno));
            return 1;
        }
        UniqueFd connection(accepted);
        workers.remove_if([](const Worker& worker) { return worker.done.load(); });
        if (workers.size() >= HelperOptions::maxConnections)
            continue;
        auto peer = PeerCheck::credentials(connection.get());
        if (!peer || !peerCheck.trusts(*peer))
            continue;
        logLine("connection accepted pid " + std::to_string(peer->pid));

        HelperService service(
            HelperCore(false, logLine, resolveCaller(peer->uid, options.adminGroup), options.testRoots));
        Worker& worker = workers.emplace_back();
        worker.thread =
            std::jthread([&worker, fd = std::move(connection), service = std::move(service)]() mutable {
                serve(std::move(fd), service);
                worker.done = true;
            });
    }
}

} // namespace kestrova
