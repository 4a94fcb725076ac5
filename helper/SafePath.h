// Opening what the helper removes without ever following a symbolic link: the path is walked
// one component at a time from "/", so a link anywhere in it stops the walk.
#pragma once

#include "UniqueFd.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::SafePath {

// The directory at an absolute path, opened for reading, or an empty descriptor with errno set
// (ELOOP when a component is a symbolic link).
UniqueFd openDirectory(std::string_view absolutePath);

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
