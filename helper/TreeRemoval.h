// The helper's removal of a folder tree: bottom-up through descriptors, as deep as the tree goes,
// at a cost that grows with the number of entries and not with depth squared, holding a bounded
// amount whatever the tree holds (beyond one number per file that has several names). It never
// leaves the file system it started on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrova {

class TreeRemoval {
public:
    struct Rules {
        // Otherwise only what `owner` owns is removed, and only folders it owns are entered.
        bool anyOwner = true;
        uid_t owner = 0;
        // Empty the folder and leave the folder itself.
        bool keepTop = false;
        // The inode the folder had when it was checked: another folder under its name is left.
        ino_t topInode = 0;
        // Paths relative to the folder ("a/b") that stay, with the folders leading to them: what the
        // user keeps on the ignore list. Their staying is no failure.
        std::vector<std::string> keep;
        // Asked every few entries; true ends the walk where it is.
        std::function<bool()> stop;
    };

    // A walk `stop` ended answers ECANCELED.
    struct Outcome {
        int error = 0;                        // the last failure met; 0 when everything asked for went
        // What `du` of the folder loses: the allocated bytes of what is gone, folders' own blocks
        // included (not the kept top folder's, which stays), a file with several names once.
        int64_t freed = 0;
        uint64_t removed = 0;                 // entries gone, folders included
        uint64_t stayed = 0;                  // entries that could not go (not the folders left around them)
        uint64_t kept = 0;                    // entries left because `keep` names them
        std::vector<std::string> stayedNames; // the first few of those, relative to the folder
    };

    // Folders one walk holds open at once; the others are opened again on the way back up.
    static constexpr size_t openLevels = 32;
    // What one walk may hold of the path it is on: deeper folders stay, counted.
    static constexpr size_t maxDepth = 16384;
    static constexpr size_t maxPathBytes = 1u << 20;
    static constexpr size_t namesShown = 3;

    // Removes the folder `name` of the open folder `parentFd` with everything in it.
    static Outcome run(int parentFd, const std::string& name, const Rules& rules);
};

} // namespace kestrova
