// Which parts of a chosen folder the clutter walk leaves alone: protected paths, the user's
// Library and Trash with the cloud folders inside Library, and packages (applications, photo
// libraries, bundles), which are one thing to the user and never a heap of files.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::ClutterSkipRules {

// Lowercase extensions of folders that are packages.
inline constexpr std::array<std::string_view, 3> packageExtensions{"app", "photoslibrary", "bundle"};

// HOME/Library, HOME/.Trash, HOME/Library/Mobile Documents, HOME/Library/CloudStorage of the
// real user's home, whatever folder a scan is pointed at.
const std::vector<std::string>& clutterSkipPaths();

// True for denied paths and for the skip paths and everything under them.
bool isSkippedForClutter(std::string_view path);
// True when the path's extension, lowercased, is a package extension.
bool isPackage(std::string_view path);

} // namespace kestrova::ClutterSkipRules
