/*
 * Reads extended attributes and works out a file's download origin from them. `whereFroms` asks
 * `attribute` for the plain origin first, and parses the property list only when that is empty.
 */
#include "platform/FileMetadata.h"

#include "platform/PropertyList.h"

#include <sys/types.h>
#include <sys/xattr.h>

namespace kestrova::FileMetadata {

std::string attribute(const std::string& path, std::string_view name) {
    const std::string key(name);
    // A call without a buffer only asks for the size.
    ssize_t size = getxattr(path.c_str(), key.c_str(), nullptr, 0);
    if (size <= 0 || static_cast<std::size_t>(size) > maxAttributeBytes)
        return {};
    std::string value(static_cast<std::size_t>(size), '\0');
    // The value may have changed between the two calls; a grown one fails with ERANGE.
    ssize_t read = getxattr(path.c_str(), key.c_str(), value.data(), value.size());
    if (read <= 0)
        return {};
    // A value that shrank between the calls would otherwise keep trailing zero bytes.
    value.resize(static_cast<std::size_t>(read));
    return value;
}

std::vector<std::string> whereFroms(const std::string& path) {
    if (auto origin = attribute(path, originAttribute); !origin.empty())
        return {origin};
    auto bytes = attribute(path, whereFromsAttribute);
    if (bytes.empty())
        return {};
    auto value = PropertyList::parse(bytes);
    if (!value)
        return {};
    if (value->is_string())
        return {value->get<std::string>()};
    if (!value->is_array())
        return {};
    std::vector<std::string> list;
    for (const auto& item : *value) {
        // One item that is not a string discards the whole list, so callers never get part of it.
        if (!item.is_string())
            return {};
        list.push_back(item.get<std::string>());
    }
    return list;
}

} // namespace kestrova::FileMetadata
