// Mesa keeps the shaders it compiles in a cache folder whose index file it maps into memory,
// writable and shared. A page of that mapping the disk refuses when it is written back (a disk a
// download filled; on btrfs even a page written before, and while `df` still shows room) ends the
// program with SIGBUS the next time the driver touches it, whenever that is. So Mesa's cache is
// never on a disk: it goes to the user's runtime folder where that is memory, with the room of its
// index held before Mesa maps it, and is left off for the run anywhere else. A user who keeps no
// cache keeps none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace kestrova::app::ShaderCache {

// What Mesa's index takes (a count and 65,536 keys of 20 bytes: 1.25 MiB), with room to spare.
inline constexpr off_t indexRoom = 2 * 1024 * 1024;

// What to tell Mesa: the folder to keep its cache in (`folder`), or to keep none (`off`), or
// nothing. `runtime` is the user's runtime folder, `inMemory` whether it is memory (tmpfs), and
// `keptOff` whether the user's environment already turns Mesa's cache off.
struct Choice {
    std::optional<std::filesystem::path> folder;
    bool off = false;
    bool operator==(const Choice&) const = default;
};
Choice choose(const std::string& runtime, bool inMemory, bool keptOff);

// Whether an environment value turns a Mesa switch on, as Mesa reads it.
bool switchedOn(const char* value);

// Makes Mesa's index inside `folder` (where Mesa looks for it) and holds the room of its pages, so
// that no write into the mapping needs room the memory disk may not have then. False where it
// could not.
bool holdIndexRoom(const std::filesystem::path& folder);

// Applies choose() to this process's environment; before the window's first frame.
void keepOffTheDisk();

} // namespace kestrova::app::ShaderCache
