#include "platform/Trash.h"

#include "Error.h"
#include "platform/CopyOnWrite.h"
#include "platform/RealFolders.h"
#include "platform/SystemFolders.h"
#include "MountRoot.h"
#include "UniqueFd.h"

#include <algorithm>
#include <atomic>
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
#include <sys/statvfs.h>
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

// A trash folder of ours: a real directory (no link), owned by the user, created 0700 if missing.
// False otherwise, with errno ENOSPC or EDQUOT where the disk had no room to make it.
bool ensurePrivateDirectory(const std::string& path, uid_t uid) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) {
        errno = EPERM;
        return false;
    }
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

bool isNoRoom(int code) {
    return code == ENOSPC || code == EDQUOT;
}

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

// A new name for the file `item`, then its old one removed: what arrived is the item itself, the
// same file, before its old name goes. A cut between the two leaves the item in both places, never
// in neither. A folder has no second name (EISDIR). False with errno where it does not apply or fails.
bool linkedAcross(int itemDir, const std::string& item, const std::string& target) {
    struct stat before {};
    if (fstatat(itemDir, item.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISDIR(before.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (linkat(itemDir, item.c_str(), AT_FDCWD, target.c_str(), 0) != 0)
        return false;
    errno = 0;
    struct stat arrived {};
    struct stat still {};
    if (lstat(target.c_str(), &arrived) == 0 &&
        fstatat(itemDir, item.c_str(), &still, AT_SYMLINK_NOFOLLOW) == 0 && arrived.st_dev == still.st_dev &&
        arrived.st_ino == still.st_ino && still.st_ino == before.st_ino &&
        unlinkat(itemDir, item.c_str(), 0) == 0)
        return true;
    const int code = errno ? errno : EAGAIN;
    unlink(target.c_str());
    errno = code;
    return false;
}

// Moves the item to `target`; false with errno. btrfs asks a rename for about twice the metadata
// room of a link and an unlink each, and a disk whose data took its last chunk cannot grow its
// metadata: there a rename is refused for room (after waiting for a commit of the whole disk) while
// a link and an unlink still go. Once one was refused, the files after it go that way at once.
bool moveItem(int itemDir, const std::string& item, const std::string& target, std::atomic<bool>& linkFirst) {
    const bool linking = linkFirst.load(std::memory_order_relaxed);
    if (!linking && renameat2(itemDir, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    const int refused = linking ? ENOSPC : errno;
    if (refused != ENOSPC && refused != EDQUOT) {
        errno = refused;
        return false;
    }
    if (linkedAcross(itemDir, item, target)) {
        linkFirst.store(true, std::memory_order_relaxed);
        return true;
    }
    if (errno == EEXIST)
        return false;
    if (linking)
        return renameat2(itemDir, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
    errno = refused;
    return false;
}

// Writes the item's record under a name free in info/, then renames the item into files/ under
// that name, as the freedesktop Trash orders it: a move cut short leaves at worst a record without
// its entry, never an entry nobody can tell the origin of. What arrived is checked before the move
// counts (a file renamed over the item in the meantime goes back); a move that does not count
// takes its record away again. The item is the entry `item` of the folder `itemDir` (AT_FDCWD:
// `item` is a whole path).
MoveOutcome moveInto(const std::string& trash, int itemDir, const std::string& item,
                     const std::string& recordedPath, const Trash::MovedCheck& check, std::string& newPath,
                     int& failure, std::atomic<bool>& linkFirst) {
    const std::string name = baseName(item);
    const std::string content =
        "[Trash Info]\nPath=" + percentEncode(recordedPath) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const std::string candidate = candidateName(name, attempt);
        const std::string info = trash + "/info/" + candidate + ".trashinfo";
        const std::string target = trash + "/files/" + candidate;
        // A files/ entry of that name without a record is someone's too: the name is not free.
        if (exists(target))
            continue;
        // A record refused for room is tried once more after a commit of the disk (CopyOnWrite).
        if (!writeRecord(info, content) &&
            !(isNoRoom(errno) && CopyOnWrite::commit(trash) && writeRecord(info, content))) {
            if (errno == EEXIST)
                continue;
            failure = errno;
            return MoveOutcome::failed;
        }
        if (!moveItem(itemDir, item, target, linkFirst)) {
            failure = errno;
            unlink(info.c_str());
            if (failure == EEXIST)
                continue; // taken since the look above: the next name
            return failure == EXDEV ? MoveOutcome::crossDevice : MoveOutcome::failed;
        }
        if (check) {
            try {
                check(AT_FDCWD, target.c_str());
            } catch (...) {
                // What cannot go back keeps its record: it stays in the Trash with its origin.
                if (renameat2(AT_FDCWD, target.c_str(), itemDir, item.c_str(), RENAME_NOREPLACE) == 0)
                    unlink(info.c_str());
                throw;
            }
        }
        newPath = target;
        return MoveOutcome::moved;
    }
    failure = EEXIST;
    return MoveOutcome::failed;
}

// The error of a move that failed with `code`.
[[noreturn]] void throwFailure(int code) {
    if (isNoRoom(code))
        throw Trash::NoRoom(systemText(code));
    throw Error(systemText(code));
}

// The mount of `path`, or of the nearest folder above it that is there.
MountIdentity mountAtOrAbove(std::string path) {
    for (;; path = parentOf(path)) {
        const MountIdentity mount = mountIdentity(AT_FDCWD, path.c_str());
        if (mount.known || path == "/" || path == ".")
            return mount;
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
    return moveEntry(AT_FDCWD, rawPath, mountIdentity(AT_FDCWD, rawPath.c_str()), RealFolders::of(rawPath),
                     {});
}

std::string Trash::moveToTrashAt(int parentFd, const std::string& name, const std::string& path,
                                 const MovedCheck& check) const {
    struct stat item {};
    if (name.empty() || name.find('/') != std::string::npos ||
        fstatat(parentFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        throw Error(systemText(name.empty() || name.find('/') != std::string::npos ? EINVAL : errno));
    return moveEntry(parentFd, name, mountIdentity(parentFd, name.c_str()), path, check);
}

std::string Trash::moveEntry(int itemDir, const std::string& item, const MountIdentity& mount,
                             const std::string& path, const MovedCheck& check) const {
    std::string newPath;
    int failure = 0;

    // The home trash takes items of its own file system.
    std::string dataHome = parentOf(homeTrash_);
    std::error_code made;
    std::filesystem::create_directories(dataHome, made);
    // By mount, not device: on an overlay a file reports its layer's device, a folder the overlay's.
    bool sameFileSystem = mountIdentity(AT_FDCWD, dataHome.c_str()).sameMountAs(mount);
    // A disk with no room to make the Trash is full, whatever else it has: said as such, the run
    // stops rather than failing every item with no Trash. The data home's own folders count too.
    if (isNoRoom(made.value()) && mountAtOrAbove(dataHome).sameMountAs(mount))
        throwFailure(made.value());
    if (sameFileSystem) {
        if (!ensureTrashLayout(homeTrash_, uid_)) {
            if (isNoRoom(errno))
                throwFailure(errno);
            throw Error(noTrashText);
        }
        auto outcome = moveInto(homeTrash_, itemDir, item, path, check, newPath, failure, *linkFirst_);
        if (outcome == MoveOutcome::moved)
            return newPath;
        if (outcome == MoveOutcome::failed)
            throwFailure(failure);
        // Same device but another mount (a bind mount): its own top trash below.
    }

    // Anything else goes to the trash at the top of its own mount.
    if (const std::string trash = topTrashOf(path); !trash.empty()) {
        const std::string top = parentOf(trash);
        if (!ensureTrashLayout(trash, uid_)) {
            if (isNoRoom(errno))
                throwFailure(errno);
        } else {
            std::string relative = path;
            std::string prefix = top == "/" ? "/" : top + "/";
            if (path.starts_with(prefix))
                relative = path.substr(prefix.size());
            auto outcome = moveInto(trash, itemDir, item, relative, check, newPath, failure, *linkFirst_);
            if (outcome == MoveOutcome::moved)
                return newPath;
            if (outcome == MoveOutcome::failed)
                throwFailure(failure);
        }
    }
    // A trash that the item's own file system refused to move into says so, not that none was found.
    if (failure == EXDEV)
        throw Error(std::string(refusedMoveText) + " (" + systemText(EXDEV) + ").");
    throw Error(noTrashText);
}

std::string Trash::topTrashOf(const std::string& path) const {
    const std::string top = topdirOf_ ? topdirOf_(path) : std::string();
    // A mount's own root is never given a Trash inside itself: it cannot be moved out of it.
    if (top.empty() || top == path)
        return {};
    return (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(uid_);
}

bool Trash::hasRoomFor(const std::vector<std::string>& paths) const {
    // By disk: the first item of each names it, the others add to its records.
    struct OnDisk {
        dev_t device;
        std::string path;
        int64_t records;
    };
    std::vector<OnDisk> disks;
    for (const auto& path : paths) {
        struct stat item {};
        if (path.empty() || lstat(path.c_str(), &item) != 0)
            continue;
        auto disk = std::ranges::find(disks, item.st_dev, &OnDisk::device);
        if (disk == disks.end())
            disks.push_back({item.st_dev, path, 1});
        else
            ++disk->records;
    }
    for (const auto& disk : disks)
        if (!roomOn(mountIdentity(AT_FDCWD, disk.path.c_str()), RealFolders::of(disk.path), disk.records))
            return false;
    return true;
}

bool Trash::roomOn(const MountIdentity& mount, const std::string& path, int64_t records) const {
    // The same trash a move would choose: the home trash for its own file system, else the one
    // at the top of the item's mount.
    const std::string dataHome = parentOf(homeTrash_);
    std::error_code made;
    std::filesystem::create_directories(dataHome, made);
    if (isNoRoom(made.value()) && mountAtOrAbove(dataHome).sameMountAs(mount))
        return false;
    std::string trash;
    if (mountIdentity(AT_FDCWD, dataHome.c_str()).sameMountAs(mount)) {
        trash = homeTrash_;
    } else {
        trash = topTrashOf(path);
        if (trash.empty())
            return true;
    }
    if (!ensureTrashLayout(trash, uid_))
        return !isNoRoom(errno);
    // What the user may still write there (not root's share of an ext4 disk), less the records.
    struct statvfs disk {};
    if (statvfs(trash.c_str(), &disk) == 0) {
        const auto free = static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
        if (free < records * static_cast<int64_t>(disk.f_bsize) + spareBytes)
            return false;
    }
    // And one record as large as the item's own, under a name no reader of the Trash takes for
    // one: a quota shows in no count of the disk.
    const std::string probe = trash + "/info/.room-" + std::to_string(getpid());
    const std::string content =
        "[Trash Info]\nPath=" + percentEncode(path) + "\nDeletionDate=" + deletionDate() + "\n";
    unlink(probe.c_str());
    if (!writeRecord(probe, content))
        return !isNoRoom(errno);
    unlink(probe.c_str());
    return true;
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
