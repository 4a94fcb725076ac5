// Stands in for the system's registration of the helper as a daemon: the helper is a pair of
// systemd units (socket and service). Its status is read from the unit files and their
// enablement without starting anything; registering and unregistering go through
// `pkexec systemctl`, which asks an administrator.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class HelperRegistration {
public:
    // The status numbers of the platform's daemon registration, which the helper client maps to
    // its own cases by meaning.
    enum PlatformStatus : int { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    static constexpr std::string_view socketUnit = "com.vellorquadin.quorvanel.helper.socket";
    static constexpr std::string_view serviceUnit = "com.vellorquadin.quorvanel.helper.service";
    static constexpr std::string_view pkexec = "/usr/bin/pkexec";
    static constexpr std::string_view systemctl = "/usr/bin/systemctl";

    // Where systemd keeps unit files, and where enabling the socket links it.
    struct Layout {
        std::vector<std::filesystem::path> unitFolders; // in systemd's order of precedence
        std::filesystem::path wantsFolder;              // .../sockets.target.wants
        static Layout system();
    };

    struct RunResult {
        int status = -1; // exit status; -1 when the tool could not be started or was killed
        std::string output;
    };
    using Runner = std::function<RunResult(const std::vector<std::string>& argv)>;

    HelperRegistration();
    HelperRegistration(Layout layout, Runner runner);

    // Never fails: no socket unit anywhere is notFound; a masked one (linked to /dev/null) needs an
    // administrator's approval; an installed one is enabled once linked into sockets.target.
    int status() const;
    // Both throw kestrova::Error with the tool's output when it refuses or fails.
    void registerHelper() const;
    void unregisterHelper() const;

    // Starts argv[0] by its absolute path, without a shell, and collects stdout and stderr.
    static RunResult spawn(const std::vector<std::string>& argv);

private:
    void runChecked(const std::vector<std::string>& argv) const;

    Layout layout_;
    Runner runner_;
};

} // namespace kestrova
