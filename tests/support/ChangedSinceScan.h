// The ways an item can stop being the one a scan recorded while its path still leads to a file,
// for the tests of every removal service: each lays out a file, records it as a scan would, and
// changes the tree under it. A removal must refuse all of them and leave the file alone.
#pragma once

#include "platform/Clock.h"
#include "platform/FileInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrova::test {

enum class ScanChange {
    renamedOver,            // another file renamed over the path: a new inode
    recreatedWithSameInode, // deleted and made anew: ext4 hands out the freed inode number again
    parentSwappedForLink,   // the folder holding it moved, a link to it in its place
    linkHigherUp,           // the same two folders further up
};

inline const char* describe(ScanChange change) {
    switch (change) {
    case ScanChange::renamedOver:
        return "renamed over";
    case ScanChange::recreatedWithSameInode:
        return "recreated with the same inode";
    case ScanChange::parentSwappedForLink:
        return "parent swapped for a link";
    case ScanChange::linkHigherUp:
        return "a link swapped in higher up";
    }
    return "";
}

inline constexpr ScanChange allScanChanges[] = {ScanChange::renamedOver, ScanChange::recreatedWithSameInode,
                                                ScanChange::parentSwappedForLink, ScanChange::linkHigherUp};

struct ChangedSinceScan {
    std::filesystem::path path; // as the scan recorded it
    int64_t inode = 0;          // what the scan recorded
    std::string born;
    std::filesystem::path survivor; // where the file that must stay is now
    std::string content;            // what it holds
};

// `relative` lies at least two folders below `root`.
inline ChangedSinceScan changeAfterScan(const std::filesystem::path& root,
                                        const std::filesystem::path& relative, ScanChange change) {
    namespace fs = std::filesystem;
    const fs::path path = root / relative;
    const fs::path parent = path.parent_path();
    const fs::path grandparent = parent.parent_path();
    auto write = [](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    };
    write(path, "scanned");
    auto seen = FileInfo::read(path.string());
    EXPECT_TRUE(seen && seen->born) << "the file system records no birth time";
    ChangedSinceScan result{path, seen ? seen->inode : 0,
                            seen && seen->born ? Clock::string(*seen->born) : std::string(), path, "scanned"};
    switch (change) {
    case ScanChange::renamedOver:
        write(path.string() + ".new", "new");
        fs::rename(path.string() + ".new", path);
        result.content = "new";
        break;
    case ScanChange::recreatedWithSameInode: {
        fs::remove(path);
        write(path, "new");
        // The scan saw a file with this inode number born a day before: the one deleted since.
        auto now = FileInfo::read(path.string());
        result.inode = now ? now->inode : 0;
        result.born = now && now->born ? Clock::string(*now->born - std::chrono::hours(24)) : std::string();
        result.content = "new";
        break;
    }
    case ScanChange::parentSwappedForLink:
        fs::rename(parent, root / "elsewhere");
        fs::create_directory_symlink(root / "elsewhere", parent);
        result.survivor = root / "elsewhere" / path.filename();
        break;
    case ScanChange::linkHigherUp:
        fs::rename(grandparent, root / "elsewhere-up");
        fs::create_directory_symlink(root / "elsewhere-up", grandparent);
        result.survivor = root / "elsewhere-up" / parent.filename() / path.filename();
        break;
    }
    return result;
}

} // namespace kestrova::test
