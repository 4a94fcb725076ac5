// What the manager's own properties sheet shows of a file, read in-program (no script, no shell).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kestrova::app::manager {

// Label and value lines of the properties sheet: Path, Kind, Size, Modified, Accessed, Changed,
// Owner, Group, Permissions. A path that cannot be read gives the Path line and a "Kind" of
// "Not found".
std::vector<std::pair<std::string, std::string>> fileInfo(const std::string& path, const std::string& home);

// "rwxr-xr-x (755)" from a mode's permission bits.
std::string permissionText(unsigned mode);

} // namespace kestrova::app::manager
