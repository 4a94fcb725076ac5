/*
 * Builds the label and value lines of the properties sheet from one lstat of the path, then turns
 * its mode, times and ids into text with small helpers. lstat describes a symbolic link itself
 * rather than its target. A failed lookup ends early with two lines, so the helpers work on a
 * filled stat only.
 */
#include "ManagerFileInfo.h"

#include "ManagerRules.h"

#include "cleanup/Format.h"

#include <QDateTime>
#include <QLocale>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>

namespace kestrova::app::manager {

namespace {

std::string timeText(const timespec& at) {
    auto when = QDateTime::fromSecsSinceEpoch(at.tv_sec);
    return QLocale().toString(when, QLocale::LongFormat).toStdString();
}

std::string kindText(mode_t mode) {
    if (S_ISDIR(mode))
        return "Folder";
    if (S_ISREG(mode))
        return "File";
    if (S_ISLNK(mode))
        return "Symbolic link";
    return "Other";
}

std::string ownerText(uid_t uid) {
    // An id without an account entry, such as one left by a deleted user, is shown as its number.
    if (const passwd* entry = getpwuid(uid))
        return entry->pw_name;
    return std::to_string(uid);
}

std::string groupText(gid_t gid) {
    if (const group* entry = getgrgid(gid))
        return entry->gr_name;
    return std::to_string(gid);
}

// Below a folder, everything under it counts, without following links.
int64_t folderBytes(const std::string& path) {
    // The sum grows until the walk ends or reports an error, so a walk cut short returns what it
    // has counted so far; a folder that cannot be opened gives 0.
    int64_t total = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator
             it(path, std::filesystem::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        struct stat info {};
        if (lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            total += info.st_size;
    }
    return total;
}

} // namespace

// Tests the nine permission bits from the owner's read bit downwards. The file type bits may be
// left in: 0100644 gives "rw-r--r-- (644)", because the octal part is masked with 0777, which also
// keeps it to three digits.
std::string permissionText(unsigned mode) {
    static constexpr char letters[] = "rwxrwxrwx";
    std::string out;
    for (int bit = 0; bit < 9; ++bit)
        out.push_back(mode & (0400u >> bit) ? letters[bit] : '-');
    char octal[8];
    std::snprintf(octal, sizeof octal, "%03o", mode & 0777u);
    return out + " (" + octal + ")";
}

std::vector<std::pair<std::string, std::string>> fileInfo(const std::string& path, const std::string& home) {
    std::vector<std::pair<std::string, std::string>> lines{{"Path", homeRelative(path, home)}};
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        lines.emplace_back("Kind", "Not found");
        return lines;
    }
    lines.emplace_back("Kind", kindText(info.st_mode));
    lines.emplace_back("Size", Format::bytes(S_ISDIR(info.st_mode) ? folderBytes(path) : info.st_size));
    lines.emplace_back("Modified", timeText(info.st_mtim));
    lines.emplace_back("Accessed", timeText(info.st_atim));
    lines.emplace_back("Changed", timeText(info.st_ctim));
    lines.emplace_back("Owner", ownerText(info.st_uid));
    lines.emplace_back("Group", groupText(info.st_gid));
    lines.emplace_back("Permissions", permissionText(info.st_mode));
    return lines;
}

} // namespace kestrova::app::manager
