/*
 * Resolves links in paths with realpath, falling back step by step when part of a path does not
 * exist. Following the item itself is tried first where wanted, and resolving only its folders is
 * the fallback.
 */
#include "platform/RealFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace kestrova::RealFolders {

std::string of(std::string_view path) {
    const auto slash = path.rfind('/');
    std::string folder = slash == std::string_view::npos ? "."
                         : slash == 0                    ? "/"
                                                         : std::string(path.substr(0, slash));
    std::string tail(slash == std::string_view::npos ? path : path.substr(slash + 1));
    char resolved[PATH_MAX];
    // Moves one name from folder to tail until realpath succeeds. For "/a/x/f" where only "/a"
    // exists, folder goes from "/a/x" to "/a" and tail from "f" to "x/f".
    for (;;) {
        if (::realpath(folder.c_str(), resolved)) {
            std::string result = resolved;
            if (result != "/")
                result += '/';
            return result + tail;
        }
        // Only a folder that is not there is left as text; one that cannot be read may be a link.
        if ((errno != ENOENT && errno != ENOTDIR) || folder == "/" || folder == ".")
            return std::string(path);
        const auto up = folder.rfind('/');
        tail = (up == std::string::npos ? folder : folder.substr(up + 1)) + "/" + tail;
        folder = up == std::string::npos ? "." : up == 0 ? "/" : folder.substr(0, up);
    }
}

std::string leadsTo(std::string_view path) {
    char resolved[PATH_MAX];
    if (::realpath(std::string(path).c_str(), resolved))
        return resolved;
    return of(path);
}

std::optional<std::string> leadsElsewhere(std::string_view path) {
    if (!path.starts_with('/'))
        return std::nullopt;
    std::string led = leadsTo(path);
    // The comparison is of text: "/a//b" counts as elsewhere even without a link.
    if (led == path)
        return std::nullopt;
    return led;
}

} // namespace kestrova::RealFolders
