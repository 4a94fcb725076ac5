// Copy-on-write file systems (btrfs) write every change to a file into new blocks, and keep the
// old ones until the change commits and no part of their extent is still in use. A database
// copied back page by page takes far more room than it holds there, and blocks held past a file's
// end promise nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/vfs.h>

namespace kestrova::CopyOnWrite {

// Whether `path` lies on a copy-on-write file system; `disk` is what statfs said of it.
bool under(const std::filesystem::path& path);
bool isCopyOnWrite(const struct statfs& disk);

// The room a btrfs disk can still give to files' data, `fd` anything open on it: what its data
// chunks hold unused, and what of the device no chunk holds yet, as a data chunk would take it,
// once a metadata chunk's worth is left for the metadata that has to grow too. statfs counts the
// unallocated room whole, which a disk whose data chunks are full may never give to data. Nothing
// where it cannot be told (another file system).
std::optional<int64_t> dataRoom(int fd);

// What a btrfs disk holds unused, `fd` anything open on it, by the kind of chunk that holds it.
// Nothing where it cannot be told (another file system).
struct Space {
    int64_t dataFree = 0;     // in data chunks
    int64_t metadataFree = 0; // in metadata chunks, less the global reserve no ordinary write may use
    int64_t unallocated = 0;  // of the devices, in no chunk yet
    int64_t dataCopies = 1, metadataCopies = 1;
    // Data and metadata share their chunks (a small disk): the room is counted as data's and
    // metadata's both.
    bool mixed = false;
    // The most a new data chunk takes of the unallocated room: a tenth of the disk, 1 GB at most.
    int64_t dataChunk = 0;
    // What a new metadata chunk takes (as much as metadata holds now, 256 MB at most).
    int64_t metadataChunk = 0;
};
std::optional<Space> space(int fd);

// Commits the disk holding `fd` (anything open on it), keeping errno; true when it did. btrfs gives
// back the blocks that changed files left, and the room its writes set aside, only when its
// transaction commits: on a full disk with other writes under way (the run's own records, another
// program) a small write can be refused for room that a commit then has. Worth a second try of a
// write refused for room, once.
bool commit(int fd);
bool commit(const std::filesystem::path& folder);

// Whether a write into the file open as `fd` goes to new blocks: it lies on a copy-on-write file
// system and was made before its folder had files written in place (or elsewhere). By descriptor:
// a file SQLite has open must not be opened and closed beside it.
bool copiesWritesTo(int fd);

// Has the files made in `folder` from now on written in place, as on any other disk (btrfs's
// "No_COW" attribute, which new files take from their folder). True where the folder has it; false
// on other file systems, or where it cannot be set.
bool writeInPlaceBelow(const std::filesystem::path& folder);

} // namespace kestrova::CopyOnWrite
