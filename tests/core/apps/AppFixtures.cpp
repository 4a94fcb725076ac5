#include "AppFixtures.h"
#include "support/AsNobody.h"
#include "support/XmlPlist.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::test {

std::string infoPlist(const InfoKeys& keys) {
    std::string body;
    for (const auto& [key, value] : keys)
        body += "  <key>" + key + "</key><string>" + value + "</string>\n";
    return xmlPlist(body);
}

std::filesystem::path makeBundle(const TempDir& dir, const std::filesystem::path& relative,
                                 const InfoKeys& keys, std::optional<std::string> executable) {
    auto bundle = dir.mkdir(relative);
    dir.write(relative / "Contents/Info.plist", infoPlist(keys));
    if (executable) {
        auto named = keys.find("CFBundleExecutable");
        std::string name = named != keys.end() ? named->second : relative.stem().string();
        dir.write(relative / "Contents/MacOS" / name, *executable);
    }
    return bundle;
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

std::filesystem::path installProgram(const std::filesystem::path& bundle, const std::string& name,
                                     const std::filesystem::path& program) {
    auto folder = bundle / "Contents/MacOS";
    std::filesystem::create_directories(folder);
    auto target = folder / name;
    std::filesystem::copy_file(program, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_all);
    return target;
}

ChildProcess::ChildProcess(const std::filesystem::path& program, bool ignoreTerm,
                           std::optional<uid_t> asUser) {
    // The write end closes on a successful exec, which is what the parent waits for.
    int sync[2];
    if (::pipe2(sync, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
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
    if (::waitpid(pid_, &status, WNOHANG) == pid_)
        reaped_ = true;
    return reaped_;
}

int ChildProcess::waitForExit() {
    int status = 0;
    if (!reaped_ && ::waitpid(pid_, &status, 0) == pid_)
        reaped_ = true;
    return status;
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0 || reaped_)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

} // namespace kestrova::test
