#include "helperclient/HelperClient.h"
#include "HelperTransport.h"
#include "HelperWire.h"
#include "helperclient/HelperRegistration.h"
#include "UniqueFd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <thread>

namespace kestrova {
namespace {

// One socket to the helper with its reader thread. Calls register under a request id, send their
// frame and wait; the reader hands each reply to the call with its id. When the socket ends or the
// helper sends something unreadable, every waiting call learns at once that the helper is gone.
class Connection {
public:
    explicit Connection(UniqueFd fd) : fd_(std::move(fd)), reader_([this] { readReplies(); }) {}
    ~Connection() {
        ::shutdown(fd_.get(), SHUT_RDWR);
        reader_.join();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool dead() {
        std::lock_guard guard(state_);
        return dead_;
    }

    HelperReply call(HelperRequest request, double seconds) {
        const uint64_t id = request.id;
        {
            std::lock_guard guard(state_);
            if (dead_)
                throw HelperError(HelperError::Kind::unreachable);
            pending_[id].op = request.op;
        }
        bool sent;
        {
            std::lock_guard guard(write_);
            sent = Socket::writeFrame(fd_.get(), encodeRequest(request));
        }
        // The clock is steady_clock (monotonic): changing the wall clock neither ends nor stretches a wait.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(seconds));
        std::unique_lock lock(state_);
        if (!sent)
            markDead(lock);
        arrived_.wait_until(lock, deadline, [&] { return pending_[id].reply || pending_[id].lost; });
        Pending done = std::move(pending_[id]);
        pending_.erase(id);
        if (done.reply)
            return std::move(*done.reply);
        if (done.lost)
            throw HelperError(HelperError::Kind::unreachable);
        // A reply that comes after this finds no waiting call and is dropped.
        throw HelperError(HelperError::Kind::timeout);
    }

private:
    struct Pending {
        HelperOp op = HelperOp::version;
        std::optional<HelperReply> reply;
        bool lost = false;
    };

    void markDead(std::unique_lock<std::mutex>&) {
        dead_ = true;
        for (auto& [id, pending] : pending_)
            if (!pending.reply)
                pending.lost = true;
        arrived_.notify_all();
    }

    void readReplies() {
        FrameReader reader(helperMaxFrameBytes);
        std::string frame;
        while (Socket::readFrame(fd_.get(), reader, frame) == Socket::ReadStatus::frame) {
            auto reply = decodeReply(frame);
            std::unique_lock lock(state_);
            if (!reply)
                break;
            auto it = pending_.find(reply->id);
            if (it == pending_.end())
                continue;
            if (!reply->answers(it->second.op))
                break;
            it->second.reply = std::move(*reply);
            arrived_.notify_all();
        }
        std::unique_lock lock(state_);
        markDead(lock);
    }

    UniqueFd fd_;
    std::mutex write_;
    std::mutex state_;
    std::condition_variable arrived_;
    std::map<uint64_t, Pending> pending_;
    bool dead_ = false;
    std::thread reader_; // last: started after everything it uses exists
};

} // namespace

struct HelperClient::Impl {
    std::filesystem::path socketPath;
    Timeouts timeouts;
    std::shared_ptr<const HelperRegistration> registration;
    std::mutex lock;
    std::shared_ptr<Connection> connection;
    std::atomic<uint64_t> nextId{1};

    // The one connection, made on first use and made again after it was lost.
    std::shared_ptr<Connection> connect() {
        std::lock_guard guard(lock);
        if (connection && connection->dead())
            connection.reset();
        if (!connection) {
            UniqueFd fd(Socket::connectTo(socketPath.string()));
            if (!fd)
                throw HelperError(HelperError::Kind::unreachable);
            connection = std::make_shared<Connection>(std::move(fd));
        }
        return connection;
    }

    HelperReply call(HelperRequest request, double seconds) {
        auto current = connect();
        request.id = nextId++;
        return current->call(std::move(request), seconds);
    }
};

HelperClient::HelperClient() : HelperClient(std::filesystem::path(helperSocketPath)) {}

HelperClient::HelperClient(std::filesystem::path socketPath)
    : HelperClient(std::move(socketPath), Timeouts{}, nullptr) {}

HelperClient::HelperClient(std::filesystem::path socketPath, Timeouts timeouts,
                           std::shared_ptr<const HelperRegistration> registration)
    : impl_(std::make_unique<Impl>()) {
    impl_->socketPath = std::move(socketPath);
    impl_->timeouts = timeouts;
    impl_->registration =
        registration ? std::move(registration) : std::make_shared<const HelperRegistration>();
}

HelperClient::~HelperClient() = default;

HelperClient::Status HelperClient::statusFromPlatform(int platformStatus) {
    switch (platformStatus) {
    case HelperRegistration::notRegistered:
        return Status::notRegistered;
    case HelperRegistration::enabled:
        return Status::enabled;
    case HelperRegistration::requiresApproval:
        return Status::requiresApproval;
    case HelperRegistration::notFound:
        return Status::notFound;
    default:
        return Status::unavailable;
    }
}

HelperClient::Status HelperClient::status() {
    return statusFromPlatform(impl_->registration->status());
}
void HelperClient::registerHelper() {
    impl_->registration->registerHelper();
}
void HelperClient::unregisterHelper() {
    impl_->registration->unregisterHelper();
}

std::string HelperClient::version() {
    HelperRequest request;
    request.op = HelperOp::version;
    return std::move(*impl_->call(std::move(request), impl_->timeouts.version).version);
}

std::vector<RemoveResult> HelperClient::remove(const std::vector<ManifestEntry>& manifest) {
    HelperRequest request;
    request.op = HelperOp::remove;
    request.manifest = encodeManifest(manifest);
    // Half the frame cap: the answer repeats every path with its result and must fit as well.
    if (request.manifest.size() > helperMaxFrameBytes / 2)
        throw Error(std::string(manifestTooLarge));
    auto reply = impl_->call(std::move(request), impl_->timeouts.remove);
    if (auto results = decodeResults(*reply.results))
        return std::move(*results);
    std::vector<RemoveResult> failed;
    failed.reserve(manifest.size());
    for (const auto& entry : manifest)
        failed.push_back({entry.path, false, 0, std::string(noReply)});
    return failed;
}

HelperClient::TaskReply HelperClient::runTask(HelperTask task, const std::string& extra) {
    HelperRequest request;
    request.op = HelperOp::runTask;
    request.task = std::string(wireName(task));
    request.extra = extra;
    auto reply = impl_->call(std::move(request), impl_->timeouts.runTask);
    return {*reply.ok, std::move(*reply.message), *reply.bytes};
}

HelperClient::LaunchItemReply HelperClient::removeLaunchItem(const std::string& plistPath) {
    HelperRequest request;
    request.op = HelperOp::removeLaunchItem;
    request.plist = plistPath;
    auto reply = impl_->call(std::move(request), impl_->timeouts.removeLaunchItem);
    return {*reply.ok, std::move(*reply.message)};
}

} // namespace kestrova
