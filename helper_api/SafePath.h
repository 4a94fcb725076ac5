// Opening what the helper and the main program remove without following a symbolic link: the path
// is walked one component at a time from "/", so a link anywhere in it stops the walk.
#pragma once

#include "UniqueFd.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::SafePath {

// Which symbolic links met on the way the walk may pass.
enum class Links {
    // None: the helper's rule.
    refused,
    // For a caller other than root: only those in a folder that root owns and nobody else may write
    // to (such as /home pointing to /var/home), which nobody but root can have placed or swapped.
    // The link's target is walked by the same rule, so a link in a folder the user can write to
    // still stops the walk. A caller running as root passes no link.
    rootPlacedFollowed,
};

// The directory at an absolute path, opened for reading, or an empty descriptor with errno set
// (ELOOP when a component is a symbolic link the rule does not let through).
UniqueFd openDirectory(std::string_view absolutePath, Links links = Links::refused);

// Splits a standardized absolute path into its parent and last component ("/a/b" -> "/a", "b";
// "/a" -> "/", "a").
struct Split {
    std::string parent;
    std::string name;
};
Split split(std::string_view standardizedPath);

// Reads a regular file of at most maxBytes below an opened parent, not following a link in its
// name either.
std::optional<std::string> readFile(int parentFd, const std::string& name, size_t maxBytes);

} // namespace kestrova::SafePath
