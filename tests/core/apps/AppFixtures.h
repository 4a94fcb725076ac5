// Fixture builders shared by the application tests: desktop entries, AppImages, a dpkg database,
// stored rows, and child processes that stand in for a running application.
#pragma once

#include "apps/AppInventory.h"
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
#include <vector>

namespace kestrova::test {

// A desktop entry of Type=Application with the given keys after Type (Name first when given).
using EntryKeys = std::vector<std::pair<std::string, std::string>>;
std::string desktopEntry(const EntryKeys& keys);
std::filesystem::path writeEntry(const TempDir& dir, const std::filesystem::path& relative,
                                 const EntryKeys& keys);

// An ELF file of the given class (1: 32-bit, 2: 64-bit) with the AppImage marker when asked.
std::string elfBytes(int elfClass, bool appImageMarker, size_t size = 4096);

// A dpkg administration folder: one stanza per package in "status" and the files of installed
// ones in info/<name>.list.
struct PackageFixture {
    std::string name;
    std::string version = "1.0";
    std::string status = "install ok installed";
    std::string priority = "optional";
    bool essential = false;
    int64_t installedKiB = 100;
    std::vector<std::string> files;
};
std::filesystem::path writeDpkgDatabase(const TempDir& dir, const std::vector<PackageFixture>& packages);

// The usual roots of a fixture tree: the user's entries in user/applications, the system's in
// share/applications, AppImages in Applications.
std::vector<AppInventory::Root> fixtureRoots(const TempDir& dir);

InstalledApp appRow(const std::string& bundleId, const std::string& name, const std::string& path,
                    const std::string& stamp = "2026-01-01T00:00:00Z");
AppResource resourceRow(const std::string& bundleId, const std::string& path, AppResource::Kind kind,
                        int64_t bytes, bool isLeftover, const std::string& stamp = "2026-01-01T00:00:00Z");

// A child process running `program` with SIGTERM either left to its default or ignored; the
// constructor returns once the exec has happened. The destructor kills and reaps the child if it
// still runs. Only this child is ever signalled.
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

// Copies a system program to `target` as an executable of its own.
std::filesystem::path installProgram(const std::filesystem::path& target,
                                     const std::filesystem::path& program = "/bin/sleep");

} // namespace kestrova::test
