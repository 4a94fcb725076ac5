#include "HelperDaemon.h"
#include "HelperLog.h"
#include "HelperService.h"
#include "HelperTransport.h"
#include "LogRateLimit.h"
#include "MemoryBudget.h"
#include "PeerCheck.h"
#include "PolkitCheck.h"
#include "UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <malloc.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/resource.h>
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

using Clock = std::chrono::steady_clock;

struct Deadlines {
    Clock::duration idle;
    Clock::duration frame;
    Clock::duration reply;
    Clock::duration lease;
};

Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

int millisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60 * 60 * 1000));
}

// All of `bytes` before the deadline, or false.
bool sendAllBefore(int fd, std::string_view bytes, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            int left = millisecondsUntil(deadline);
            if (left == 0 || ::poll(&ready, 1, left) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// The whole frame before the deadline, or false: a caller that does not read its replies cannot
// hold a worker. The payload goes out as it is, after its length, never copied into a frame.
bool sendBefore(int fd, std::string_view payload, Clock::time_point deadline) {
    char header[4];
    for (int i = 0; i < 4; ++i)
        header[i] = static_cast<char>((payload.size() >> (24 - 8 * i)) & 0xff);
    return sendAllBefore(fd, {header, sizeof header}, deadline) && sendAllBefore(fd, payload, deadline);
}

// True once the caller has hung up (or shut its sending side).
bool callerGone(int fd) {
    pollfd state{fd, POLLRDHUP, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// One connection and its thread. While it waits for a request with nothing of one read, it is idle,
// and the listener may close it to make room for another user.
struct Worker {
    uid_t uid = 0;
    bool admin = false;
    int fd = -1;
    std::atomic<bool> done{false};
    std::jthread thread;

    std::mutex lock;
    bool idle = true;
    Clock::time_point idleSince = Clock::now();
    bool closed = false;  // the descriptor is about to be closed: never shut it down after this
    bool evicted = false; // closed by the listener; no longer counted

    // From the worker's own thread.
    bool busy() {
        std::lock_guard guard(lock);
        idle = false;
        return !evicted;
    }
    void rest() {
        std::lock_guard guard(lock);
        idle = true;
        idleSince = Clock::now();
    }
    // From the listener: true when the connection was idle and is now being closed.
    bool evict() {
        std::lock_guard guard(lock);
        if (!idle || closed || evicted)
            return false;
        evicted = true;
        ::shutdown(fd, SHUT_RDWR);
        return true;
    }
    bool counted() {
        std::lock_guard guard(lock);
        return !evicted;
    }
};

// One connection's serial queue: requests are read, handled and answered one at a time, in the
// order they arrived. A malformed or oversize frame, a connection idle too long, a frame that
// arrives too slowly or a reply left unread ends this connection only.
void serve(Worker& worker, const HelperService& service, const Deadlines& deadlines, MemoryBudget& budget) {
    const int fd = worker.fd;
    FrameReader reader(helperMaxFrameBytes);
    // The end of the frame being read; none between frames.
    constexpr Clock::time_point none = Clock::time_point::max();
    Clock::time_point frameDeadline = none;
    std::optional<MemoryBudget::Lease> lease;
    Clock::time_point leasedAt{};
    const HelperCore::Gone gone = [fd] { return callerGone(fd); };
    // A large request works on as long as it needs, unless another user waits for the memory it
    // holds: then it has its lease's time and no more.
    const HelperCore::Gone timeUp = [&] {
        return lease && Clock::now() - leasedAt > deadlines.lease && budget.othersWaiting(worker.uid);
    };
    char buffer[65536];
    for (;;) {
        while (auto frame = reader.next()) {
            frameDeadline = none;
            auto request = decodeRequestInPlace(std::move(*frame));
            frame.reset();
            if (!request)
                return;
            std::string reply = encodeReply(service.handle(std::move(*request), gone, timeUp));
            request.reset();
            if (!sendBefore(fd, reply, Clock::now() + deadlines.reply))
                return;
            if (lease) {
                std::string().swap(reply);
                lease.reset();
                // What a large request freed goes back to the system, not into the next peak.
                ::malloc_trim(0);
            }
        }
        if (!reader.midFrame())
            worker.rest();
        if (reader.failed())
            return;
        // A large frame is read only once the helper has room for it; until then its bytes wait
        // in the socket, and the time spent waiting is the helper's, not the caller's.
        if (auto length = reader.announcedLength();
            length && *length > MemoryBudget::smallFrameBytes && !lease) {
            lease = budget.acquire(MemoryBudget::requestCost(*length), worker.uid, gone);
            if (!lease)
                return;
            leasedAt = Clock::now();
            reader.reserveAnnounced();
            frameDeadline = none;
        }
        if (reader.midFrame() && frameDeadline == none)
            frameDeadline = Clock::now() + deadlines.frame;
        const Clock::time_point deadline =
            frameDeadline != none ? frameDeadline : Clock::now() + deadlines.idle;
        pollfd readable{fd, POLLIN, 0};
        int ready = ::poll(&readable, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0 || !worker.busy())
            return;
        reader.feed({buffer, static_cast<size_t>(n)});
    }
}

// Large buffers (frames, manifests, replies) are mapped on their own and given back when freed,
// and the descriptors the helper may hold are as many as the system lets it have.
void prepareProcess() {
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

// Closes the idle connection, idle longest, of the ordinary users who hold the most connections:
// for a user who holds none, whenever any ordinary user holds an idle one; for one who holds some,
// when that user holds at least two more. Root's and administrators' connections are never taken.
// True when one was closed.
bool makeRoom(std::list<Worker>& workers, uid_t forUid, size_t forHeld) {
    std::map<uid_t, size_t> holds;
    for (auto& worker : workers)
        if (!worker.admin && worker.uid != 0 && worker.uid != forUid && worker.counted())
            ++holds[worker.uid];
    const size_t least = forHeld == 0 ? 1 : forHeld + 2;
    for (;;) {
        Worker* chosen = nullptr;
        size_t chosenHolds = 0;
        Clock::time_point chosenSince{};
        for (auto& worker : workers) {
            auto it = holds.find(worker.uid);
            if (it == holds.end() || it->second < least || worker.admin)
                continue;
            std::lock_guard guard(worker.lock);
            if (!worker.idle || worker.closed || worker.evicted)
                continue;
            if (!chosen || it->second > chosenHolds ||
                (it->second == chosenHolds && worker.idleSince < chosenSince)) {
                chosen = &worker;
                chosenHolds = it->second;
                chosenSince = worker.idleSince;
            }
        }
        if (!chosen)
            return false;
        if (chosen->evict())
            return true;
    }
}

} // namespace

bool HelperOptions::testOnly() const {
    return !socketPath.empty() || !logPath.empty() || !trustedClient.empty() || anyClient ||
           !pkcheck.empty() || deadlineSeconds != 0 || !testRoots.empty() || !systemctl.empty() ||
           !cronFolders.empty();
}

ParsedOptions parseHelperOptions(const std::vector<std::string>& arguments, unsigned realUid,
                                 unsigned effectiveUid) {
    HelperOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        if (flag == "--any-client") {
            options.anyClient = true;
            continue;
        }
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
        else if (flag == "--pkcheck")
            options.pkcheck = value;
        else if (flag == "--systemctl")
            options.systemctl = value;
        else if (flag == "--cron-folder")
            options.cronFolders.push_back(value);
        else if (flag == "--deadlines") {
            char* end = nullptr;
            options.deadlineSeconds = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || !(options.deadlineSeconds > 0))
                return {std::nullopt, "--deadlines takes a number of seconds"};
        } else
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
    prepareProcess();
    const std::string logPath =
        options.logPath.empty() ? std::string(HelperLog::defaultPath) : options.logPath;
    HelperLog log(logPath);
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

    const std::string trustedClient =
        options.trustedClient.empty() ? KESTROVA_TRUSTED_CLIENT : options.trustedClient;
    const Deadlines deadlines =
        options.deadlineSeconds > 0
            ? Deadlines{seconds(options.deadlineSeconds), seconds(options.deadlineSeconds),
                        seconds(options.deadlineSeconds), seconds(options.deadlineSeconds)}
            : Deadlines{seconds(helperIdleSeconds), seconds(HelperOptions::frameSeconds),
                        seconds(HelperOptions::replySeconds), seconds(HelperOptions::leaseSeconds)};
    HelperTools tools;
    if (!options.pkcheck.empty())
        tools.pkcheck = options.pkcheck;
    if (!options.systemctl.empty())
        tools.systemctl = options.systemctl;
    if (!options.cronFolders.empty())
        tools.cronFolders = options.cronFolders;
    if (options.deadlineSeconds > 0)
        tools.authorizationSeconds = options.deadlineSeconds;
    tools.logFolder = logPath.substr(0, logPath.rfind('/'));

    // What a caller had refused, and its connections, count against its uid's budget; what was
    // removed or run is always written.
    LogRateLimit limit({}, {}, &HelperLog::lineBytes);
    auto lineFor = [&log, &limit](uid_t uid) {
        return [&log, &limit, uid](std::string_view message) {
            auto decision = limit.admit(uid, HelperLog::lineBytes(message));
            if (decision.dayLimitReached)
                log.write("refused lines caused by uid " + std::to_string(uid) + " reached " +
                          std::to_string(limit.budget().bytesPerDay) +
                          " bytes today: the rest of the day's are counted, not written");
            if (!decision.write)
                return;
            if (!decision.leftOut.empty())
                log.write(decision.leftOut);
            log.write(message);
        };
    };
    auto alwaysLine = [&log](std::string_view message) { log.write(message); };
    MemoryBudget budget;
    std::set<uid_t> refusalLogged;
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
        auto peer = PeerCheck::credentials(connection.get());
        if (!peer)
            continue;

        // Slots first, from the uid alone: a refused crowd costs no lookups.
        size_t held = 0;
        size_t ofUid = 0;
        for (auto& other : workers)
            if (other.counted()) {
                ++held;
                ofUid += other.uid == peer->uid ? 1 : 0;
            }
        std::optional<HelperCaller> caller;
        const bool ownShareFull = peer->uid != 0 && ofUid >= HelperOptions::maxConnectionsPerUid;
        bool full = ownShareFull || held >= HelperOptions::maxConnections;
        if (!full && held >= HelperOptions::maxConnections - HelperOptions::reservedForAdministrators) {
            caller = resolveCaller(peer->uid, options.adminGroup);
            full = !caller->admin;
        }
        auto trusted = [&] {
            return options.anyClient || PeerCheck(trustedClient, lineFor(peer->uid)).trusts(*peer);
        };
        // The slots are taken but not by this user: room is made at the expense of whoever holds
        // the most, so no crowd of users can lock out another one. Only for the program we serve.
        bool checked = false;
        if (full && !ownShareFull) {
            if (!trusted())
                continue;
            checked = true;
            full = !makeRoom(workers, peer->uid, ofUid);
        }
        if (full) {
            // Once per uid until it is served again, so a refused flood writes one line.
            if (refusalLogged.size() > 4096)
                refusalLogged.clear();
            if (refusalLogged.insert(peer->uid).second)
                lineFor(peer->uid)("connection refused uid " + std::to_string(peer->uid) +
                                   ": too many connections");
            continue;
        }
        if (!checked && !trusted())
            continue;
        refusalLogged.erase(peer->uid);
        if (!caller)
            caller = resolveCaller(peer->uid, options.adminGroup);
        caller->pid = peer->pid;
        caller->startTime = PolkitCheck::startTimeOf(peer->pid);
        auto callerLine = lineFor(peer->uid);
        callerLine("connection accepted pid " + std::to_string(peer->pid));

        const bool callerIsAdmin = caller->admin;
        HelperCore core(false, alwaysLine, std::move(*caller), options.testRoots, tools);
        core.setRefusalLog(callerLine);
        HelperService service(std::move(core), callerLine);
        Worker& worker = workers.emplace_back();
        worker.uid = peer->uid;
        worker.admin = callerIsAdmin;
        worker.fd = connection.get();
        worker.thread = std::jthread([&worker, &deadlines, &budget, fd = std::move(connection),
                                      service = std::move(service)]() mutable {
            serve(worker, service, deadlines, budget);
            {
                std::lock_guard guard(worker.lock);
                worker.closed = true;
            }
            fd.reset();
            worker.done = true;
        });
    }
}

} // namespace kestrova
