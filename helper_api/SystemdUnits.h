// A startup item is taken out of its manager by disabling and stopping its systemd unit
// (`systemctl [--user] disable --now`). An autostart entry has nothing running to stop: the session
// reads it only at login. The user's own items go on to the Trash whatever the result; the helper
// keeps a system unit it could not disable.
#pragma once

#include "ProcessRunner.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::SystemdUnits {

struct Result {
    bool ok = false;
    std::string output;
};

inline constexpr std::string_view systemctl = "/usr/bin/systemctl";
inline constexpr std::string_view unitSuffix = ".service";

// Whose unit it is: the user's own manager, the system's, or the one every user's manager reads
// (/etc/systemd/user), which can be disabled for all but not stopped from here.
enum class Scope { user, system, global };

// The unit a file stands for: its file name when that ends in ".service" after a name.
inline std::optional<std::string> unitName(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.size() <= unitSuffix.size() || !name.ends_with(unitSuffix))
        return std::nullopt;
    return std::string(name);
}

// The systemctl arguments that disable, and where possible stop, a unit. The stop is queued, not
// waited for: a service slow to stop must not hold the removal. "--" keeps a unit name that begins
// with a dash from being read as an option.
inline std::vector<std::string> disableArguments(Scope scope, const std::string& unit) {
    switch (scope) {
    case Scope::user:
        return {"--user", "--no-block", "disable", "--now", "--", unit};
    case Scope::system:
        return {"--no-block", "disable", "--now", "--", unit};
    case Scope::global:
        break;
    }
    return {"--global", "disable", "--", unit};
}

// Disables and stops the unit the file stands for; nothing to do for an autostart entry.
inline Result disable(Scope scope, std::string_view path, std::string_view tool = systemctl) {
    auto unit = unitName(path);
    if (!unit)
        return {true, {}};
    std::vector<std::string> argv{std::string(tool)};
    for (auto& argument : disableArguments(scope, *unit))
        argv.push_back(std::move(argument));
    ProcessRunner::Options options;
    options.captureOutput = true;
    options.maxOutputBytes = 4096;
    options.closeOtherDescriptors = true;
    // A manager that does not answer is not worth holding a run for.
    options.timeLimitSeconds = 30;
    auto outcome = ProcessRunner::run(argv, options);
    return {outcome.exitStatus == 0, std::move(outcome.output)};
}

} // namespace kestrova::SystemdUnits
