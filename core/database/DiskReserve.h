// A little space held back beside the database for the moment its disk fills up: a removal run
// must record what it does, and removing is what frees the disk. The reserve is a file holding
// blocks past its end. Where the user filled the disk, its blocks are given up when a write finds
// no room, so the run's rows fit, and taken again once there is; the file itself stays, for a disk
// whose metadata is full takes no new one. The write-ahead log holds room of its own past its end.
// Where the disk refuses a run's journal any room, the reserve's file is that journal until the run
// is done with it (RunJournal): the reserve reads as empty, and one that does not holds a run's
// record, which nothing here gives up.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrova {

class DiskReserve {
public:
    static constexpr const char* fileName = "kestrova.reserve";
    // Room for a run's row, a few batches of log rows and the write-ahead log's pages for them.
    static constexpr int64_t bytes = 2 * 1024 * 1024;
    // Room the write-ahead log holds past its end, at least: a run's row, its last rows and a
    // start's recovery, each a few of the database's 64 KB pages.
    static constexpr int64_t logBytes = 4 * 1024 * 1024;
    // The room it holds for a database whose identifier indexes have `identifiers` entries: a batch
    // of a run's rows writes over nearly every page of the findings' and the log rows' indexes
    // (their keys are random), so on a disk with no room to give the log needs that room of its
    // own, or each batch would be refused. Never more than `mostLogBytes`.
    static int64_t logBytesFor(int64_t identifiers) {
        // An entry of a 36-character key and its row number, with the slack of its page.
        constexpr int64_t perIdentifier = 48;
        return std::clamp<int64_t>(1024 * 1024 + identifiers * perIdentifier, logBytes, mostLogBytes);
    }
    static constexpr int64_t mostLogBytes = 32 * 1024 * 1024;
    // Room the database file keeps as free pages, for the pages a run's rows add (AppDatabase).
    static constexpr int64_t fileBytes = 2 * 1024 * 1024;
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
    // Gives the reserve's blocks up, the file staying for them to be taken again (where the disk
    // refuses even that, the file goes); true when there were some to give.
    bool release() const;
    // Whether the reserve's file holds a run's journal now: it reads as empty otherwise.
    static bool holdsJournal(int fd);
    // As keep(), after runs cut short in another process, which gave the reserve up for their
    // writes: on btrfs it is taken from the room they left as from a run's of this one.
    void retake() const {
        given_ = true;
        keep();
    }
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
    // Gives up every block of the file open as `fd`, `held` bytes of them at most, keeping the file.
    static bool empty(int fd, int64_t held);

    std::filesystem::path file_;
    // Given up by release() and not made again since.
    mutable bool given_ = false;
};

} // namespace kestrova
