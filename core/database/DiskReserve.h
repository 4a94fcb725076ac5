// A little space held back beside the database for the moment its disk fills up: a removal run
// must record what it does, and removing is what frees the disk. The reserve is a file holding
// blocks past its end. Where the user filled the disk, it is given up when a write finds no room,
// so the run's rows fit, and made again once there is. Where root filled it into the blocks ext4
// keeps for root, a block given up goes to root: there the reserve is handed to a record as the
// file it is (a run's journal), and the write-ahead log holds room of its own past its end, so the
// records are written into blocks the program's files already hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrova {

class DiskReserve {
public:
    static constexpr const char* fileName = "kestrova.reserve";
    // Room for a run's row, a few batches of log rows and the write-ahead log's pages for them.
    static constexpr int64_t bytes = 2 * 1024 * 1024;
    // Room the write-ahead log holds past its end: a run's row, its last rows and a start's recovery,
    // each a few of the database's 64 KB pages.
    static constexpr int64_t logBytes = 4 * 1024 * 1024;
    // What the user is told when even the reserve leaves no room to record a removal.
    static constexpr const char* fullText = "The disk is full: free some space before cleaning";
    // The same when a run could record no more of what it removed and stopped there.
    static constexpr const char* fullDuringRunText =
        "The disk is full: the run stopped so that nothing goes unrecorded; free some space before cleaning "
        "again";
    // The same when a scan could not store what it found.
    static constexpr const char* fullScanText = "The disk is full: free some space before scanning";

    explicit DiskReserve(std::filesystem::path folder) : file_(std::move(folder) / fileName) {}

    // Allocates the reserve where it is missing or short; nothing when the disk would be left with
    // less free room than the reserve itself. On btrfs one this process gave up is taken again
    // wherever the room is there.
    void keep() const;
    // Gives the reserve up; true when there was one to give.
    bool release() const;
    // Makes the reserve `file` (on the same disk), whose blocks it then holds: a file reading as
    // zeros, with room to grow into. True when there was a reserve to hand over.
    bool handTo(const std::filesystem::path& file) const;
    // Makes `file`, once handed the reserve, the reserve again with every block it holds: given
    // back to the disk, they would go to root where root filled it, and the next run would find no
    // room to record itself. False where there is a reserve already, or `file` holds no blocks.
    bool takeBack(const std::filesystem::path& file) const;
    // Keeps `room` bytes of blocks past the end of `file` (created when missing), for it to grow
    // into whatever room the disk has then; nothing when the disk would be left with less free
    // room than twice that.
    void keepPastEnd(const std::filesystem::path& file, int64_t room) const;
    // The same for the file open as `fd`.
    void keepPastEnd(int fd, int64_t room) const;
    // Below this much free room a disk counts as nearly full: its free room is read with care, and
    // writes are made one after another so that a refusal is seen at once.
    static constexpr int64_t nearlyFullBelow = 256 * 1024 * 1024;
    bool nearlyFull() const;
    // Whether the disk holding the reserve has less free room than the reserve itself.
    bool diskFull() const;
    // The free room of the disk holding the reserve; nothing when it cannot be told.
    std::optional<int64_t> freeBytes() const;

    const std::filesystem::path& file() const { return file_; }

    // Whether the disk has room to hold `room` bytes back and as much again besides; a disk whose
    // room cannot be told has.
    bool roomToSpare(int64_t room) const;

private:
    static bool holdPastEnd(int fd, int64_t end, int64_t room);

    std::filesystem::path file_;
    // Given up by release() and not made again since.
    mutable bool given_ = false;
};

} // namespace kestrova
