// Fixture builders shared by the application tests: bundles with an Info.plist, Library items,
// stored rows, and child processes that stand in for a running application.
#pragma once

#include "database/AppDatabase.h"
#include "models/AppResource.h"
#include "models/InstalledApp.h"
#include "support/TempDir.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace kestrova::test {

// Info.plist keys with string values, written as an XML property list.
using InfoKeys = std::map<std::string, std::string>;
std::string infoPlist(const InfoKeys& keys);

// Creates `relative` (ending in .app) with Contents/Info.plist and, when given, the main
// executable's bytes in Contents/MacOS/<CFBundleExecutable or folder name>.
std::filesystem::path makeBundle(const TempDir& dir, const std::filesystem::path& relative,
                                 const InfoKeys& keys, std::optional<std::string> executable = std::nullopt);

InstalledApp appRow(const std::string& bundleId, const std::string& name, const std::string& path,
                    const std::string& stamp = "2026-01-01T00:00:00Z");
AppResource resourceRow(const std::string& bundleId, const std::string& path, AppResource::Kind kind,
                        int64_t bytes, bool isLeftover, const std::string& stamp = "2026-01-01T00:00:00Z");

// A child process running `program` (copied into a bundle) with SIGTERM either left to its
// default or ignored; the constructor returns once the exec has happened. The destructor kills
// and reaps the child if it still runs. Only this child is ever signalled.
class ChildProcess {
public:
    // `asUser`: the child switches to that uid (and gid) before the exec.
    ChildProcess(const std::filesystem::path& program, bool ignoreTerm,
                 std::optional<uid_t> asUser = std::nullopt);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Reaps the child if it has exited; true when it has.
    bool exited();
    // Blocks until the child has exited and returns its wait status.
    int waitForExit();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Copies a system program into the bundle's Contents/MacOS folder as its executable.
std::filesystem::path installProgram(const std::filesystem::path& bundle, const std::string& name,
                                     const std::filesystem::path& program = "/bin/sleep");

} // namespace kestrova::test
