// Stands in for the system's registration of the helper as a daemon: the helper is a pair of
// systemd units (socket and service). Its status is read from the unit files and their
// enablement without starting anything; registering and unregistering go through
// `pkexec systemctl`, which asks an administrator. A unit an administrator masked is unmasked as
// part of registering; where no administrator prompt can be shown, the error says which commands
// to run as root instead.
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
    // What pkexec prints when no polkit authority answers (polkitd not running or not installed).
    static constexpr std::string_view noAuthorityMarker = "Error getting authority";

    // The commands that enable the helper when run as root; after a mask, the unmask first.
    static std::string enableCommand();
    // Opens the socket of an enabled helper that is not running (enabling again does the same).
    static std::string startCommand();
    static std::string unmaskAndEnableCommand();
    static std::string disableCommand();
    static constexpr std::string_view noPromptText =
        "No administrator prompt is available on this desktop (polkit is not running).";
    // Said instead of pkexec's own words when installing finds no administrator prompt, by the
    // status before: with the helper's files in place only its units need enabling (and unmasking).
    static std::string noAuthorityText(int status);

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
    // Both throw kestrova::Error with the tool's output when it refuses or fails, or with
    // noAuthorityText() when no administrator can be asked. Registering a masked unit unmasks it
    // (socket and service) before enabling it.
    void registerHelper() const;
    void unregisterHelper() const;

    // Starts argv[0] by its absolute path, without a shell, and collects stdout and stderr.
    static RunResult spawn(const std::vector<std::string>& argv);

private:
    // `asRootText` replaces pkexec's words when no administrator prompt is available.
    void runChecked(const std::vector<std::string>& argv, const std::string& asRootText) const;

    Layout layout_;
    Runner runner_;
};

} // namespace kestrova
