// How full the volume holding a folder is, read with statvfs: what is used, what the system could
// give back on demand beyond the free space, and the whole size. Linux keeps no purgeable space
// apart, so that share is always 0 and the free space is what an ordinary user may still write.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct statvfs;

namespace kestrova::app {

struct VolumeCapacity {
    // statvfs itself, or a stand-in in tests: 0 on success, -1 on failure.
    using StatFs = std::function<int(const char* path, struct statvfs* out)>;

    int64_t used = 0;
    int64_t purgeable = 0;
    int64_t total = 0;

    // All zero when the volume cannot be read.
    static VolumeCapacity of(const std::string& path);
    static VolumeCapacity of(const std::string& path, const StatFs& statFs);

    bool operator==(const VolumeCapacity&) const = default;
};

} // namespace kestrova::app
