#include "platform/VolumeCapacity.h"

#include <sys/statvfs.h>

namespace kestrova::app {

VolumeCapacity VolumeCapacity::of(const std::string& path) {
    struct statvfs info {};
    if (path.empty() || ::statvfs(path.c_str(), &info) != 0 || info.f_blocks == 0)
        return {};
    const auto unit = static_cast<int64_t>(info.f_frsize ? info.f_frsize : info.f_bsize);
    const int64_t total = static_cast<int64_t>(info.f_blocks) * unit;
    // The blocks kept for root count as used: the user cannot write them.
    const int64_t available = static_cast<int64_t>(info.f_bavail) * unit;
    return {total - available, 0, total};
}

} // namespace kestrova::app
