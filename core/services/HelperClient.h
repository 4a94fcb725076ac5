// The main program's side of the privileged helper: registration status and the four calls, each
// bounded by its own time-out. Calls are virtual so services can be tested against a stand-in.
#pragma once

#include "Error.h"
#include "HelperProtocol.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kestrova {

class HelperError : public Error {
public:
    enum class Kind { unreachable, timeout };
    static constexpr const char* unreachableText = "The helper isn't running.";
    static constexpr const char* timeoutText = "The helper didn't answer in time.";

    explicit HelperError(Kind kind) : Error(kind == Kind::unreachable ? unreachableText : timeoutText), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class HelperClient {
public:
    enum class Status { notRegistered, requiresApproval, enabled, notFound, unavailable };

    struct TaskReply {
        bool ok = false;
        std::string message;
        int64_t bytes = 0;
    };
    struct LaunchItemReply {
        bool ok = false;
        std::string message;
    };

    HelperClient();
    // Talks to the helper on another socket (tests start their own helper there).
    explicit HelperClient(std::filesystem::path socketPath);
    virtual ~HelperClient();
    HelperClient(const HelperClient&) = delete;
    HelperClient& operator=(const HelperClient&) = delete;

    virtual Status status();
    virtual void registerHelper();
    virtual void unregisterHelper();

    // 10 s
    virtual std::string version();
    // 600 s; one result per entry, in order.
    virtual std::vector<RemoveResult> remove(const std::vector<ManifestEntry>& manifest);
    // 900 s
    virtual TaskReply runTask(HelperTask task, const std::string& extra);
    // 10 s
    virtual LaunchItemReply removeLaunchItem(const std::string& plistPath);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kestrova
