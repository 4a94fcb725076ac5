// The item a removal run is about to move or delete, reached through its parent folder. The path
// is opened one component at a time without following a symbolic link, and the entry found there
// is compared with what the scan recorded, so a link swapped in anywhere on the way or a new file
// under the old name is never touched in the recorded item's place. The entry read is held open
// from then on, and a removal first renames the name away and compares what it took with the held
// entry: a file saved over the name after the check goes back, and only the checked entry goes.
#pragma once

#include "Error.h"
#include "platform/FileIdentity.h"
#include "platform/FileInfo.h"
#include "MountRoot.h"
#include "UniqueFd.h"
#include "models/Finding.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrova {

class MustStay;
class Trash;

class RemovalTarget {
public:
    enum class State {
        present, // the recorded item, or an item where nothing was recorded to compare
        missing, // nothing there; moving or deleting fails with the system's text
        changed, // a link on the way, or another file under the name
    };

    // What the scan recorded of the item; what is absent is not compared.
    struct Recorded {
        std::optional<int64_t> inode;
        // The birth time as stored (Clock text, whole seconds): compared only where `identity`
        // has no birth time, as in rows stored before it was kept.
        std::optional<std::string> born;
        FileIdentity identity;

        static Recorded of(const Finding& finding) {
            return {finding.inode, finding.createdAtFs, finding.identity()};
        }
    };

    // The folder an entry is read in: the descriptor it is open by, which folder it is and the
    // mount it lies on.
    struct Folder {
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
        MountIdentity mount;
    };

    // Opens the parent folder of the absolute, standardized `path` and reads the entry.
    explicit RemovalTarget(std::string path);
    // As above, in the folder `parent` that an earlier target of the same path's folder opened
    // (its folder(), with the descriptor of a parentCopy() that the caller keeps open for as long
    // as this target lives): the folder is the one the walk reached then, held since, so a run of
    // many items in one folder walks the path once rather than once per item. Refused (EINVAL)
    // when `path` is not directly in the folder `parentPath` names.
    RemovalTarget(std::string path, const std::string& parentPath, const Folder& parent);
    // A copy of the opened parent folder for the next item in it; closed when none was opened.
    UniqueFd parentCopy() const;
    // The parent folder as opened; its descriptor is this target's own.
    const Folder& folder() const { return folder_; }

    State check(const Recorded& recorded) const;

    const std::string& path() const { return path_; }
    int parentFd() const { return parentFd_; }
    const std::string& name() const { return name_; }
    // The entry as read when the target was made; absent when it is missing.
    const std::optional<FileInfo>& info() const { return info_; }
    // Why the entry could not be read (ENOENT when it is gone); 0 when it was.
    int error() const { return error_; }
    // Whether the entry is the root of a mount (a bind mount of the same disk included) or lies
    // on another file system than the folder it is in: such an item is left with all it holds.
    bool onAnotherFileSystem() const { return anotherFileSystem_; }
    // The entry's allocated bytes (a folder's whole tree), or `fallback` when it cannot be measured.
    int64_t sizeOr(int64_t fallback) const;

    // What a removal did that had to leave something of the item where it was.
    struct Emptied {
        // The item went whole: what it freed is what the caller measured or recorded.
        bool whole = true;
        // Otherwise the allocated bytes of what went.
        int64_t bytes = 0;
        // Entries that stayed because they could not go (a file system mounted there, a refusal),
        // and the first reason.
        int64_t entriesLeft = 0;
        std::string reason = {};
        // Entries that stayed because `MustStay` keeps them, and the first of them.
        int64_t kept = 0;
        std::string firstKept = {};
        // A stop request ended it between two entries: what had not gone by then stays.
        bool stopped = false;
    };

    // Both act only on the entry read when the target was made ("changed since scan" when another
    // has taken its name since, and that one is left where it is); they throw Error with the
    // system's text otherwise, also the one that kept the parent from opening. A folder holding
    // something that must stay (a file system mounted inside it, a path `stay` keeps) is never
    // taken whole: it is emptied around that, and the folders leading to it stay; when something
    // stayed for another reason than `stay`, they throw PartlyRemoved with the bytes that went.
    // Where they walk the item entry by entry, a stop request ends the walk between two entries
    // (Stopped); a move of the item whole is one rename and is never cut short.
    Emptied moveToTrash(const Trash& trash, const MustStay& stay, std::stop_token stop = {}) const;
    Emptied moveToTrash(const Trash& trash) const;
    // Removes the entry for good (a folder with everything in it, links never followed, never
    // reaching into another file system mounted inside), then the Trash's record of it when it
    // was an entry of a Trash. The entry is first renamed into a private folder made beside it
    // (same file system), checked there, and deleted from it; what stays goes back under its
    // name (PartlyRemoved). With no room for that folder (a full disk) it is deleted in place.
    // With `staging`, the private folder is the one it holds for this entry's folder (made there
    // when it holds none, or one for another folder): a run deleting many entries of one folder
    // makes one for all of them. Once a disk refused `staging` the folder or a move into it for
    // want of room, the entries on that disk are deleted in place at once. A stop request ends the
    // removal between two entries: what went is gone, the rest is back under the name (Stopped).
    class Staging;
    Emptied deleteForGood(const MustStay& stay, Staging* staging = nullptr, std::stop_token stop = {}) const;
    Emptied deleteForGood() const;

