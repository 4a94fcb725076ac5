/*
 * Works out the helper's registration state from unit files and links on disk, and changes it by
 * running systemctl through pkexec. The state is read anew on each call and nothing is cached, so
 * registration first takes the current state, which decides both whether an unmask step runs and
 * which advice an error carries. Both changes pass through one checking function that turns a
 * failed run into an exception. The folders and the process runner are handed in at construction,
 * so other ones can take the place of the system's.
 */
#include "helperclient/HelperRegistration.h"
#include "Error.h"
#include "ProcessRunner.h"

#include <sys/stat.h>

namespace kestrova {

HelperRegistration::Layout HelperRegistration::Layout::system() {
    return {{"/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
             "/usr/lib/systemd/system", "/lib/systemd/system"},
            "/etc/systemd/system/sockets.target.wants"};
}

HelperRegistration::HelperRegistration() : HelperRegistration(Layout::system(), &HelperRegistration::spawn) {}

HelperRegistration::HelperRegistration(Layout layout, Runner runner)
    : layout_(std::move(layout)), runner_(std::move(runner)) {}

// Uses the error_code overloads, so an unreadable folder counts as holding no unit instead of
// throwing. Example: a link to /dev/null in /etc/systemd/system gives requiresApproval even when
// /usr/lib/systemd/system holds the real unit.
int HelperRegistration::status() const {
    std::error_code error;
    bool found = false;
    for (const auto& folder : layout_.unitFolders) {
        // exists() follows links, so is_symlink() is asked too: a link whose target is gone still
        // counts as a unit here.
        const auto unit = folder / socketUnit;
        if (!std::filesystem::is_symlink(unit, error) && !std::filesystem::exists(unit, error))
            continue;
        // The first unit file in precedence order decides; a mask hides every later one.
        if (std::filesystem::is_symlink(unit, error) &&
            std::filesystem::read_symlink(unit, error) == "/dev/null")
            return requiresApproval;
        found = true;
        break;
    }
    if (!found)
        return notFound;
    const auto link = layout_.wantsFolder / socketUnit;
    return std::filesystem::is_symlink(link, error) || std::filesystem::exists(link, error) ? enabled
                                                                                            : notRegistered;
}

std::string HelperRegistration::enableCommand() {
    return "systemctl enable --now " + std::string(socketUnit);
}

std::string HelperRegistration::startCommand() {
    return "systemctl start " + std::string(socketUnit);
}

std::string HelperRegistration::unmaskAndEnableCommand() {
    return "systemctl unmask " + std::string(socketUnit) + " " + std::string(serviceUnit) + " && " +
           enableCommand();
}

std::string HelperRegistration::disableCommand() {
    return "systemctl disable --now " + std::string(socketUnit) + " " + std::string(serviceUnit);
}

// Any status without a branch of its own, notFound included, falls through to the full install
// advice.
std::string HelperRegistration::noAuthorityText(int status) {
    if (status == requiresApproval)
        return std::string(noPromptText) +
               " The helper is installed; only its units need unmasking and enabling. Run as root: \"" +
               unmaskAndEnableCommand() + "\".";
    if (status == enabled)
        return std::string(noPromptText) + " The helper is enabled; only its socket needs starting. " +
               "Run as root: \"" + startCommand() + "\".";
    if (status == notRegistered)
        return std::string(noPromptText) + " The helper is installed; only its socket unit needs enabling. " +
               "Run as root: \"" + enableCommand() + "\".";
    return std::string(noPromptText) +
           " Install the helper as root instead: \"cmake --install build/Release\", " + "then \"" +
           enableCommand() + "\".";
}

void HelperRegistration::registerHelper() const {
    // systemctl refuses to enable a masked unit: lift the mask of both units first.
    const int before = status();
    // The unmask must succeed first: if it throws, enabling is not tried. `before` keeps the state
    // from the start, so both steps give the same advice.
    if (before == requiresApproval)
        runChecked({std::string(pkexec), std::string(systemctl), "unmask", std::string(socketUnit),
                    std::string(serviceUnit)},
                   noAuthorityText(before));
    runChecked({std::string(pkexec), std::string(systemctl), "enable", "--now", std::string(socketUnit)},
               noAuthorityText(before));
}

void HelperRegistration::unregisterHelper() const {
    runChecked({std::string(pkexec), std::string(systemctl), "disable", "--now", std::string(socketUnit),
                std::string(serviceUnit)},
               std::string(noPromptText) + " Remove the helper as root instead: \"" + disableCommand() +
                   "\".");
}

void HelperRegistration::runChecked(const std::vector<std::string>& argv,
                                    const std::string& asRootText) const {
    RunResult result = runner_(argv);
    if (result.status == 0)
        return;
    // pkexec's own words ("Error getting authority: … Could not connect") mean nothing to a user.
    if (result.output.find(noAuthorityMarker) != std::string::npos)
        throw Error(asRootText);
    // The marker test has to come before this one, or pkexec's raw text would be thrown as it is.
    // With no output, status 1 gives "/usr/bin/systemctl failed with status 1."
    if (!result.output.empty())
        throw Error(result.output);
    throw Error(result.status < 0 ? "Couldn't start " + argv.front() + "."
                                  : argv[1] + " failed with status " + std::to_string(result.status) + ".");
}

HelperRegistration::RunResult HelperRegistration::spawn(const std::vector<std::string>& argv) {
    // The default result has status -1, so an empty command counts as a failure.
    if (argv.empty())
        return {};
    ProcessRunner::Options options;
    options.captureOutput = true;
    options.maxOutputBytes = 65536;
    auto outcome = ProcessRunner::run(argv, options);
    RunResult result{outcome.exitStatus.value_or(-1), std::move(outcome.output)};
    // Output of nothing but newlines and spaces becomes empty, which lets runChecked() use its own
    // sentence instead of a blank error.
    while (!result.output.empty() && (result.output.back() == '\n' || result.output.back() == ' '))
        result.output.pop_back();
    return result;
}

} // namespace kestrova
