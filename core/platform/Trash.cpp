#include "platform/Trash.h"

#include "Error.h"
#include "platform/SystemFolders.h"
#include "UniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

std::string systemText(int code) {
    return std::strerror(code);
}

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The item's absolute path with its folder resolved but the item itself kept (a link stays a link).
std::string absoluteItemPath(const std::string& path) {
    std::string parent = parentOf(path);
    char resolved[PATH_MAX];
    if (!realpath(parent.c_str(), resolved))
        return path;
    std::string result = resolved;
    if (result != "/")
        result += '/';
    return result + baseName(path);
}

// A trash folder of ours: a real directory (no link), owned by the user, created 0700 if missing.
bool ensurePrivateDirectory(const std::string& path, uid_t uid) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
        return false;
    return true;
}

bool ensureTrashLayout(const std::string& trash, uid_t uid) {
    return ensurePrivateDirectory(trash, uid) && ensurePrivateDirectory(trash + "/files", uid) &&
           ensurePrivateDirectory(trash + "/info", uid);
}

std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string candidateName(const std::string& name, int attempt) {
    if (attempt == 1)
        return name;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name + "." + std::to_string(attempt);
    return name.substr(0, dot) + "." + std::to_string(attempt) + name.substr(dot);
}

std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            out += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

