#include "helperclient/HelperClient.h"
#include "HelperPolicy.h"
#include "HelperTransport.h"
#include "HelperWire.h"
#include "helperclient/HelperRegistration.h"
#include "UniqueFd.h"
#include "Utf8Text.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <sstream>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

namespace kestrova {
namespace {

// One socket to the helper with its reader thread. Calls register under a request id, send their
// frame and wait; the reader hands each reply to the call with its id. When the socket ends or the
// helper sends something unreadable, every waiting call learns at once that the helper is gone,
// and whether it had read the request: a helper that closes with a request unread resets the
// connection, one that read everything ends it cleanly.
class Connection {
public:
    explicit Connection(UniqueFd fd) : fd_(std::move(fd)), reader_([this] { readReplies(); }) {}
    ~Connection() {
        ::shutdown(fd_.get(), SHUT_RDWR);
        reader_.join();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The program is ending: every call waiting here gives up at once, as at its time-out.
    void hangUp() {
        std::lock_guard guard(state_);
        ending_ = true;
        arrived_.notify_all();
    }

    // Gone, hung up on, or idle long enough that the helper may be closing it: a request sent now
    // could cross the helper's close and be lost.
    bool spent() {
        std::lock_guard guard(state_);
        return dead_ || hungUp_ ||
               (pending_.empty() &&
                std::chrono::steady_clock::now() - lastUse_ > std::chrono::seconds(helperIdleSeconds) / 2);
    }

    // `stopping`: after a time-out, how long to wait for the helper to end the connection.
    HelperReply call(HelperRequest request, double seconds, double stopping) {
        const uint64_t id = request.id;
        {
            std::lock_guard guard(state_);
            // An ending program sends nothing more.
            if (dead_ || ending_)
                throw HelperError(HelperError::Kind::unreachable);
            pending_[id].op = request.op;
            // Counted as sent from before the first byte: the helper may read it at once.
            pending_[id].sent = true;
            lastUse_ = std::chrono::steady_clock::now();
        }
        bool sent;
        {
            std::lock_guard guard(write_);
            sent = Socket::writeFrame(fd_.get(), encodeRequest(request));
        }
        // The clock is steady_clock (monotonic): changing the wall clock neither ends nor stretches a wait.
        const auto deadline = std::chrono::steady_clock::now() + toDuration(seconds);
        std::unique_lock lock(state_);
        if (!sent) {
            // A frame cut short is never acted on.
            pending_[id].sent = false;
            markDead(lock, Socket::ReadStatus::broken);
        }
        arrived_.wait_until(lock, deadline,
                            [&] { return pending_[id].reply || pending_[id].lost || ending_; });
        if (!pending_[id].reply && !pending_[id].lost) {
            // The helper goes on with a request until its caller hangs up, so a call that gives up
            // hangs up, and waits until the helper has ended the connection: whatever the caller
            // then finds on disk is all the helper did. Any other call waiting on this connection
            // learns that the helper stopped before it answered.
            hungUp_ = true;
            ::shutdown(fd_.get(), SHUT_WR);
            const bool ended = arrived_.wait_until(
                lock, std::chrono::steady_clock::now() + toDuration(stopping), [&] { return dead_; });
            pending_.erase(id);
            lastUse_ = std::chrono::steady_clock::now();
            // A reply that came meanwhile is dropped: the caller looks at what was done instead.
            throw HelperError(ending_ ? HelperError::Kind::ended : HelperError::Kind::timeout, ended);
        }
        Pending done = std::move(pending_[id]);
        pending_.erase(id);
        lastUse_ = std::chrono::steady_clock::now();
        if (done.reply)
            return std::move(*done.reply);
        throw HelperError(!sent || done.unread ? HelperError::Kind::unreachable : HelperError::Kind::stopped);
    }

private:
    static std::chrono::steady_clock::duration toDuration(double seconds) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds));
    }

    struct Pending {
        HelperOp op = HelperOp::version;
        std::optional<HelperReply> reply;
        bool sent = false;
        bool lost = false;
        // Lost before the helper read it: nothing of it was done.
        bool unread = false;
    };

