// Stands in for the software-update framework: the program's update feed and signing key as its
// information list names them, and one check of that feed. The feed is fetched over HTTPS only,
// its detached Ed25519 signature is verified with the configured key before anything in it is
// read, and its version is compared with ours number by number. It installs nothing: on Linux the
// package manager does.
//
// Feed format: the feed address serves a JSON object {"version": "1.4.0", "download": "https://…"}
// ("download" optional); the same address followed by ".sig" serves the Base64 text of the 64-byte
// Ed25519 signature over the feed's exact bytes. The public key is the Base64 text of the 32-byte
// raw Ed25519 key.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kestrova {

class UpdateCheck {
public:
    static constexpr const char* feedKey = "KestrovaUpdateFeedURL";
    static constexpr const char* publicKeyKey = "KestrovaUpdatePublicKey";
    static constexpr const char* signatureSuffix = ".sig";

    static constexpr const char* notHttpsText = "The update feed is not an https address; it was not read.";
    static constexpr const char* unsignedText = "The update feed is not signed; it was ignored.";
    static constexpr const char* badSignatureText =
        "The update feed's signature does not match this build's key; it was ignored.";
    static constexpr const char* badFeedText = "The update feed could not be read.";
    static constexpr const char* unreachableText = "Couldn't reach the update feed.";
    static constexpr const char* badKeyText = "This build's update key is not a valid Ed25519 public key.";

    // The two entries of the information list: each present only as a non-empty string.
    struct Config {
        std::optional<std::string> feedURL;
        std::optional<std::string> publicKey;
    };
    static Config fromBundle();

    struct Options {
        // Certificates to trust instead of the system's (tests hand in their own authority).
        std::optional<std::filesystem::path> trustedCertificates;
        std::chrono::milliseconds timeout{20000};
        std::size_t maxBytes = 64 * 1024;
    };

    struct Result {
        std::string version;
        std::string download;
        bool newer = false; // strictly newer than the running version
    };

    // Throws Error with one of the texts above.
    static Result check(std::stop_token stop, const std::string& feedURL, const std::string& publicKey,
                        std::string_view currentVersion, const Options& options);

    // Dotted versions compared number by number ("1.10" after "1.9"; missing parts count 0;
    // a non-numeric suffix of a part is ignored); <0, 0 or >0.
    static int compareVersions(std::string_view a, std::string_view b);
};

} // namespace kestrova
