// Which files running programs hold open, read from /proc. A log a program still writes to is
// not junk: removing it frees nothing until the program lets go, and loses what it writes next.
#pragma once

#include <filesystem>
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

    // A descriptor this process already has open on `file` (its device and inode), open for writing
    // where `forWriting`, or -1: to reach a file through the descriptor another part of the program
    // keeps, without opening it again. It stays good for as long as its owner keeps it open.
    static int heldHere(const std::filesystem::path& file, bool forWriting = false);

    // True when the file at `path`, or a file below it when it is a folder, is open.
    bool holds(std::string_view path) const;

private:
    std::set<std::string, std::less<>> paths_;
};

} // namespace kestrova
