// A little space held back beside the database for the moment its disk fills up: a removal run
// must record what it does, and removing is what frees the disk. The reserve is an allocated file
// that is given up when a write finds no room, so the run's rows fit, and made again once there is.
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
    // less free room than the reserve itself.
    void keep() const;
    // Gives the reserve up; true when there was one to give.
    bool release() const;
    // Whether the disk holding the reserve has less free room than the reserve itself.
    bool diskFull() const;
    // The free room of the disk holding the reserve; nothing when it cannot be told.
    std::optional<int64_t> freeBytes() const;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

} // namespace kestrova
