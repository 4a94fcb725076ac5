// Starts a system tool and waits for it: an absolute path and an argument array (never a shell),
// a minimal environment, standard streams on /dev/null and no other inherited descriptors.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrova::ChildProcess {

// The environment every child gets, whatever the program's own holds.
inline const std::vector<std::string>& environment() {
    static const std::vector<std::string> variables{"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LC_ALL=C"};
    return variables;
}

// The exit status of `program arguments...`, or nothing when the path is not absolute, the
// program could not be started, or it ended by a signal.
std::optional<int> run(const std::string& program, const std::vector<std::string>& arguments);

} // namespace kestrova::ChildProcess
