// How full the volume holding the mapped folder is, for the disk map's storage bar: total and
// available space from statvfs. Linux frees no space on demand, so nothing counts as purgeable.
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

    bool operator==(const VolumeCapacity&) const = default;

    // All three are 0 when the file system cannot be read.
    static VolumeCapacity of(const std::string& path, const StatFs& statFs);
    static VolumeCapacity of(const std::string& path);
};

} // namespace kestrova::app
