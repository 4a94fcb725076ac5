// A little space held back beside the database for the moment its disk fills up: a removal run
// must record what it does, and removing is what frees the disk. The reserve is a file holding
// blocks past its end. It stays the program's whatever run comes: where the disk refuses a run's
// journal any room, the reserve's file is that journal until the run is done with it (RunJournal),
// written in place, and reads as empty again after; one that does not holds a run's record, which
// nothing here gives up. Its blocks go to the disk only where the database could not be opened
// otherwise, and are taken again once there is room; the file itself stays, for a disk whose
// metadata is full takes no new one. The write-ahead log holds room of its own past its end.
// Beside the reserve the program holds a loan of as much again, for the writes of a run the disk
// refuses (the database's pages past the room they hold): it gives the loan to the disk then, and
// takes it back once there is room. A copy-on-write disk (btrfs) wants free room for every write,
// even one into blocks a file holds, and a new small file (a record in the Trash): there the loan
// is given ahead of a run's writes. Another program filling the disk may take the loan meanwhile,
// never the reserve.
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
    // The loan's file and its room: what the writes of a run need free at once (the database's
    // batch, the Trash's records waiting to be written out).
    static constexpr const char* loanFileName = "kestrova.loan";
    static constexpr int64_t loanBytes = 2 * 1024 * 1024;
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

    explicit DiskReserve(std::filesystem::path folder)
        : file_(folder / fileName), loan_(std::move(folder) / loanFileName) {}

    // Allocates the reserve, then the loan, where missing or short; nothing when the disk would be
    // left with less free room than that. On btrfs what this process gave up is taken again
    // wherever the room is there.
    void keep() const;
    // Gives the reserve's blocks up, the file staying for them to be taken again (where the disk
    // refuses even that, the file goes); true when there were some to give. Only for a database
    // that could not be opened otherwise: a run never gives the reserve up.
    bool release() const;
    // Gives the loan's blocks to the disk, as release() does the reserve's; true when there were
    // some to give.
    bool lend() const;
    // Whether the reserve's file holds a run's journal now: it reads as empty otherwise.
    static bool holdsJournal(int fd);
    // As keep(), after runs cut short in another process, which lent the loan for their writes (or
    // whose start gave the reserve up): on btrfs it is taken from the room they left as from a run's
    // of this one.
    void retake() const {
        given_ = true;
        lent_ = true;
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
    // Gives up the blocks of `file` (see release()); true when there were some.
    static bool giveUp(const std::filesystem::path& file);
    // Holds `room` in `file` (keep()); `given` where this process gave it up, and is told whether
    // some is still to be taken again.
    void hold(const std::filesystem::path& file, int64_t room, bool& given) const;

    std::filesystem::path file_;
    std::filesystem::path loan_;
    // Given up by release() (the reserve) or lend() (the loan) and not made again since.
    mutable bool given_ = false;
    mutable bool lent_ = false;
};

} // namespace kestrova
