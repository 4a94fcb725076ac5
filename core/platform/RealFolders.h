// Where an item really lies: the folders leading to it followed through any links, the item's own
// name kept as it is (a link names itself, not what it points to).
#pragma once

#include <string>
#include <string_view>

namespace kestrova::RealFolders {

// The path with its folders resolved. Folders that do not exist (yet) keep their text below the
// nearest one that does; a path whose folders cannot be read is returned as given.
std::string of(std::string_view path);

} // namespace kestrova::RealFolders
