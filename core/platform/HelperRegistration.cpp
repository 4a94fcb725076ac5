/*
 * Tells the state of the helper's socket unit from systemd's folders, and changes it by running
 * systemctl through pkexec. `status` only looks at files and starts no process. Registering and
 * unregistering go through `runChecked`, which hands the command to `runner_` (`spawn` by default)
 * and turns a non-zero status into an `Error`.
 */
#include "platform/HelperRegistration.h"
#include "Error.h"
#include "UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrova {

// The order of the unit folders matters: `status` stops at the first one holding the unit, so an
// entry under /etc overrides one under /usr/lib.
HelperRegistration::Layout HelperRegistration::Layout::system() {
    return {{"/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
             "/usr/lib/systemd/system", "/lib/systemd/system"},
            "/etc/systemd/system/sockets.target.wants"};
}

HelperRegistration::HelperRegistration() : HelperRegistration(Layout::system(), &HelperRegistration::spawn) {}

HelperRegistration::HelperRegistration(Layout layout, Runner runner)
    : layout_(std::move(layout)), runner_(std::move(runner)) {}

int HelperRegistration::status() const {
    std::error_code error;
    bool found = false;
    for (const auto& folder : layout_.unitFolders) {
        const auto unit = folder / socketUnit;
        // `exists` follows links, so a dangling link is noticed only by the `is_symlink` test.
        if (!std::filesystem::is_symlink(unit, error) && !std::filesystem::exists(unit, error))
            continue;
        // The first unit file in precedence order decides; a mask hides every later one.
        if (std::filesystem::is_symlink(unit, error) &&
            std::filesystem::read_symlink(unit, error) == "/dev/null")
            return requiresApproval;
        found = true;
        break;
    }
    if (!found)
        return notFound;
    // An entry in the wants folder makes the unit enabled, even a dangling link; a unit file alone
    // is merely installed.
    const auto link = layout_.wantsFolder / socketUnit;
    return std::filesystem::is_symlink(link, error) || std::filesystem::exists(link, error) ? enabled
                                                                                            : notRegistered;
}

void HelperRegistration::registerHelper() const {
    runChecked({std::string(pkexec), std::string(systemctl), "enable", "--now", std::string(socketUnit)});
}

// The service is named as well, because one that is already running can outlive its socket.
void HelperRegistration::unregisterHelper() const {
    runChecked({std::string(pkexec), std::string(systemctl), "disable", "--now", std::string(socketUnit),
                std::string(serviceUnit)});
}

void HelperRegistration::runChecked(const std::vector<std::string>& argv) const {
    RunResult result = runner_(argv);
    if (result.status == 0)
        return;
    // The command's own words are preferred. The fallback for a positive status reads `argv[1]`,
    // so commands need at least two entries.
    if (!result.output.empty())
        throw Error(result.output);
    throw Error(result.status < 0 ? "Couldn't start " + argv.front() + "."
                                  : argv[1] + " failed with status " + std::to_string(result.status) + ".");
}

// Runs a command to its end, blocking the caller, with stdin empty and stdout and stderr gathered
// into one text. `argv[0]` must be a path, since posix_spawn does not search PATH.
HelperRegistration::RunResult HelperRegistration::spawn(const std::vector<std::string>& argv) {
    int fds[2];
    if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The pipe's own descriptors close on exec; the copies made as 1 and 2 stay open in the child.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
    std::vector<char*> args;
    for (const auto& argument : argv)
        args.push_back(const_cast<char*>(argument.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before reading, or the loop below would never see the end
    // of the pipe.
    writeEnd.reset();
    if (error != 0)
        return {-1, std::strerror(error)};
    RunResult result;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Output past the bound is still read but dropped, so a talkative child does not block on
        // a full pipe. The size is tested before appending, so up to 65535 + 4096 = 69631 bytes
        // can be kept.
        if (result.output.size() < 65536)
            result.output.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status and is reported as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!result.output.empty() && (result.output.back() == '\n' || result.output.back() == ' '))
        result.output.pop_back();
    return result;
}

} // namespace kestrova
