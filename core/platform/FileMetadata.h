// Facts the desktop records on a file besides its contents: where a downloaded file came from.
// Linux browsers and wget write the origin as the extended attribute user.xdg.origin.url; files
// copied from another system may carry that system's origin list under the user namespace.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::FileMetadata {

inline constexpr std::string_view originAttribute = "user.xdg.origin.url";
inline constexpr std::string_view whereFromsAttribute = "user.com.apple.metadata:kMDItemWhereFroms";
// The largest attribute value read; the kernel's own limit for one value.
inline constexpr std::size_t maxAttributeBytes = 64 * 1024;

// The value of an extended attribute (a symbolic link is followed); empty when it is missing,
// empty, unreadable or larger than maxAttributeBytes.
std::string attribute(const std::string& path, std::string_view name);

// The origin addresses of a downloaded file, the page it came from first: the freedesktop
// attribute when set, else the copied origin list (a property list holding an array of strings or
// one string). Empty when there is none or it cannot be read.
std::vector<std::string> whereFroms(const std::string& path);

} // namespace kestrova::FileMetadata
