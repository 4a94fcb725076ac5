// Which files running programs hold open, read from /proc. A log a program still writes to is
// not junk: removing it frees nothing until the program lets go, and loses what it writes next.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace kestrova {

class OpenFiles {
public:
    // The paths open in every process this user may look into (all of them for root), as the
    // kernel names them; files removed while open are left out.
    static OpenFiles current();
    // A fixed set, for tests.
    explicit OpenFiles(const std::set<std::string>& paths) : paths_(paths.begin(), paths.end()) {}

    // True when the file at `path`, or a file below it when it is a folder, is open.
    bool holds(std::string_view path) const;

private:
    std::set<std::string, std::less<>> paths_;
};

} // namespace kestrova