    // Empties the folder around what must stay: every entry that holds nothing to keep goes
    // whole (to `trash`, or for good when it is null), a folder holding something to keep is
    // walked into, and a folder left empty goes unless it is the item and `keepTop` is set.
    // Never fails: what could not go is counted with its first reason. A stop request ends it
    // between two entries, `stopped` set.
    Emptied emptyAround(const Trash* trash, const MustStay& stay, bool keepTop,
                        std::stop_token stop = {}) const;

    // The entry opened as a folder, without following a link; empty when it is none or is no
    // longer the entry that was read (errno then 0), or cannot be opened (errno says why).
    UniqueFd openFolder() const;

    // Deletes the entry `name` of the open folder `parentFd`, recorded as `path`; throws Error, or
    // PartlyRemoved when part of it stays (Stopped when a stop request ended it).
    static void deleteAt(int parentFd, const std::string& name, const std::string& path,
                         std::stop_token stop = {});

    // Prefix of the private folders deleteForGood() makes for a moment beside the entry.
    static constexpr const char* stagingPrefix = ".kestrova-removing-";

    // The reason given for what is left because another file system is mounted there.
    static constexpr const char* otherFileSystemText = "another file system";
    static constexpr const char* entriesLeftText = "Partly removed; entries left: ";
    // The reason given for an item that is itself a mount: nothing of it was touched.
    static constexpr const char* mountedItemText = "Left whole: another file system is mounted here";
    // The reason given for an item a stop request cut short.
    static constexpr const char* stoppedText = "Partly removed; stopped before the rest went";

    // The entry under the name is no longer the one read ("changed since scan"): it was left
    // where it is, or put back there. The same reason the check before a removal gives.
    class Changed : public Error {
    public:
        Changed();
    };

    // A removal that had to leave some of the item's entries where they were.
    class PartlyRemoved : public Error {
    public:
        PartlyRemoved(int64_t entriesLeft, std::string reason, std::optional<int64_t> bytesGone = {});
        int64_t entriesLeft() const { return entriesLeft_; }
        // The first reason an entry stayed, such as otherFileSystemText or the system's text.
        const std::string& reason() const { return reason_; }
        // The allocated bytes of what went, where the removal counted them.
        const std::optional<int64_t>& bytesGone() const { return bytesGone_; }

    protected:
        PartlyRemoved(const char* text, std::optional<int64_t> bytesGone);

    private:
        int64_t entriesLeft_;
        std::string reason_;
        std::optional<int64_t> bytesGone_;
    };

    // A removal a stop request ended between two entries (how many stay is not counted). Nothing
    // may have gone yet when the stop came before the first entry.
    class Stopped : public PartlyRemoved {
    public:
        explicit Stopped(std::optional<int64_t> bytesGone = {});
    };

private:
    // Whether the item is a folder that cannot be taken whole without taking what must stay:
    // `stay` keeps something below it, or (with `mounts`) a file system is mounted below it.
    bool holdsWhatStays(const MustStay& stay, bool mounts) const;
    // Where file systems are mounted below the item, named under the item's path.
    std::vector<std::string> mountsBelow() const;
    // Reads the entry `name_` of the opened parent folder.
    void readEntry();
    void ensureUnchanged() const;
    void deleteInPlace(std::stop_token stop) const;
    // Throws "changed since scan" unless the entry `name` of `dirFd` is the held one.
    void ensureHeld(int dirFd, const char* name) const;

    std::string path_;
    std::string name_;
    // Opened by this target, or none where it was given the folder.
    UniqueFd parent_;
    int parentFd_ = -1;
    Folder folder_;
    // The entry read, held (O_PATH) so its inode cannot be freed and its number handed on.
    UniqueFd held_;
    int error_ = 0;
    bool linkOnTheWay_ = false;
    bool anotherFileSystem_ = false;
    std::optional<FileInfo> info_;
};

// The private folder deleteForGood() moves entries into before it deletes them, kept for the next
// entry of the same folder; made when first needed, and removed again when the entries are of
// another folder or this goes. Between two entries it is empty.
class RemovalTarget::Staging {
public:
    Staging() = default;
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    ~Staging() { retire(); }

    // Removes the folder where it is empty; one holding what could not go back under its name is
    // left for the user to find, and the next entry gets a new one.
    void retire();
    // A disk refused the folder or a move into it for want of room: its metadata is full, and
    // every write there waits for it to find some.
    bool refusedRoom() const { return !noRoomOn_.empty(); }

private:
    friend class RemovalTarget;
    // Makes the folder in `parentFd` unless it is there already; false where the disk has no room
    // for it, or refused it or a move into it for room before. Throws Error for any other refusal.
    bool readyIn(const Folder& parent);
    void refusedRoomOn(dev_t device);

    UniqueFd parent_;
    dev_t parentDevice_ = 0;
    ino_t parentInode_ = 0;
    std::string name_;
    UniqueFd folder_;
    // The disks (by device) that refused the folder or a move into it for want of room. btrfs with
    // its metadata full makes the folder, then refuses the rename only after waiting for a commit
    // of the whole disk; a file unlinked in place needs no such room. Nothing that was refused for
    // room is asked again on that disk this run, as the Trash links a file once a move was refused.
    std::vector<dev_t> noRoomOn_;
};

} // namespace kestrova
