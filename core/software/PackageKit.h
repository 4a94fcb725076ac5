// Removes distribution packages through PackageKit on the system bus, spoken to with GLib's
// D-Bus client (the core stays free of Qt). PackageKit asks polkit for the administrator itself;
// a package other installed software needs is refused, never taken with its dependents.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class PackageKit {
public:
    struct Outcome {
        enum class Kind { removed, neededByOthers, notAuthorized, notInstalled, unavailable, failed };
        Kind kind = Kind::failed;
        // In plain words, for the run's log.
        std::string message;
        bool ok() const { return kind == Kind::removed; }
    };

    static constexpr const char* service = "org.freedesktop.PackageKit";
    static constexpr const char* objectPath = "/org/freedesktop/PackageKit";
    static constexpr const char* interface = "org.freedesktop.PackageKit";
    static constexpr const char* transactionInterface = "org.freedesktop.PackageKit.Transaction";

    // PackageKit's numbers, as its D-Bus interface sends them.
    static constexpr unsigned errorPackageNotInstalled = 7;
    static constexpr unsigned errorDependencyResolution = 13;
    static constexpr unsigned errorCannotRemoveSystemPackage = 20;
    static constexpr unsigned errorNotAuthorized = 48;
    static constexpr unsigned exitSuccess = 1;
    static constexpr unsigned long long filterInstalled = 1ull << 2;

    // The system bus; tests hand in the address of a private bus.
    explicit PackageKit(std::optional<std::string> busAddress = std::nullopt,
                        std::chrono::seconds timeLimit = std::chrono::hours(1));

    // Removes the installed package `name` and nothing else: dependents are not allowed and
    // nothing is auto-removed with it.
    Outcome removePackage(const std::string& name) const;

private:
    std::optional<std::string> busAddress_;
    std::chrono::seconds timeLimit_;
};

} // namespace kestrova
