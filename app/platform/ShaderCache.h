// Mesa keeps the shaders it compiles in the user's cache folder, in files it maps into memory. On a
// disk with no room a page of those files is refused when first touched, and that ends the program
// (SIGBUS) the moment the window draws something it has no shader for yet, such as the disk map.
// Where the disk holding that folder is nearly full, Mesa's cache goes to the runtime folder (in
// memory) for this run, or is left off where there is none; a cache the user chose stays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::app::ShaderCache {

// Below this much free room the cache folder's disk counts as full.
inline constexpr int64_t roomBelow = 64 * 1024 * 1024;

// What to tell Mesa: the folder to keep its cache in (`folder`), or to keep none (`off`), or
// nothing. `free` is the free room of the disk holding the user's cache folder (unknown: nothing
// changes), `runtime` the user's runtime folder, `chosen` whether Mesa's cache is set already.
struct Choice {
    std::optional<std::filesystem::path> folder;
    bool off = false;
    bool operator==(const Choice&) const = default;
};
Choice choose(std::optional<int64_t> free, const std::string& runtime, bool chosen);

// Applies choose() to this process's environment; before the window's first frame.
void keepOffAFullDisk();

} // namespace kestrova::app::ShaderCache
