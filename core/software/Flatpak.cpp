/*
 * Looks up Flatpak applications on disk and drives the flatpak program to uninstall them or find
 * their running processes. Disk lookups need only the installation folders, while the other
 * operations start a child process with a time limit and read its exit status and output. Ids are
 * checked before they become part of a path or a command line.
 */
#include "software/Flatpak.h"

#include "ProcessRunner.h"
#include "platform/ChildProcess.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

// An application id is reverse-DNS: letters, digits, "_", "-" and dots, never a path.
bool plausibleId(const std::string& id) {
    // A leading dash would be read by flatpak as an option, and refusing a leading dot rules out
    // "." and ".." as folder names.
    if (id.empty() || id.size() > 255 || id.front() == '.' || id.front() == '-')
        return false;
    // The cast matters because isalnum is undefined for negative char values other than EOF.
    for (char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

ProcessRunner::Outcome runFlatpak(const std::filesystem::path& program, std::vector<std::string> arguments,
                                  double seconds) {
    // The program goes first as argv[0], with each argument kept as a separate word, so none needs
    // quoting.
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessRunner::Options options;
    // flatpak finds the user's installation and the session bus through these.
    std::vector<std::string> environment = ChildProcess::environment();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    options.environment = std::move(environment);
    options.captureOutput = true;
    options.maxOutputBytes = 64 * 1024;
    options.closeOtherDescriptors = true;
    options.timeLimitSeconds = seconds;
    return ProcessRunner::run(argv, options);
}

std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::filesystem::path> Flatpak::Installation::app(const std::string& id) const {
    if (!plausibleId(id))
        return std::nullopt;
    auto path = folder / "app" / id;
    struct stat info {};
    // stat follows links, so a "current" link whose target is gone counts as not installed. The
    // path returned is the application's folder, not "current".
    if (::stat((path / "current").c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return path;
}

std::vector<Flatpak::Installation> Flatpak::installations(const std::filesystem::path& dataHome,
                                                          const std::string& systemRoot) {
    // The strings are joined before becoming a path because the path operator / would discard
    // systemRoot if the right side were absolute. The flag marks the per-user installation, which
    // comes first.
    return {{dataHome / "flatpak", true}, {std::filesystem::path(systemRoot + systemInstallation), false}};
}

Flatpak::Flatpak(std::filesystem::path program) : program_(std::move(program)) {}

bool Flatpak::available() const {
    return ::access(program_.c_str(), X_OK) == 0;
}

Flatpak::Outcome Flatpak::uninstall(const std::string& id, bool user) const {
    if (!plausibleId(id))
        return {false, "not a Flatpak application id: " + id};
    if (!available())
        return {false, "flatpak is not installed"};
    // The user flag has to match the installation that holds the application. --noninteractive
    // keeps flatpak from asking questions, and the limit is ten minutes.
    auto outcome =
        runFlatpak(program_, {"uninstall", user ? "--user" : "--system", "--noninteractive", id}, 600);
    // A missing exit status counts as failure, just like a non-zero one.
    if (outcome.exitStatus && *outcome.exitStatus == 0)
        return {true, {}};
    // What flatpak printed is preferred as the message; the fixed texts serve only when it printed
    // nothing but blanks.
    std::string message = trimmed(outcome.output);
    if (message.empty())
        message = outcome.killed ? "flatpak did not finish" : "flatpak uninstall failed";
    return {false, message};
}

std::vector<int> Flatpak::runningPids(const std::string& id) const {
    std::vector<int> pids;
    if (!available() || !plausibleId(id))
        return pids;
    auto outcome = runFlatpak(program_, {"ps", "--columns=child-pid,application"}, 30);
    // A failed query gives the same empty list as an application that is not running, so callers
    // cannot tell the two apart.
    if (!outcome.exitStatus || *outcome.exitStatus != 0)
        return pids;
    std::istringstream lines(outcome.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int pid = 0;
        std::string application;
        // A line that does not start with a number, such as a heading, fails the extraction and is
        // skipped. For the id "org.example.App", the line "4321 org.example.App" yields 4321. The
        // id must match in full, and pids of 0 or less are dropped because they name no single
        // process.
        if (fields >> pid >> application && application == id && pid > 0)
            pids.push_back(pid);
    }
    return pids;
}

} // namespace kestrova
