// Reads the "Label" of a launchd property list, XML or binary, as the helper needs it before it
// removes a launch item. Only the top-level dictionary is looked at; anything malformed is no label.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::LaunchdPlist {

// The largest property list the helper reads; launch items are a few kilobytes.
inline constexpr size_t maxBytes = 1024 * 1024;

std::optional<std::string> label(std::string_view bytes);

} // namespace kestrova::LaunchdPlist
