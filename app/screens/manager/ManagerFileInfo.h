// What the manager's own properties sheet and preview show of a file, read in-program (no script,
// no shell), and the stand-in that shows a file in the desktop's file manager.
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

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

// What the preview shows: "image" (the file itself), "text" (its first lines), "folder" (its first
// names) or "none" (only the name and size).
struct Preview {
    std::string kind;
    std::string text;
};
Preview preview(const std::string& path);

} // namespace kestrova::app::manager
