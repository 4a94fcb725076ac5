// One GET of a document the program then trusts (the update feed, the signature pack): HTTPS only,
// redirects included, the peer's certificate and host name verified, the transfer bounded in time
// and the body in size, and ended early when the caller's stop is requested.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace kestrova {

class HttpsGet {
public:
    struct Limits {
        // Certificates to trust instead of the system's store (a test's own authority).
        std::optional<std::filesystem::path> trustedCertificates;
        std::chrono::milliseconds connectTimeout;
        std::chrono::milliseconds totalTimeout;
        std::size_t maxBodyBytes;
        long maxRedirects = 5;
    };

    enum class Outcome {
        received,  // a response came, whatever its status
        oversized, // the body is larger than maxBodyBytes: nothing of it is kept
        failed,    // refused scheme, TLS, time-out, stop, no connection
    };

    struct Response {
        Outcome outcome = Outcome::failed;
        long status = 0; // the final response's, after redirects; 0 unless received
        std::string body;
    };

    // Never throws for a failed transfer: the caller words the failure for its own user.
    static Response fetch(std::stop_token stop, const std::string& url, const Limits& limits);
};

} // namespace kestrova
