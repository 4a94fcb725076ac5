// What the privileged helper will do for the user running the program, as a scan needs to know it
// before it offers an item only the helper can remove: nothing while it is off; everything while
// it is on and the user is an administrator; only the user's own items otherwise, since the helper
// refuses the system's to anyone else.
#pragma once

#include "HelperPolicy.h"

#include <string_view>

namespace kestrova {

struct HelperAccess {
    bool enabled = false;
    bool administrator = true;

    // Whether the helper is on, for a user it serves in full.
    HelperAccess(bool isEnabled) : enabled(isEnabled) {} // NOLINT(google-explicit-constructor)
    HelperAccess(bool isEnabled, bool isAdministrator) : enabled(isEnabled), administrator(isAdministrator) {}

    static constexpr std::string_view offReason =
        "Needs the privileged helper. Enable it in Settings ▸ General.";
    static constexpr std::string_view notAdministratorReason = HelperPolicy::administratorsOnlyText;
    static constexpr std::string_view notAdministratorTaskReason = HelperPolicy::administratorsOnlyTaskText;

    // Whether the helper removes the system's items for this user.
    bool serves() const { return enabled && administrator; }
    // Why such an item is locked; empty when it isn't. `task`: a maintenance task, not an item.
    std::string_view lockReason(bool task = false) const {
        if (!enabled)
            return offReason;
        if (!administrator)
            return task ? notAdministratorTaskReason : notAdministratorReason;
        return {};
    }
};

} // namespace kestrova
