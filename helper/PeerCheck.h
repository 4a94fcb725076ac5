// Who is on the other end of a connection, and whether the helper serves it. The kernel's peer
// credentials name the process; its executable must be the installed main program, owned by root
// and writable by nobody else. That is no security boundary on its own: every request is also
// authorised by the caller's uid (see HelperCaller).
#pragma once

#include "HelperCore.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kestrova {

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

class PeerCheck {
public:
    using Log = std::function<void(std::string_view)>;

    PeerCheck(std::string trustedClient, Log log);

    static std::optional<PeerCredentials> credentials(int socketFd);
    // Logs why a peer is turned away, with the same texts whatever the platform checks.
    bool trusts(const PeerCredentials& peer) const;

private:
    std::string trustedClient_;
    Log log_;
};

// The uid's rights: root and members of the administrators' group are administrators; the home
// and the groups come from the password and group databases (none when the uid has no entry).
HelperCaller resolveCaller(uid_t uid, const std::string& adminGroup);

// The home a uid may work below: its standardized form when it is an absolute path, not "/", to a
// folder (not a link) owned by that uid; otherwise none. Accounts with "/" or a shared folder as
// their home must not have the whole system below their home.
std::string usableHome(std::string_view home, uid_t uid);

} // namespace kestrova
