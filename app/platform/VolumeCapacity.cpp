#include "platform/VolumeCapacity.h"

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

VolumeCapacity VolumeCapacity::of(const std::string& path) {
    return of(path, [](const char* p, struct statvfs* out) { return ::statvfs(p, out); });
}

VolumeCapacity VolumeCapacity::of(const std::string& path, const StatFs& statFs) {
    struct statvfs info {};
    if (path.empty() || !statFs || statFs(path.c_str(), &info) != 0)
        return {};
    const unsigned long long unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    const int64_t total = bytesOf(info.f_blocks, unit);
    if (total <= 0)
        return {};
    // The blocks kept for root count as used: the user cannot write them.
    const int64_t available = bytesOf(info.f_bavail, unit);
    return {available >= total ? 0 : total - available, 0, total};
}

} // namespace kestrova::app
