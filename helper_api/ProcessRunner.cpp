#include "ProcessRunner.h"
#include "UniqueDir.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrova::ProcessRunner {
namespace {

class FileActions {
public:
    FileActions() : error_(posix_spawn_file_actions_init(&actions_)), initialised_(error_ == 0) {}
    ~FileActions() {
        if (initialised_)
            posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    // Records the first failure; later actions are skipped once one has failed.
    template <typename Add, typename... Args> void add(Add addAction, Args... args) {
        if (error_ == 0)
            error_ = addAction(&actions_, args...);
    }
    int error() const { return error_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    int error_;
    bool initialised_;
};

std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (const auto& text : texts)
        result.push_back(const_cast<char*>(text.c_str()));
    result.push_back(nullptr);
    return result;
}

Outcome notStarted(int error) {
    return {std::nullopt, std::strerror(error), false};
}

void keep(Outcome& outcome, const char* bytes, size_t length, size_t maxBytes) {
    if (outcome.output.size() < maxBytes)
        outcome.output.append(bytes, std::min(length, maxBytes - outcome.output.size()));
}

// Whether a process of the group `group` still runs. The kernel counts an exit not yet reaped (the
// leader's, kept so) as a member, so the group is read from /proc; a /proc that cannot be read
// counts as a group still running, which then has its whole grace.
bool runsOn(pid_t group) {
    UniqueDir processes(::opendir("/proc"));
    if (!processes)
        return true;
    while (dirent* entry = ::readdir(processes.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const std::string path = std::string(entry->d_name) + "/stat";
        UniqueFd stat(::openat(::dirfd(processes.get()), path.c_str(), O_RDONLY | O_CLOEXEC));
        char line[512];
        const ssize_t n = stat ? ::read(stat.get(), line, sizeof line - 1) : -1;
        if (n <= 0)
            continue; // ended meanwhile
        line[n] = '\0';
        // "pid (name) state ppid pgrp ...": the name may hold anything, the last ')' ends it.
        const char* end = std::strrchr(line, ')');
        char state = 0;
        long member = 0;
        if (end && std::sscanf(end + 1, " %c %*d %ld", &state, &member) == 2 && member == group &&
            state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

// Ends the process group `pid` leads: asked first, so each of its processes can finish its own way
// (a script that traps the request to remove its lock file, after its leader ended at once), then,
// once nothing of it is left or the grace has passed, killed with whatever of it is left,
// descendants that ignore the request included. The leader is not reaped here: its group cannot be
// taken by another meanwhile.
void endGroup(pid_t pid, int processFd) {
    ::kill(-pid, SIGTERM);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(endingGraceSeconds));
    for (;;) {
        siginfo_t info{};
        const bool leaderEnded =
            ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid;
        if (leaderEnded && !runsOn(pid))
            break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            break;
        // The leader's end wakes this (without a pidfd, on an old kernel, it is polled for); the rest
        // of the group is looked for a few times a second.
        const bool waitForLeader = !leaderEnded && processFd >= 0;
        pollfd ended{processFd, POLLIN, 0};
        ::poll(&ended, waitForLeader ? 1 : 0,
               static_cast<int>(std::min<long long>(left, waitForLeader ? left : 20)));
    }
    ::kill(-pid, SIGKILL);
}

// Waits for a program that must not outlive its limit: on the process itself (a pidfd) and its
// output at once, waking a few times a second to ask `stop`. Output still in the pipe when the
// program has exited is read; a descendant that keeps the pipe open is not waited for.
void watch(pid_t pid, int output, const Options& options, Outcome& outcome) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        options.timeLimitSeconds
            ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(std::max(0.0, *options.timeLimitSeconds)))
            : Clock::time_point::max();
    UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    char buffer[16384];
    for (bool exited = false; !exited;) {
        const bool stopped = options.stop && options.stop();
        if (stopped || Clock::now() >= deadline) {
            endGroup(pid, process.get());
            outcome.killed = true;
            outcome.stopped = stopped;
            return;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready[2] = {{process.get(), POLLIN, 0}, {output, POLLIN, 0}};
        // Without a pidfd (an old kernel) the exit is seen by polling.
        const int wait = static_cast<int>(std::clamp<long long>(left, 0, process ? 200 : 20));
        if (::poll(ready, 2, wait) < 0 && errno != EINTR)
            break;
        if (output >= 0 && (ready[1].revents & (POLLIN | POLLHUP)) != 0) {
            ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n > 0)
                keep(outcome, buffer, static_cast<size_t>(n), options.maxOutputBytes);
            else if (n == 0 || errno != EINTR)
                output = -1;
        }
        if (process) {
            exited = (ready[0].revents & POLLIN) != 0;
        } else {
            siginfo_t info{};
            exited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                     info.si_pid == pid;
        }
    }
    while (output >= 0) {
        pollfd ready{output, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0)
            break;
        ssize_t n = ::read(output, buffer, sizeof buffer);
        if (n <= 0)
            break;
        keep(outcome, buffer, static_cast<size_t>(n), options.maxOutputBytes);
    }
}

} // namespace

Outcome run(const std::vector<std::string>& argv, const Options& options) {
    if (argv.empty())
        return notStarted(EINVAL);
    UniqueFd readEnd;
    UniqueFd writeEnd;
    if (options.captureOutput) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return notStarted(errno);
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
    }

    FileActions actions;
    actions.add(posix_spawn_file_actions_addopen, 0, "/dev/null", O_RDONLY, 0);
    if (options.captureOutput) {
        actions.add(posix_spawn_file_actions_adddup2, writeEnd.get(), 1);
        actions.add(posix_spawn_file_actions_adddup2, writeEnd.get(), 2);
    } else {
        actions.add(posix_spawn_file_actions_addopen, 1, "/dev/null", O_WRONLY, 0);
        actions.add(posix_spawn_file_actions_addopen, 2, "/dev/null", O_WRONLY, 0);
    }
    if (options.closeOtherDescriptors)
        actions.add(posix_spawn_file_actions_addclosefrom_np, 3);
    if (actions.error() != 0)
        return notStarted(actions.error());

    const bool limited = options.timeLimitSeconds || options.stop;
    posix_spawnattr_t attributes;
    if (int failed = posix_spawnattr_init(&attributes); failed != 0)
        return notStarted(failed);
    if (limited) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    auto args = pointers(argv);
    auto envp = options.environment ? pointers(*options.environment) : std::vector<char*>();
    pid_t pid = 0;
    int error = ::posix_spawn(&pid, args[0], actions.get(), &attributes, args.data(),
                              options.environment ? envp.data() : environ);
    posix_spawnattr_destroy(&attributes);
    writeEnd.reset();
    if (error != 0)
        return notStarted(error);

    Outcome outcome;
    if (limited) {
        watch(pid, options.captureOutput ? readEnd.get() : -1, options, outcome);
    } else if (options.captureOutput) {
        char buffer[16384];
        for (;;) {
            ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            keep(outcome, buffer, static_cast<size_t>(n), options.maxOutputBytes);
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return outcome;
    }
    if (WIFEXITED(status) && !outcome.killed)
        outcome.exitStatus = WEXITSTATUS(status);
    return outcome;
}

} // namespace kestrova::ProcessRunner
