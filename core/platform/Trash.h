// Stands in for the user's Trash: the freedesktop Trash. Items on the home file system go to
// $XDG_DATA_HOME/Trash, others to the .Trash-UID folder at the top of their own mount. The item's
// .trashinfo record is written first (exclusively), then the item is renamed into files/ under the
// same name, and checked there when the caller asks (what was moved may not be what the caller
// checked, if something was renamed over it); a move that fails or does not pass the check takes
// its record away again. With no usable trash the move fails and the item is left where it was.
#pragma once

#include "Error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrova {

struct MountIdentity;

class Trash {
public:
    // Finds the top folder of the mount holding an absolute path.
    using TopdirLookup = std::function<std::string(const std::string& path)>;

    static constexpr const char* noTrashText = "There is no usable Trash for this item.";
    // The Trash was there, but the item's file system would not move it into it (a folder of an
    // overlay's lower layer, say); the system's words follow in brackets.
    static constexpr const char* refusedMoveText =
        "The Trash can't take this item: its file system refuses to move it";

    // The room a disk keeps free beside the records of what goes to its trash, for the writes that
    // go with them (the trash's folders, the program's own records).
    static constexpr int64_t spareBytes = 1024 * 1024;

    // A move refused because the disk holding the trash has no room for the item's record: every
    // move after it would be refused too.
    class NoRoom : public Error {
    public:
        using Error::Error;
    };

    // The current user's trash: $XDG_DATA_HOME/Trash, mount tops from /proc/self/mountinfo.
    Trash();
    // Where the current user's home trash is ($XDG_DATA_HOME/Trash): what the default trash moves
    // into is what the junk scan lists.
    static std::string homeTrashLocation();
    Trash(std::string homeTrash, uid_t uid, TopdirLookup topdirOf);

    const std::string& homeTrash() const { return homeTrash_; }

    // Moves the item (a link itself, not its target) into the trash; returns its new path.
    // Throws Error with the system's text, or noTrashText when no trash can take it.
    std::string moveToTrash(const std::string& path) const;
    // Looks at an entry that has just been moved into the trash (`dirFd`, `name`) and throws Error
    // when it is not the item meant; the entry is then moved back where it came from.
    using MovedCheck = std::function<void(int dirFd, const char* name)>;

    // The same for the entry `name` of the open folder `parentFd`, recorded as `path` (absolute):
    // the rename goes through the descriptor, so nothing on the way can be swapped for a link.
    std::string moveToTrashAt(int parentFd, const std::string& name, const std::string& path,
                              const MovedCheck& check = {}) const;

    // Whether the trash each of these items would go to can take them now: their disk has room
    // for their records (a block each, as ext4 gives a small file) besides some to spare, and
    // takes one. Moving an item there frees nothing on that disk; a full one refuses the records,
    // or gives them the last room it had. Anything but want of room (no trash at all, say) is left
    // for the move itself to report.
    bool hasRoomFor(const std::vector<std::string>& paths) const;

    // After an entry directly inside a trash's files/ folder was deleted for good: deletes its
    // .trashinfo record too. Anything else is left alone.
    static void forgetInfo(const std::string& deletedPath);

    // What the .trashinfo record of an entry directly inside a trash's files/ folder says: where
    // the entry was (absolute; a mount's trash records it relative to the mount's top) and when it
    // was trashed, as written (local time, "2026-12-14T10:03:00"). Nothing when the record is
    // missing or unreadable.
    struct Record {
        std::string originalPath;
        std::string deletedAt;
    };
    static std::optional<Record> recordOf(const std::string& entryPath);

    // Whether the trash's `filesFolder` (TRASH/files) is reached without a symbolic link: no
    // component below `from` (or, for a folder elsewhere, neither TRASH nor TRASH/files) is one.
    // A trash reached through a link is not a trash: what it shows belongs somewhere else.
    static bool reachedWithoutLinks(const std::string& from, const std::string& filesFolder);

    // The mount point of the longest entry of /proc/self/mountinfo holding `path`.
    static std::string mountTop(const std::string& path);

private:
    // The trash at the top of the mount holding `path` ($topdir/.Trash-UID); empty where there is
    // none to be had.
    std::string topTrashOf(const std::string& path) const;
    // Whether the trash an item of `mount` at `path` goes to has room for `records` records.
    bool roomOn(const MountIdentity& mount, const std::string& path, int64_t records) const;
    std::string moveEntry(int itemDir, const std::string& item, const MountIdentity& mount,
                          const std::string& path, const MovedCheck& check) const;

    std::string homeTrash_;
    uid_t uid_;
    TopdirLookup topdirOf_;
    // Rename refused for room on this run's disk: files go by a link and an unlink (see Trash.cpp).
    std::shared_ptr<std::atomic<bool>> linkFirst_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace kestrova