enum class MoveOutcome { moved, crossDevice, failed };

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Writes the entry's record; false with errno when it cannot (EEXIST: the name has been taken).
bool writeRecord(const std::string& info, const std::string& content) {
    UniqueFd fd(open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return false;
    bool written = ::write(fd.get(), content.data(), content.size()) == static_cast<ssize_t>(content.size());
    int code = errno ? errno : EIO;
    fd.reset();
    if (!written) {
        unlink(info.c_str());
        errno = code;
    }
    return written;
}

// Renames the item into files/ under a name free in files/ and info/, checks what arrived there,
// then writes its record. Moving first means the check sees the entry that was really taken: a
// file renamed over the item in the meantime goes back, not to the trash under the item's record.
// The item is the entry `item` of the folder `itemDir` (AT_FDCWD: `item` is a whole path).
MoveOutcome moveInto(const std::string& trash, int itemDir, const std::string& item,
                     const std::string& recordedPath, const Trash::MovedCheck& check, std::string& newPath,
                     int& failure) {
    std::string name = baseName(item);
    std::string content =
        "[Trash Info]\nPath=" + percentEncode(recordedPath) + "\nDeletionDate=" + deletionDate() + "\n";
    std::string placed;
    int attempt = 1;
    for (; attempt < 10000 && placed.empty(); ++attempt) {
        std::string candidate = candidateName(name, attempt);
        if (exists(trash + "/info/" + candidate + ".trashinfo"))
            continue;
        std::string target = trash + "/files/" + candidate;
        if (renameat2(itemDir, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            placed = candidate;
            break;
        }
        if (errno == EEXIST)
            continue; // a files/ entry without a record: take the next name
        failure = errno;
        return failure == EXDEV ? MoveOutcome::crossDevice : MoveOutcome::failed;
    }
    if (placed.empty()) {
        failure = EEXIST;
        return MoveOutcome::failed;
    }
    auto putBack = [&] {
        renameat2(AT_FDCWD, (trash + "/files/" + placed).c_str(), itemDir, item.c_str(), RENAME_NOREPLACE);
    };
    if (check) {
        try {
            check(AT_FDCWD, (trash + "/files/" + placed).c_str());
        } catch (...) {
            putBack();
            throw;
        }
    }
    // Another trasher may take the record's name between the test above and now: the entry then
    // moves on to the next free name within the trash.
    for (;;) {
        if (writeRecord(trash + "/info/" + placed + ".trashinfo", content)) {
            newPath = trash + "/files/" + placed;
            return MoveOutcome::moved;
        }
        if (errno != EEXIST || attempt >= 10000) {
            failure = errno;
            putBack();
            return MoveOutcome::failed;
        }
        std::string next;
        for (++attempt; attempt < 10000; ++attempt) {
            std::string candidate = candidateName(name, attempt);
            if (exists(trash + "/info/" + candidate + ".trashinfo"))
                continue;
            if (renameat2(AT_FDCWD, (trash + "/files/" + placed).c_str(), AT_FDCWD,
                          (trash + "/files/" + candidate).c_str(), RENAME_NOREPLACE) == 0) {
                next = candidate;
                break;
            }
        }
        if (next.empty()) {
            failure = EEXIST;
            putBack();
            return MoveOutcome::failed;
        }
        placed = next;
    }
}

} // namespace

Trash::Trash() : Trash(homeTrashLocation(), SystemFolders::uid(), &Trash::mountTop) {}

std::string Trash::homeTrashLocation() {
    return (SystemFolders::applicationSupport() / "Trash").string();
}

Trash::Trash(std::string homeTrash, uid_t uid, TopdirLookup topdirOf)
    : homeTrash_(std::move(homeTrash)), uid_(uid), topdirOf_(std::move(topdirOf)) {}

std::string Trash::moveToTrash(const std::string& rawPath) const {
    struct stat item {};
    if (rawPath.empty() || lstat(rawPath.c_str(), &item) != 0)
        throw Error(systemText(rawPath.empty() ? ENOENT : errno));
    return moveEntry(AT_FDCWD, rawPath, item.st_dev, absoluteItemPath(rawPath), {});
}

std::string Trash::moveToTrashAt(int parentFd, const std::string& name, const std::string& path,
                                 const MovedCheck& check) const {
    struct stat item {};
    if (name.empty() || name.find('/') != std::string::npos ||
        fstatat(parentFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        throw Error(systemText(name.empty() || name.find('/') != std::string::npos ? EINVAL : errno));
    return moveEntry(parentFd, name, item.st_dev, path, check);
}

std::string Trash::moveEntry(int itemDir, const std::string& item, dev_t device, const std::string& path,
                             const MovedCheck& check) const {
    std::string newPath;
    int failure = 0;

    // The home trash takes items of its own file system.
    std::string dataHome = parentOf(homeTrash_);
    std::error_code ignored;
    std::filesystem::create_directories(dataHome, ignored);
    struct stat home {};
    bool sameFileSystem = stat(dataHome.c_str(), &home) == 0 && home.st_dev == device;
    if (sameFileSystem) {
        if (!ensureTrashLayout(homeTrash_, uid_))
            throw Error(noTrashText);
        auto outcome = moveInto(homeTrash_, itemDir, item, path, check, newPath, failure);
        if (outcome == MoveOutcome::moved)
            return newPath;
        if (outcome == MoveOutcome::failed)
            throw Error(systemText(failure));
        // Same device but another mount (a bind mount): its own top trash below.
    }

    // Anything else goes to the trash at the top of its own mount.
    std::string top = topdirOf_ ? topdirOf_(path) : std::string();
    if (!top.empty()) {
        std::string trash = (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(uid_);
        if (ensureTrashLayout(trash, uid_)) {
            std::string relative = path;
            std::string prefix = top == "/" ? "/" : top + "/";
            if (path.starts_with(prefix))
                relative = path.substr(prefix.size());
            auto outcome = moveInto(trash, itemDir, item, relative, check, newPath, failure);
            if (outcome == MoveOutcome::moved)
                return newPath;
            if (outcome == MoveOutcome::failed)
                throw Error(systemText(failure));
        }
    }
    throw Error(noTrashText);
}

void Trash::forgetInfo(const std::string& deletedPath) {
    std::string files = parentOf(deletedPath);
    if (baseName(files) != "files")
        return;
    std::string trash = parentOf(files);
    std::string trashName = baseName(trash);
    if (trashName != "Trash" && !trashName.starts_with(".Trash-"))
        return;
    std::string info = trash + "/info/" + baseName(deletedPath) + ".trashinfo";
    unlink(info.c_str());
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The Path key is percent-encoded as in URLs; a malformed escape makes the record unreadable.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace

std::optional<Trash::Record> Trash::recordOf(const std::string& entryPath) {
    const std::string files = parentOf(entryPath);
    if (baseName(files) != "files")
        return std::nullopt;
    const std::string trash = parentOf(files);
    std::ifstream in(trash + "/info/" + baseName(entryPath) + ".trashinfo");
    if (!in)
        return std::nullopt;
    std::string line;
    bool inSection = false;
    std::optional<std::string> path;
    std::string deletedAt;
    // A record is a few lines; anything far longer is not one.
    for (int lines = 0; lines < 64 && std::getline(in, line); ++lines) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with('[')) {
            inSection = line == "[Trash Info]";
            continue;
        }
        if (!inSection)
            continue;
        if (line.starts_with("Path="))
            path = percentDecoded(std::string_view(line).substr(5));
        else if (line.starts_with("DeletionDate="))
            deletedAt = line.substr(13);
    }
    if (!path || path->empty())
        return std::nullopt;
    // A trash at the top of a mount records paths relative to that top.
    if (path->front() != '/') {
        const std::string top = parentOf(trash);
        *path = (top == "/" ? std::string() : top) + "/" + *path;
    }
    return Record{*path, deletedAt};
}

bool Trash::reachedWithoutLinks(const std::string& from, const std::string& filesFolder) {
    std::string base = from;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    size_t start = 0;
    if (!base.empty() && filesFolder.size() > base.size() && filesFolder.starts_with(base) &&
        (base == "/" || filesFolder[base.size()] == '/'))
        start = base == "/" ? 1 : base.size() + 1;
    else
        start = parentOf(parentOf(filesFolder)).size() + 1;
    for (size_t end = filesFolder.find('/', start);; end = filesFolder.find('/', end + 1)) {
        std::string prefix = filesFolder.substr(0, end);
        struct stat st {};
        if (!prefix.empty() && lstat(prefix.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return false;
        if (end == std::string::npos)
            return true;
    }
}

std::string Trash::mountTop(const std::string& path) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    std::string best;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        if (!(fields >> id >> parent >> device >> root >> mountPoint))
            continue;
        mountPoint = unescapeMountField(mountPoint);
        bool holds = mountPoint == "/" || path == mountPoint ||
                     (path.starts_with(mountPoint) && path.size() > mountPoint.size() &&
                      path[mountPoint.size()] == '/');
        if (holds && mountPoint.size() >= best.size())
            best = mountPoint;
    }
    return best;
}

} // namespace kestrova
