// A stand-in PackageKit daemon for tests: starts a private D-Bus daemon in a temporary folder and
// serves the PackageKit interface on it from a thread of its own, so the real client code talks
// D-Bus to it exactly as to the system's.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace kestrova::test {

class FakePackageKit {
public:
    struct Package {
        std::string name;
        // Other installed software depends on it: removing it alone is refused.
        bool neededByOthers = false;
    };

    // `authorized` false: polkit turns every removal down during the transaction;
    // `refusedAtCall`: the removal call itself is refused by policy.
    FakePackageKit(const std::filesystem::path& folder, std::vector<Package> installed,
                   bool authorized = true, bool refusedAtCall = false);
    ~FakePackageKit();
    FakePackageKit(const FakePackageKit&) = delete;
    FakePackageKit& operator=(const FakePackageKit&) = delete;

    const std::string& address() const { return address_; }
    // Every RemovePackages call as "<ids> allow_deps=<0|1> autoremove=<0|1>".
    std::vector<std::string> removals() const;
    // The package ids that were removed.
    std::vector<std::string> removed() const;

    struct State;

private:
    pid_t daemon_ = -1;
    std::string address_;
    std::thread thread_;
    std::unique_ptr<State> state_;
};

} // namespace kestrova::test
