/*
 * Keeps one descriptor open for the object's life, because the kernel remembers which changes were
 * seen per open file.
 */
#include "platform/MountWatch.h"

#include <fcntl.h>
#include <poll.h>

namespace kestrova {

MountWatch::MountWatch() : fd_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}

bool MountWatch::changed() {
    if (!fd_)
        return true;
    pollfd watched{fd_.get(), POLLPRI, 0};
    if (::poll(&watched, 1, 0) < 0)
        return true;
    return (watched.revents & (POLLPRI | POLLERR)) != 0;
}

} // namespace kestrova
