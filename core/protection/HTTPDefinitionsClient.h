// Fetches the signature pack over HTTPS with libcurl. The feed decides what is pre-selected for
// deletion, so only HTTPS is spoken (redirects included), certificates are verified, the transfer
// is bounded in time and the body in size.
#pragma once

#include "protection/DefinitionsClient.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

namespace kestrova {

class HTTPDefinitionsClient : public DefinitionsClient {
public:
    struct Options {
        // Certificates to trust instead of the system's store (a test's own authority).
        std::optional<std::filesystem::path> trustedCertificates;
        std::chrono::milliseconds connectTimeout = std::chrono::seconds(15);
        std::chrono::milliseconds totalTimeout = std::chrono::seconds(60);
        std::size_t maxBodyBytes = 32 * 1024 * 1024;
        long maxRedirects = 5;
    };

    HTTPDefinitionsClient() = default;
    explicit HTTPDefinitionsClient(Options options) : options_(std::move(options)) {}

    // One GET. A transfer that fails (refused scheme, TLS, time-out, stop) is offline; whatever
    // body arrives is decoded whatever the status code, and a body that is not a pack or is over
    // the size cap is a bad response.
    DefinitionsPack fetch(std::stop_token stop, const std::string& url) const override;

private:
    Options options_;
};

} // namespace kestrova