    // `end` is how the socket ended. A reset names no request: it tells that the one request
    // waiting was never read only when it is the only one.
    void markDead(std::unique_lock<std::mutex>&, Socket::ReadStatus end) {
        dead_ = true;
        const auto waiting = std::count_if(pending_.begin(), pending_.end(), [](const auto& entry) {
            return entry.second.sent && !entry.second.reply;
        });
        for (auto& [id, pending] : pending_)
            if (!pending.reply) {
                pending.lost = true;
                pending.unread = !pending.sent || (end == Socket::ReadStatus::unread && waiting <= 1);
            }
        arrived_.notify_all();
    }

    void readReplies() {
        FrameReader reader(helperMaxFrameBytes);
        std::string frame;
        Socket::ReadStatus status;
        while ((status = Socket::readFrame(fd_.get(), reader, frame)) == Socket::ReadStatus::frame) {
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
        markDead(lock, status);
    }

    UniqueFd fd_;
    std::mutex write_;
    std::mutex state_;
    std::condition_variable arrived_;
    std::map<uint64_t, Pending> pending_;
    bool dead_ = false;
    bool hungUp_ = false;
    bool ending_ = false;
    std::chrono::steady_clock::time_point lastUse_ = std::chrono::steady_clock::now();
    std::thread reader_; // last: started after everything it uses exists
};

// Whether the process listening on the other end runs as `uid`. The kernel records who made the
// listening socket; a stand-in bound by another user while the helper is down fails here.
bool servedBy(int fd, uid_t uid) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred &&
           cred.uid == uid;
}

} // namespace

struct HelperClient::Impl {
    std::filesystem::path socketPath;
    uid_t helperUid = 0;
    Timeouts timeouts;
    std::shared_ptr<const HelperRegistration> registration;
    std::mutex lock;
    std::shared_ptr<Connection> connection;
    bool ending = false;
    std::atomic<uint64_t> nextId{1};

    // The one connection, made on first use and made again after it was lost.
    std::shared_ptr<Connection> connect() {
        std::lock_guard guard(lock);
        if (ending)
            throw HelperError(HelperError::Kind::unreachable);
        if (connection && connection->spent())
            connection.reset();
        if (!connection) {
            UniqueFd fd(Socket::connectTo(socketPath.string()));
            if (!fd || !servedBy(fd.get(), helperUid))
                throw HelperError(HelperError::Kind::unreachable);
            connection = std::make_shared<Connection>(std::move(fd));
        }
        return connection;
    }

    HelperReply call(HelperRequest request, double seconds) {
        auto current = connect();
        request.id = nextId++;
        return current->call(std::move(request), seconds, timeouts.stopping);
    }
};

HelperClient::HelperClient() : HelperClient(std::filesystem::path(helperSocketPath)) {}

HelperClient::HelperClient(std::filesystem::path socketPath)
    : HelperClient(std::move(socketPath), Timeouts{}, nullptr) {}

