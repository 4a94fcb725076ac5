// A small HTTPS server for tests on 127.0.0.1 with a certificate made at start-up, which only the
// test trusts (its PEM file is handed to the client). Each path answers with a fixed response, or
// holds the connection without answering. The same routes are also served over plain HTTP on a
// second port, so a test can show that a client never speaks plain HTTP.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kestrova::test {

class TlsTestServer {
public:
    struct Response {
        Response() = default;
        Response(int status_, std::string body_, std::string extraHeaders_ = {}, bool sendLength_ = true)
            : status(status_), body(std::move(body_)), extraHeaders(std::move(extraHeaders_)),
              sendLength(sendLength_) {}
        static Response hanging() {
            Response response;
            response.hang = true;
            return response;
        }

        int status = 200;
        std::string body;
        std::string extraHeaders; // each line ending in \r\n
        bool sendLength = true;   // false: the body ends when the connection closes
        bool hang = false;        // read the request, never answer
    };

    explicit TlsTestServer(const std::filesystem::path& folder);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    void route(const std::string& path, Response response);
    std::string url(const std::string& path) const;
    std::string plainURL(const std::string& path) const; // the plain HTTP port
    const std::filesystem::path& certificateFile() const { return certificateFile_; }
    int requestsSeen() const { return requests_.load(); }
    int plainRequestsSeen() const { return plainRequests_.load(); }

private:
    void serve();
    void handle(int client, bool tls);

    std::filesystem::path certificateFile_;
    void* context_ = nullptr; // SSL_CTX
    int listener_ = -1;
    int port_ = 0;
    int plainListener_ = -1;
    int plainPort_ = 0;
    int wakeRead_ = -1, wakeWrite_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> plainRequests_{0};
    std::mutex mutex_;
    std::map<std::string, Response> routes_;
    std::thread thread_;
};

} // namespace kestrova::test
