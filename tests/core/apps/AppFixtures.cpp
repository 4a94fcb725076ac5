/*
 * Builds the inputs the application tests run on: files below a TempDir, rows made in memory, and
 * a real child process. The file builders write through TempDir and return the path written, so a
 * caller can quote it in a desktop entry or a package's file list. The row builders store nothing;
 * the caller inserts them. ChildProcess forks in its constructor and learns through a pipe whether
 * the exec worked. After that, its two wait methods and its destructor share one flag, so the
 * child is reaped once.
 */
#include "AppFixtures.h"
#include "support/AsNobody.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::test {

std::string desktopEntry(const EntryKeys& keys) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    for (const auto& [key, value] : keys)
        text += key + "=" + value + "\n";
    return text;
}

std::filesystem::path writeEntry(const TempDir& dir, const std::filesystem::path& relative,
                                 const EntryKeys& keys) {
    return dir.write(relative, desktopEntry(keys));
}

std::string elfBytes(int elfClass, bool appImageMarker, size_t size) {
    // At least 16 bytes, whatever size is asked for, keep the header writes below, up to index 10,
    // inside the string.
    std::string bytes(std::max<size_t>(size, 16), '\0');
    bytes[0] = '\x7f';
    bytes[1] = 'E';
    bytes[2] = 'L';
    bytes[3] = 'F';
    bytes[4] = static_cast<char>(elfClass);
    bytes[5] = 1;
    bytes[6] = 1;
    if (appImageMarker) {
        bytes[8] = 'A';
        bytes[9] = 'I';
        bytes[10] = 2;
    }
    return bytes;
}

std::filesystem::path writeDpkgDatabase(const TempDir& dir, const std::vector<PackageFixture>& packages) {
    std::string status;
    for (const auto& package : packages) {
        status += "Package: " + package.name + "\nStatus: " + package.status +
                  "\nPriority: " + package.priority +
                  "\nSection: misc\nMaintainer: Someone <someone@example.org>\nArchitecture: amd64\n";
        if (package.essential)
            status += "Essential: yes\n";
        if (package.installedKiB > 0)
            status += "Installed-Size: " + std::to_string(package.installedKiB) + "\n";
        status += "Version: " + package.version + "\nDescription: " + package.name + "\n\n";
        // The list is written for a removed package too; with no files it holds just the root
        // line.
        std::string list = "/.\n";
        for (const auto& file : package.files)
            list += file + "\n";
        dir.write("dpkg/info/" + package.name + ".list", list);
    }
    dir.write("dpkg/status", status);
    dir.mkdir("dpkg/updates");
    return dir / "dpkg";
}

std::vector<AppInventory::Root> fixtureRoots(const TempDir& dir) {
    using Kind = AppInventory::Root::Kind;
    // The user's entries come before the system's, and Fixture::roots() in AppInventoryTest.cpp
    // inserts by position, so keep this order.
    return {{dir / "user/applications", Kind::entries, true, false},
            {dir / "share/applications", Kind::entries, false, false},
            {dir / "Applications", Kind::appImages, true, true}};
}

InstalledApp appRow(const std::string& bundleId, const std::string& name, const std::string& path,
                    const std::string& stamp) {
    return InstalledApp(bundleId, name, path, "1.0", 1000, 0, std::nullopt, std::nullopt, std::nullopt,
                        InstalledApp::Store::direct, false, false, false, std::nullopt, std::nullopt,
                        std::nullopt, stamp);
}

AppResource resourceRow(const std::string& bundleId, const std::string& path, AppResource::Kind kind,
                        int64_t bytes, bool isLeftover, const std::string& stamp) {
    return AppResource(bundleId, path, kind, bytes, isLeftover, stamp);
}

std::filesystem::path installProgram(const std::filesystem::path& target,
                                     const std::filesystem::path& program) {
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(program, target, std::filesystem::copy_options::overwrite_existing);
    // This replaces the copied mode. Group and others get execute without read, which is enough to
    // run a binary under another uid.
    std::filesystem::permissions(target, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::others_exec |
                                             std::filesystem::perms::group_exec);
    return target;
}

ChildProcess::ChildProcess(const std::filesystem::path& program, bool ignoreTerm,
                           std::optional<uid_t> asUser) {
    // The write end closes on a successful exec, which is what the parent waits for.
    int sync[2];
    if (::pipe2(sync, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    // Made before the fork, so the child has no string to allocate between fork and exec.
    std::string path = program.string();
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(sync[0]);
        // An ignored signal stays ignored across exec.
        ::signal(SIGTERM, ignoreTerm ? SIG_IGN : SIG_DFL);
        char failed = 1;
        if (asUser && !dropRootTo(*asUser)) {
            [[maybe_unused]] auto written = ::write(sync[1], &failed, 1);
            ::_exit(126);
        }
        // execv wants writable strings. With a copy of /bin/sleep as the program, the argument
        // keeps the child alive for 60 seconds.
        char arg0[] = "app";
        char arg1[] = "60";
        char* argv[] = {arg0, arg1, nullptr};
        ::execv(path.c_str(), argv);
        [[maybe_unused]] auto written = ::write(sync[1], &failed, 1);
        ::_exit(127);
    }
    ::close(sync[1]);
    char byte = 0;
    ssize_t got;
    // Zero bytes mean the exec closed the pipe; one byte means the child failed before or at the
    // exec. The parent's own write end has to be closed by now, or the end of file would never
    // come.
    do {
        got = ::read(sync[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    ::close(sync[0]);
    if (got != 0) {
        exited();
        throw std::runtime_error("exec of " + path + " failed");
    }
}

bool ChildProcess::exited() {
    if (reaped_)
        return true;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, which leaves the flag unset.
    if (::waitpid(pid_, &status, WNOHANG) == pid_)
        reaped_ = true;
    return reaped_;
}

int ChildProcess::waitForExit() {
    int status = 0;
    // Once exited() has reaped the child there is nothing left to wait for, and the result is 0.
    if (!reaped_ && ::waitpid(pid_, &status, 0) == pid_)
        reaped_ = true;
    return status;
}

ChildProcess::~ChildProcess() {
    // A reaped pid may already belong to another process, and kill() takes 0 or a negative pid for
    // a whole group. SIGKILL also ends a child that ignores SIGTERM.
    if (pid_ <= 0 || reaped_)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

} // namespace kestrova::test
