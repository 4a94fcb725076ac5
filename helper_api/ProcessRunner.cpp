#include "ProcessRunner.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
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
    return {std::nullopt, std::strerror(error)};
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

    auto args = pointers(argv);
    auto envp = options.environment ? pointers(*options.environment) : std::vector<char*>();
    pid_t pid = 0;
    int error = ::posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(),
                              options.environment ? envp.data() : environ);
    writeEnd.reset();
    if (error != 0)
        return notStarted(error);

    Outcome outcome;
    if (options.captureOutput) {
        char buffer[16384];
        for (;;) {
            ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (outcome.output.size() < options.maxOutputBytes)
                outcome.output.append(
                    buffer, std::min(static_cast<size_t>(n), options.maxOutputBytes - outcome.output.size()));
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return outcome;
    }
    if (WIFEXITED(status))
        outcome.exitStatus = WEXITSTATUS(status);
    return outcome;
}

} // namespace kestrova::ProcessRunner
