/*
 * Turns the kernel's mount table into Mount records and filters them by location. parseMountInfo
 * does the reading of the format, and the other mount functions build on it. The overloads without
 * a mountInfo argument load the table afresh on each call, so their results are snapshots that a
 * later mount or unmount makes stale. trashFolder stands apart: it builds a path from a volume and
 * does not consult the table.
 */
#include "platform/Volumes.h"

#include "platform/SystemFolders.h"
#include "platform/Trash.h"

#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace kestrova::Volumes {
namespace {

// Runs of spaces produce no empty fields. The results are views into the line, so its text must
// outlive them.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > start)
            result.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// The kernel writes space, tab, newline and backslash in paths as three octal digits.
std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto octal = [](char c) { return c >= '0' && c <= '7'; };
        // "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three octal digits
        // after it is kept as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) &&
            octal(text[i + 3])) {
            out.push_back(
                static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Compares whole comma-separated items, so looking for "ro" does not match "errors=remount-ro".
bool hasOption(std::string_view options, std::string_view wanted) {
    std::size_t start = 0;
    while (start <= options.size()) {
        std::size_t end = options.find(',', start);
        if (end == std::string_view::npos)
            end = options.size();
        if (options.substr(start, end - start) == wanted)
            return true;
        start = end + 1;
    }
    return false;
}

// This process's mount table as the kernel writes it; empty when it cannot be read.
std::string ownMountInfo() {
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    // Copies up to the end of the stream rather than asking for a size, because files under /proc
    // report 0. If the file did not open, the text stays empty.
    text << file.rdbuf();
    return text.str();
}

} // namespace

std::vector<Mount> parseMountInfo(std::string_view text) {
    std::vector<Mount> mounts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // Splitting has to come before unescape: a space inside a path is still "\040" here and
        // cannot break the field apart.
        auto parts = fields(text.substr(start, end - start));
        start = end + 1;
        // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPEROPTIONS
        std::size_t separator = 6;
        // The number of optional fields varies, so what follows them is found relative to the "-".
        // In "36 35 98:0 / /mnt/usb rw shared:1 - vfat /dev/sdb1 rw" the separator is field 7, the
        // file system field 8 and the super options field 10.
        while (separator < parts.size() && parts[separator] != "-")
            ++separator;
        // Guards the fixed indexes 4 and 5 and the file system after the separator. The start was
        // already moved on, so skipping a line cannot stall the loop.
        if (parts.size() < 6 || separator + 1 >= parts.size())
            continue;
        Mount mount;
        mount.path = unescape(parts[4]);
        mount.fileSystem = std::string(parts[separator + 1]);
        // The first set of options belongs to this mount, the second to the file system itself.
        // Either can forbid writing: a read-only bind mount may sit on a writable file system.
        mount.readOnly = hasOption(parts[5], "ro") ||
                         (separator + 3 < parts.size() && hasOption(parts[separator + 3], "ro"));
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::vector<std::string> external(std::string_view mountInfo, std::string_view user) {
    std::vector<std::string> result;
    // Without a name the prefixes would be "/media//" and "/run/media//", which name no user's
    // folder.
    if (user.empty())
        return result;
    const std::string prefixes[] = {"/media/" + std::string(user) + "/",
                                    "/run/media/" + std::string(user) + "/"};
    for (auto& mount : parseMountInfo(mountInfo)) {
        if (mount.readOnly)
            continue;
        for (const auto& prefix : prefixes) {
            // The closing slash in each prefix keeps another user whose name merely begins the
            // same from matching; the size test leaves out the prefix itself.
            if (mount.path.size() > prefix.size() && mount.path.starts_with(prefix)) {
                result.push_back(mount.path);
                break;
            }
        }
    }
    return result;
}

std::vector<std::string> external() {
    const std::string text = ownMountInfo();
    if (text.empty())
        return {};
    std::string user;
    // The name is copied because getpwuid returns storage that a later call may overwrite. If the
    // lookup fails the name stays empty and the result is an empty list.
    if (const passwd* entry = getpwuid(SystemFolders::uid()); entry && entry->pw_name)
        user = entry->pw_name;
    return external(text, user);
}

std::vector<std::string> mountedBelow(std::string_view mountInfo, std::string_view folder) {
    std::vector<std::string> result;
    for (auto& mount : parseMountInfo(mountInfo))
        if (folder == "/" ? mount.path.size() > 1
                          : mount.path.size() > folder.size() + 1 && mount.path.starts_with(folder) &&
                                mount.path[folder.size()] == '/')
            result.push_back(std::move(mount.path));
    return result;
}

std::vector<std::string> mountedBelow(std::string_view folder) {
    return mountedBelow(ownMountInfo(), folder);
}

std::vector<std::string> mountPoints() {
    std::vector<std::string> points;
    // Each Mount owns its strings, so the table text may be destroyed before the loop starts.
    for (auto& mount : parseMountInfo(ownMountInfo()))
        points.push_back(std::move(mount.path));
    return points;
}

std::string trashFolder(std::string_view volume, uid_t uid) {
    std::string folder(volume);
    // Stops at one character so that "/" is not reduced to an empty path. "/mnt/usb/" with uid
    // 1000 gives "/mnt/usb/.Trash-1000/files".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string files = folder + "/.Trash-" + std::to_string(uid) + "/files";
    // A trash reached through a link is none: nothing is there to list.
    return Trash::reachedWithoutLinks(folder, files) ? files : std::string();
}

} // namespace kestrova::Volumes
