#include "VolumeCapacity.h"

#include <sys/statvfs.h>

#include <limits>

namespace kestrova::app {
namespace {

// Block counts times block size, clamped rather than wrapped on a file system that reports more
// than a signed 64-bit count can hold.
int64_t bytesOf(unsigned long long blocks, unsigned long long blockSize) {
    constexpr auto limit = static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
    if (blockSize != 0 && blocks > limit / blockSize)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(blocks * blockSize);
}

} // namespace

VolumeCapacity VolumeCapacity::of(const std::string& path, const StatFs& statFs) {
    struct statvfs figures {};
    if (path.empty() || !statFs || statFs(path.c_str(), &figures) != 0)
        return {};
    const int64_t total = bytesOf(figures.f_blocks, figures.f_frsize);
    if (total <= 0)
        return {};
    // What the user can still write: the blocks kept for root count as used.
    const int64_t available = bytesOf(figures.f_bavail, figures.f_frsize);
    VolumeCapacity capacity;
    capacity.total = total;
    capacity.used = available >= total ? 0 : total - available;
    capacity.purgeable = 0;
    return capacity;
}

VolumeCapacity VolumeCapacity::of(const std::string& path) {
    return of(path, [](const char* p, struct statvfs* out) { return ::statvfs(p, out); });
}

} // namespace kestrova::app
