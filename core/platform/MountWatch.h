// Tells when this process's mount table has changed: the kernel marks /proc/self/mountinfo with an
// exceptional condition (POLLPRI, POLLERR) after each mount made or gone, and a poll takes the mark
// away again. Asking costs one poll, so a long walk can ask before every step it must not take
// across a mount.
#pragma once

#include "UniqueFd.h"

namespace kestrova {

class MountWatch {
public:
    MountWatch();

    // True when a mount was made or went since the watch began or since the last call that said so;
    // also true when the table cannot be watched, so the caller reads it again rather than trust it.
    bool changed();

private:
    UniqueFd fd_;
};

} // namespace kestrova
