// Which absolute paths the privileged helper may touch: a deny list in front of a list of allowed
// roots. The main program's protected-path rules start from the same deny list.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kestrova {

class HelperPolicy {
public:
    static const std::array<std::string_view, 16> systemDenyPrefixes;
    static const std::array<std::string_view, 12> allowedRoots;
    // Linux places below the allowed roots that hold configuration, keys or a live journal rather
    // than junk: refused like the system prefixes, by both programs.
    static const std::array<std::string_view, 9> linuxDenyPrefixes;

    // True when the helper must not touch the path (a plain text test after standardizing).
    static bool isDenied(std::string_view path);

    // True when the path has a shape no standardizing can make safe: empty, relative, holding a
    // NUL, or holding "." or ".." components.
    static bool hasBadShape(std::string_view path);

    // Collapses doubled separators, drops a trailing one and drops a leading "/private" when the
    // shortened path names an existing item. The main program standardizes the same way.
    static std::string standardize(std::string_view path);

    // p equals e, or begins with e followed by "/".
    static bool isAtOrUnder(std::string_view path, std::string_view entry);
    static bool isStrictlyUnder(std::string_view path, std::string_view entry);
    static bool isUnderDenyPrefix(std::string_view standardizedPath);

    // Whom the helper serves as an administrator, in the system roots and with the tasks: root and
    // the members of this group (the one sudo and polkit give administrators' rights to).
    static constexpr std::string_view administratorsGroup = "sudo";
    // Whether `uid` is root or, by the password and group databases, a member of `group` (none:
    // root alone). Both programs decide it so; a uid without an entry is no administrator.
    static bool isAdministrator(uid_t uid, std::string_view group = administratorsGroup);
    // What the helper does only for an administrator, refused to anyone else in these words; the
    // main program locks such items with the same words before it offers them.
    static constexpr const char* administratorsOnlyText = "Only an administrator can remove system items";
    static constexpr const char* administratorsOnlyTaskText = "Only an administrator can run this task";
};

} // namespace kestrova
