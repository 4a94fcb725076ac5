// Where an item really lies: the folders leading to it followed through any links, the item's own
// name kept as it is (a link names itself, not what it points to).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::RealFolders {

// The path with its folders resolved. Folders that do not exist (yet) keep their text below the
// nearest one that does; a path whose folders cannot be read is returned as given.
std::string of(std::string_view path);
// Where the path leads: as of(), and when the item itself is a link, what the link points to,
// followed to the end. A link that points nowhere, or in a loop, is the item itself.
std::string leadsTo(std::string_view path);
// leadsTo() of an absolute path when that is elsewhere than its text; none when it is where the
// text says, or for a path that is not absolute.
std::optional<std::string> leadsElsewhere(std::string_view path);

} // namespace kestrova::RealFolders
