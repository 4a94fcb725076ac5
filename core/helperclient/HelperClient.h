// The main program's side of the privileged helper: registration status and the four calls, each
// bounded by its own time-out. Calls are virtual so services can be tested against a stand-in.
#pragma once

#include "Error.h"
#include "HelperProtocol.h"
#include "database/EnumText.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kestrova {

// `unreachable`: the request never reached a helper that read it, so nothing was done. `stopped`,
// `timeout` and `ended`: it was read and no answer came, so some of it may have been done; `ended`
// when the program, ending, hung up before the answer came.
class HelperError : public Error {
public:
    enum class Kind { unreachable, timeout, stopped, ended };
    static constexpr const char* unreachableText = "The helper isn't running.";
    static constexpr const char* timeoutText = "The helper didn't answer in time.";
    static constexpr const char* stoppedText = "The helper stopped before it answered.";
    static constexpr const char* endedText = "The program was closed before the helper answered.";

    // `stoppedOnHangUp`: a time-out (or an end) after which the helper ended the connection in
    // turn, having put the request down.
    explicit HelperError(Kind kind, bool stoppedOnHangUp = false)
        : Error(textOf(kind)), kind_(kind), stoppedOnHangUp_(stoppedOnHangUp) {}
    Kind kind() const { return kind_; }
    // Whether the helper is known to have stopped working on the request when the call gave up.
    bool stoppedOnHangUp() const { return stoppedOnHangUp_; }
    // Whether the helper may have done some of what it was asked.
    bool mayHaveActed() const { return kind_ != Kind::unreachable; }
    // The same, for an error text a result carries in place of the helper's answer.
    static bool mayHaveActed(std::string_view text) {
        return text == timeoutText || text == stoppedText || text == endedText;
    }

    static const char* textOf(Kind kind) {
        switch (kind) {
        case Kind::unreachable:
            return unreachableText;
        case Kind::timeout:
            return timeoutText;
        case Kind::ended:
            return endedText;
        case Kind::stopped:
            break;
        }
        return stoppedText;
    }

private:
    Kind kind_;
    bool stoppedOnHangUp_;
};

class HelperRegistration;

class HelperClient {
public:
    // Only `enabled` lets the program use the helper. Raw values as listed in EnumTexts below.
    enum class Status { notRegistered, requiresApproval, enabled, notFound, unavailable };

    // How long each call waits for its reply, in seconds on a monotonic clock. Tests shorten them.
    // Removal, tasks and launch items may first wait for an administrator's consent through polkit
    // (helperAuthorizationSeconds), and the helper does not say when that wait ended: a removal's
    // 600 s and a launch item's 10 s of work come on top of it, so a slow answer to the password
    // dialog does not cut the work short; tasks already outlast it.
    // A call that runs out of time hangs up, which stops the helper, and waits up to `stopping`
    // for the helper to end the connection before it reports the time-out.
    struct Timeouts {
        double version = 10.0;
        double remove = helperAuthorizationSeconds + 600.0;
        double runTask = 900.0;
        double removeLaunchItem = helperAuthorizationSeconds + 10.0;
        double stopping = 10.0;
    };

    // The platform's registration numbers, mapped by meaning: 0 not registered, 1 enabled,
    // 2 requires approval, 3 not found, anything else unavailable.
    static Status statusFromPlatform(int platformStatus);

    // `partly`: a failure of which some part was done (some scripts ran, a unit's links went).
    struct TaskReply {
        bool ok = false;
        std::string message;
        int64_t bytes = 0;
        bool partly = false;
    };
    struct LaunchItemReply {
        bool ok = false;
        std::string message;
        bool partly = false;
    };

    HelperClient();
    // Talks to the helper on another socket (tests start their own helper there).
    explicit HelperClient(std::filesystem::path socketPath);
    // `helperUid` is who must be listening on the socket: root, unless a test starts its helper as
    // another user. Anything else counts as a helper that isn't running.
    HelperClient(std::filesystem::path socketPath, Timeouts timeouts,
                 std::shared_ptr<const HelperRegistration> registration = nullptr, uid_t helperUid = 0);
    virtual ~HelperClient();
    HelperClient(const HelperClient&) = delete;
    HelperClient& operator=(const HelperClient&) = delete;

    // Read anew from the system on every call; never fails.
    virtual Status status();
    // Whether anything listens on the helper's socket (for the installed helper: whether systemd
    // holds its socket unit open), read from the kernel's table of local sockets. Nothing connects:
    // a connection would start the helper. Never fails; an unreadable table answers false.
    virtual bool listening();
    // The same, read from the text of such a table (/proc/net/unix).
    static bool listeningIn(std::string_view table, std::string_view socketPath);
    // Whether the helper serves the user running this program as an administrator (root, or a
    // member of the administrators' group), decided as the helper decides it; read anew each time.
    // Anyone else may have only their own items removed through it.
    virtual bool administrator();
    // Both throw kestrova::Error with the system's text when registration is refused.
    virtual void registerHelper();
    virtual void unregisterHelper();

    // Each call throws HelperError: `unreachable` when nothing listens on the socket, when what
    // listens does not run as root, or when the connection is lost before the helper read the
    // request; `stopped` when it is lost (or the answer is unreadable) after the helper read it;
    // `timeout` when the reply does not come in time, once the helper has stopped (or `stopping`
    // has passed); `ended` likewise when hangUp() came first. A time-out ends the connection, so
    // calls waiting on it beside it fail `stopped`.
    // 10 s
    virtual std::string version();
    // 600 s per request, after up to 300 s for an administrator's consent. One result per entry, in
    // order: the helper's, "bad path" for a path that is not UTF-8 (never sent), "no reply" where
    // the helper's answer cannot be read. A manifest goes in as many requests as keep each answer
    // within one frame; should one after the first fail, its entries and the rest carry that
    // failure's text, since earlier ones were done. An entry too large to be answered in one frame
    // throws kestrova::Error before anything is sent.
    virtual std::vector<RemoveResult> remove(const std::vector<ManifestEntry>& manifest);
    // 900 s
    virtual TaskReply runTask(HelperTask task, const std::string& extra);
    // 310 s: up to 300 s for an administrator's consent, then 10 s
    virtual LaunchItemReply removeLaunchItem(const std::string& path);

    // Any thread, when the program ends: nothing may keep it waiting for the helper. Every call
    // waiting for an answer gives up now as at its time-out (it hangs up, which stops the helper,
    // and waits up to `stopping` for the helper to end the connection), throwing `ended`; a call
    // made afterwards sends nothing and throws `unreachable`.
    void hangUp();

    static constexpr std::string_view noReply = "no reply";
    static constexpr std::string_view badPath = badPathText;
    static constexpr std::string_view manifestTooLarge = "The list of items for the helper is too large.";

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

template <> struct EnumTexts<HelperClient::Status> {
    static constexpr std::array<std::string_view, 5> texts{"notRegistered", "requiresApproval", "enabled",
                                                           "notFound", "unavailable"};
};

} // namespace kestrova
