/*
 * Signs update feeds with keys made on the spot, serves them from a test TLS server and checks
 * what UpdateCheck::check makes of them. A feed lies at its path and its signature at the same
 * path plus a suffix. The check gets the feed's URL and a public key, and either returns the
 * version on offer or throws an Error with a fixed text. Version comparison and the build's own
 * configuration are tested without a server.
 */
#include "platform/UpdateCheck.h"

#include "Error.h"
#include "TlsTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// An Ed25519 key pair made for the test, signing as a release would.
class SigningKey {
public:
    SigningKey() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        // Starting from null makes EVP_PKEY_keygen allocate the key; key_ then owns it and frees
        // it.
        EVP_PKEY* made = nullptr;
        EXPECT_EQ(EVP_PKEY_keygen_init(context.get()), 1);
        EXPECT_EQ(EVP_PKEY_keygen(context.get(), &made), 1);
        key_.reset(made);
    }
    std::string publicKey() const {
        unsigned char raw[32];
        // The length goes in as the buffer's size and comes back as the bytes written, 32 for a
        // raw Ed25519 public key.
        size_t length = sizeof raw;
        EXPECT_EQ(EVP_PKEY_get_raw_public_key(key_.get(), raw, &length), 1);
        return encode(raw, length);
    }
    std::string sign(const std::string& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // Ed25519 does its own hashing, so the digest argument must be null and the message has to
        // be signed in one call, not fed in pieces.
        EXPECT_EQ(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()), 1);
        unsigned char signature[64];
        size_t length = sizeof signature;
        EXPECT_EQ(EVP_DigestSign(context.get(), signature, &length,
                                 reinterpret_cast<const unsigned char*>(message.data()), message.size()),
                  1);
        return encode(signature, length);
    }

private:
    // Base64 turns each group of up to 3 bytes into 4 characters: 64 signature bytes make 22
    // groups and 88 characters, 32 key bytes make 44. EVP_EncodeBlock also writes a closing zero,
    // which falls on the string's own terminator.
    static std::string encode(const unsigned char* data, size_t length) {
        std::string out(4 * ((length + 2) / 3), '\0');
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
        return out;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

// The checks are given the public key of release; stranger makes signatures that are valid in
// themselves but belong to another key.
class UpdateCheckTest : public testing::Test {
protected:
    test::TempDir dir{"update-check"};
    test::TlsTestServer server{dir.path()};
    SigningKey release;
    SigningKey stranger;

    UpdateCheck::Options options() const {
        UpdateCheck::Options o;
        o.trustedCertificates = server.certificateFile();
        o.timeout = 2s;
        return o;
    }
    // Without a signature no route is added for it, so the client finds the feed but not its
    // signature. The newline added after a signature must be tolerated by the check.
    void publish(const std::string& path, const std::string& feed, std::optional<std::string> signature) {
        server.route(path, {200, feed});
        if (signature)
            server.route(path + UpdateCheck::signatureSuffix, {200, *signature + "\n"});
    }
    static std::string feed(const std::string& version) {
        return R"({"version":")" + version + R"(","download":"https://example.org/wq.deb"})";
    }
};

TEST_F(UpdateCheckTest, OffersOnlyANewerVersionFromASignedFeed) {
    struct Case {
        const char* version;
        bool newer;
    } cases[] = {{"0.2.0", true}, {"0.1.10", true}, {"0.1.0", false}, {"0.1", false}, {"0.0.9", false}};
    // A missing part counts as zero, so 0.1 equals the running 0.1.0 and is not newer. The version
    // and download are still reported when there is nothing newer.
    for (const auto& c : cases) {
        const std::string path = std::string("/feed-") + c.version;
        publish(path, feed(c.version), release.sign(feed(c.version)));
        auto result = UpdateCheck::check({}, server.url(path), release.publicKey(), "0.1.0", options());
        EXPECT_EQ(result.version, c.version);
        EXPECT_EQ(result.newer, c.newer) << c.version;
        EXPECT_EQ(result.download, "https://example.org/wq.deb");
    }
}

TEST_F(UpdateCheckTest, RefusesWhatItCannotTrust) {
    const std::string good = feed("9.0.0");
    // The signature is genuine but covers the 9.0.0 text, while the feed served says 9.0.1.
    publish("/tampered", feed("9.0.1"), release.sign(good));
    publish("/stranger", good, stranger.sign(good));
    publish("/unsigned", good, std::nullopt);
    publish("/garbled", good, std::string("not base64 at all!"));
    // Properly signed, so the refusal must come from reading the feed and not from its signature.
    publish("/not-json", "9.0.0", release.sign("9.0.0"));
    // The padding alone uses up the size limit, and the feed then exceeds it. Leading spaces are
    // valid JSON and the signature matches, which leaves the size as the reason to refuse.
    const std::string huge = std::string(UpdateCheck::Options{}.maxBytes, ' ') + good;
    publish("/huge", huge, release.sign(huge));
    server.route("/silent", test::TlsTestServer::Response::hanging());
    // The last two cases reuse /unsigned yet expect other texts: a plain URL or a bad key must be
    // reported ahead of the missing signature. The bad key holds only 5 bytes, where Ed25519 needs
    // 32.
    struct Case {
        std::string url;
        std::string key;
        const char* text;
    } cases[] = {
        {server.url("/tampered"), release.publicKey(), UpdateCheck::badSignatureText},
        {server.url("/stranger"), release.publicKey(), UpdateCheck::badSignatureText},
        {server.url("/unsigned"), release.publicKey(), UpdateCheck::unsignedText},
        {server.url("/garbled"), release.publicKey(), UpdateCheck::unsignedText},
        {server.url("/not-json"), release.publicKey(), UpdateCheck::badFeedText},
        {server.url("/huge"), release.publicKey(), UpdateCheck::badFeedText},
        {server.url("/missing"), release.publicKey(), UpdateCheck::unreachableText},
        {server.url("/silent"), release.publicKey(), UpdateCheck::unreachableText},
        {server.plainURL("/unsigned"), release.publicKey(), UpdateCheck::notHttpsText},
        {server.url("/unsigned"), "c2hvcnQ=", UpdateCheck::badKeyText},
    };
    for (const auto& c : cases) {
        try {
            UpdateCheck::check({}, c.url, c.key, "0.1.0", options());
            // ADD_FAILURE records the failure without leaving the test, so the remaining cases
            // still run.
            ADD_FAILURE() << c.url << " was accepted";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), c.text) << c.url;
        }
    }
    EXPECT_EQ(server.plainRequestsSeen(), 0);
}

// Parts are compared as numbers, so 1.10 is above 1.9 although it sorts lower as text. A suffix
// such as -beta does not count.
TEST(UpdateCheckVersions, ComparesNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"1.10", "1.9", 1},     {"1.0", "1", 0},      {"1.0.1", "1.0", 1},
        {"2.0-beta", "2.0", 0}, {"0.9.9", "1.0", -1},
    };
    for (const auto& c : cases) {
        int result = UpdateCheck::compareVersions(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because only its sign matters: 5 gives 1 - 0 = 1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(UpdateCheckConfig, ThisBuildHasNoFeedAndNoKey) {
    auto config = UpdateCheck::fromBundle();
    EXPECT_FALSE(config.feedURL);
    EXPECT_FALSE(config.publicKey);
}

} // namespace
} // namespace kestrova