HelperClient::HelperClient(std::filesystem::path socketPath, Timeouts timeouts,
                           std::shared_ptr<const HelperRegistration> registration, uid_t helperUid)
    : impl_(std::make_unique<Impl>()) {
    impl_->socketPath = std::move(socketPath);
    impl_->helperUid = helperUid;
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
bool HelperClient::listening() {
    std::ifstream file("/proc/net/unix");
    std::stringstream table;
    table << file.rdbuf();
    return listeningIn(table.str(), impl_->socketPath.string());
}

bool HelperClient::listeningIn(std::string_view table, std::string_view socketPath) {
    // Each line: slot, references, protocol, flags, type, state, inode, then the bound path (none
    // for an unnamed socket). A listening socket carries the flag that it accepts connections.
    constexpr unsigned long acceptsConnections = 0x10000;
    while (!table.empty()) {
        const auto end = std::min(table.find('\n'), table.size());
        std::istringstream line{std::string(table.substr(0, end))};
        table.remove_prefix(std::min(end + 1, table.size()));
        std::string slot, references, protocol, flags, type, state, inode, path;
        if (!(line >> slot >> references >> protocol >> flags >> type >> state >> inode))
            continue;
        std::getline(line >> std::ws, path);
        unsigned long flagBits = 0;
        const auto parsed = std::from_chars(flags.data(), flags.data() + flags.size(), flagBits, 16);
        if (parsed.ec == std::errc() && (flagBits & acceptsConnections) != 0 && path == socketPath)
            return true;
    }
    return false;
}

bool HelperClient::administrator() {
    return HelperPolicy::isAdministrator(::getuid());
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
    // Requests of whole entries, each answerable in one frame and within the helper's entry cap.
    std::vector<std::vector<size_t>> requests(1);
    std::vector<RemoveResult> results(manifest.size());
    size_t bound = removeReplyEnvelopeBytes();
    for (size_t i = 0; i < manifest.size(); ++i) {
        const std::string& path = manifest[i].path;
        if (!Utf8Text::isValid(path)) {
            results[i] = {path, false, 0, std::string(badPath)};
            continue;
        }
        const size_t cost = removeReplyEntryBytes(path);
        if (removeReplyEnvelopeBytes() + cost > helperMaxFrameBytes)
            throw Error(std::string(manifestTooLarge));
        if (bound + cost > helperMaxFrameBytes || requests.back().size() == helperMaxManifestEntries) {
            requests.emplace_back();
            bound = removeReplyEnvelopeBytes();
        }
        requests.back().push_back(i);
        bound += cost;
    }
    // An empty manifest is still asked (and answered "[]"); one whose every entry was refused
    // here needs no helper at all.
    if (requests.back().empty() && !manifest.empty())
        requests.pop_back();

    for (size_t r = 0; r < requests.size(); ++r) {
        const auto& indices = requests[r];
        std::vector<ManifestEntry> part;
        part.reserve(indices.size());
        for (size_t i : indices)
            part.push_back(manifest[i]);
        HelperRequest request;
        request.op = HelperOp::remove;
        request.manifest = encodeManifest(part);
        std::optional<std::vector<RemoveResult>> answered;
        try {
            answered = decodeResults(*impl_->call(std::move(request), impl_->timeouts.remove).results);
        } catch (const HelperError& error) {
            // Nothing done yet: the caller learns the helper's state. Otherwise what the earlier
            // requests did stands, and only what was not answered for fails.
            if (r == 0)
                throw;
            for (size_t later = r; later < requests.size(); ++later)
                for (size_t i : requests[later])
                    results[i] = {manifest[i].path, false, 0, std::string(error.what())};
            break;
        }
        for (size_t k = 0; k < indices.size(); ++k) {
            const size_t i = indices[k];
            if (answered && k < answered->size())
                results[i] = std::move((*answered)[k]);
            else
                results[i] = {manifest[i].path, false, 0, std::string(noReply)};
        }
    }
    return results;
}

HelperClient::TaskReply HelperClient::runTask(HelperTask task, const std::string& extra) {
    if (!Utf8Text::isValid(extra))
        return {false, std::string(badPath), 0};
    HelperRequest request;
    request.op = HelperOp::runTask;
    request.task = std::string(wireName(task));
    request.extra = extra;
    auto reply = impl_->call(std::move(request), impl_->timeouts.runTask);
    return {*reply.ok, std::move(*reply.message), *reply.bytes, reply.partly.value_or(false)};
}

void HelperClient::hangUp() {
    std::shared_ptr<Connection> current;
    {
        std::lock_guard guard(impl_->lock);
        impl_->ending = true;
        current = impl_->connection;
    }
    if (current)
        current->hangUp();
}

HelperClient::LaunchItemReply HelperClient::removeLaunchItem(const std::string& path) {
    if (!Utf8Text::isValid(path))
        return {false, std::string(badPath)};
    HelperRequest request;
    request.op = HelperOp::removeLaunchItem;
    request.plist = path;
    auto reply = impl_->call(std::move(request), impl_->timeouts.removeLaunchItem);
    return {*reply.ok, std::move(*reply.message), reply.partly.value_or(false)};
}

} // namespace kestrova
