// A stand-in helper on a temporary socket, for tests of the client and of what the program makes
// of the helper's answers. Each accepted connection runs the script the test gives it; the script
// reads requests and answers (or does not, or hangs up) as the case needs.
#pragma once

#include "HelperTransport.h"
#include "HelperWire.h"
#include "UniqueFd.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <vector>

namespace kestrova::test {

class FakeHelper {
public:
    using Script = std::function<void(int fd, int connectionNumber)>;

    explicit FakeHelper(Script script) : socket_(dir_ / "helper.sock") {
        listener_ = UniqueFd(Socket::listenAt(socket_.string(), 0600));
        EXPECT_TRUE(listener_);
        thread_ = std::jthread([this, script = std::move(script)] {
            for (int number = 1;; ++number) {
                UniqueFd connection(::accept(listener_.get(), nullptr, nullptr));
                if (!connection)
                    return;
                script(connection.get(), number);
            }
        });
    }
    ~FakeHelper() {
        ::shutdown(listener_.get(), SHUT_RDWR);
        thread_.join();
    }
    FakeHelper(const FakeHelper&) = delete;
    FakeHelper& operator=(const FakeHelper&) = delete;

    const std::filesystem::path& socket() const { return socket_; }

    static std::optional<HelperRequest> read(int fd, FrameReader& reader) {
        std::string frame;
        if (Socket::readFrame(fd, reader, frame) != Socket::ReadStatus::frame)
            return std::nullopt;
        return decodeRequest(frame);
    }
    // The first two requests of a connection, or nothing when it ends before both came.
    static std::optional<std::pair<HelperRequest, HelperRequest>> readTwo(int fd) {
        FrameReader reader(helperMaxFrameBytes);
        auto first = read(fd, reader);
        auto second = first ? read(fd, reader) : std::nullopt;
        if (!second)
            return std::nullopt;
        return std::pair{std::move(*first), std::move(*second)};
    }
    static void answer(int fd, const HelperReply& reply) { Socket::writeFrame(fd, encodeReply(reply)); }
    // Waits until the client closes its end, so the client never sees the connection drop early.
    static void drain(int fd) {
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
    }

    // Whether the client has hung up, asked as the helper asks it while it works.
    static bool callerGone(int fd) {
        pollfd state{fd, POLLRDHUP, 0};
        return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    // A helper slow at its work: it removes what a removal request names one file every `pace`,
    // asking before each whether the caller is still there, as the real helper does, and answers
    // for every entry it got to. `stopped` turns true once it has put the request down.
    static Script slowRemover(std::chrono::milliseconds pace, std::atomic<bool>& stopped) {
        return [pace, &stopped](int fd, int) {
            FrameReader reader(helperMaxFrameBytes);
            auto request = read(fd, reader);
            if (!request || request->op != HelperOp::remove)
                return;
            auto entries = decodeManifest(request->manifest);
            std::vector<RemoveResult> results;
            bool gone = false;
            auto removeOne = [&](const std::filesystem::path& path) {
                if (callerGone(fd)) {
                    gone = true;
                    return;
                }
                std::filesystem::remove(path);
                std::this_thread::sleep_for(pace);
            };
            for (const auto& entry : entries ? *entries : std::vector<ManifestEntry>{}) {
                if (std::filesystem::is_directory(entry.path))
                    for (const auto& file : std::filesystem::directory_iterator(entry.path))
                        if (!gone)
                            removeOne(file.path());
                if (!gone)
                    removeOne(entry.path);
                if (gone)
                    break;
                results.push_back(RemoveResult{entry.path, true, 0, std::nullopt});
            }
            stopped = true;
            HelperReply reply;
            reply.id = request->id;
            reply.results = encodeResults(results);
            answer(fd, reply);
            drain(fd);
        };
    }

private:
    TempDir dir_{"fakehelper"};
    std::filesystem::path socket_;
    UniqueFd listener_;
    std::jthread thread_;
};

} // namespace kestrova::test
