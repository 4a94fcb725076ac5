#include "platform/RunningApps.h"

#include "UniqueDir.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrova {
namespace {

const std::string procRoot = "/proc";

struct ProcessStat {
    char state = '?';
    std::uint64_t startTime = 0;
};

std::optional<ProcessStat> readStat(pid_t pid) {
    std::ifstream file(procRoot + "/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!file || !std::getline(file, text))
        return std::nullopt;
    // The command name in parentheses may itself hold spaces and parentheses: fields are counted
    // from the last closing one. After it come field 3 (state) ... field 22 (start time).
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    ProcessStat stat;
    fields >> stat.state;
    std::string skipped;
    for (int field = 4; field < 22; ++field)
        fields >> skipped;
    fields >> stat.startTime;
    if (!fields)
        return std::nullopt;
    return stat;
}

// Real and effective uid from the status file; both must be ours.
bool ownedByUs(pid_t pid) {
    std::ifstream file(procRoot + "/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("Uid:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(4));
        uid_t real = 0, effective = 0;
        if (!(fields >> real >> effective))
            return false;
        return real == ::getuid() && effective == ::getuid();
    }
    return false;
}

std::optional<std::string> executable(pid_t pid) {
    std::string link = procRoot + "/" + std::to_string(pid) + "/exe";
    std::string target(4096, '\0');
    ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size())
        return std::nullopt;
    target.resize(static_cast<size_t>(length));
    return target;
}

bool sameProcess(const RunningApps::Instance& instance) {
    auto stat = readStat(instance.pid);
    return stat && stat->startTime == instance.startTime && stat->state != 'Z' && stat->state != 'X' &&
           ownedByUs(instance.pid);
}

} // namespace

std::vector<RunningApps::Instance> RunningApps::running(const std::filesystem::path& bundle) {
    std::error_code error;
    auto folder = std::filesystem::canonical(bundle, error);
    if (error)
        return {};
    // A program file is matched exactly (an AppImage's runtime, a packaged program); a folder
    // by everything inside it.
    const bool isFolder = std::filesystem::is_directory(folder, error);
    const std::string exact = folder.string();
    std::string prefix = exact;
    if (!prefix.ends_with('/'))
        prefix += '/';

    UniqueDir proc(::opendir(procRoot.c_str()));
    if (!proc)
        return {};
    std::vector<Instance> found;
    while (dirent* entry = ::readdir(proc.get())) {
        std::string_view name = entry->d_name;
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        pid_t pid = static_cast<pid_t>(std::stol(std::string(name)));
        if (!ownedByUs(pid))
            continue;
        auto exe = executable(pid);
        if (!exe || (isFolder ? !exe->starts_with(prefix) : *exe != exact))
            continue;
        auto stat = readStat(pid);
        if (!stat || stat->state == 'Z' || stat->state == 'X')
            continue;
        found.push_back({pid, stat->startTime});
    }
    std::sort(found.begin(), found.end(), [](const Instance& a, const Instance& b) { return a.pid < b.pid; });
    return found;
}

std::optional<RunningApps::Instance> RunningApps::instance(pid_t pid) {
    if (pid <= 0 || !ownedByUs(pid))
        return std::nullopt;
    auto stat = readStat(pid);
    if (!stat || stat->state == 'Z' || stat->state == 'X')
        return std::nullopt;
    return Instance{pid, stat->startTime};
}

bool RunningApps::Instance::terminate() const {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    // Holding a pidfd pins the identity: if the start time still matches after it is opened, the
    // signal can only reach this process, even if it exits and its pid is reused meanwhile.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd) {
        if (!sameProcess(*this))
            return false;
        return ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0) == 0;
    }
    if (errno != ENOSYS)
        return false;
#endif
    if (!sameProcess(*this))
        return false;
    return ::kill(pid, SIGTERM) == 0;
}

RunningApps::Instance RunningApps::Instance::current() {
    auto stat = readStat(::getpid());
    return {::getpid(), stat ? stat->startTime : 0};
}

bool RunningApps::Instance::isTerminated() const {
    auto stat = readStat(pid);
    return !stat || stat->startTime != startTime || stat->state == 'Z' || stat->state == 'X';
}

} // namespace kestrova
