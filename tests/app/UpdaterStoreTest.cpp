/*
 * Checks when the updater store can look for updates, what it reports, and when it records the
 * time of a check. A store gets a controller from a feed and a key; a check then runs in the
 * background, and its end shows through checking() or the checkFinished signal, so the tests spin
 * the event loop until then. One test serves a really signed feed from a local TLS server. The
 * automatic setting and the last check live in the fixture's defaults, which all stores of one
 * test share.
 */
#include "state/UpdaterStore.h"

#include "TlsTestServer.h"
#include "platform/Clock.h"
#include "state/UserDefaults.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace kestrova::app::test {
namespace {

using kestrova::test::TempDir;
using Config = UpdateCheck::Config;

class UpdaterStoreTest : public testing::Test {
protected:
    TempDir dir{"updater"};
    UserDefaults defaults{dir / "defaults.json"};

    // The store is given 0.1.0 as the running version, so the 0.3.0 feed further down counts as
    // newer. Anything a test puts in defaults is still there for the next store it makes.
    std::unique_ptr<UpdaterStore> make(Config config, bool screenshotRun = false,
                                       UpdateCheck::Options options = {}) {
        return std::make_unique<UpdaterStore>(std::move(config), screenshotRun, defaults, "0.1.0", options);
    }
};

TEST_F(UpdaterStoreTest, ControllerOnlyWithFeedAndKeyOutsideScreenshotRuns) {
    // A feed or key counts as present when it has a value at all: the feed of a single space still
    // gets a controller and shows up as the second space in the status text. With both missing,
    // the feed is the one reported.
    struct Case {
        Config config;
        bool screenshotRun;
        bool controller;
        QString status;
    } cases[] = {
        {{}, false, false, UpdaterStore::noFeedText},
        {{std::nullopt, "key"}, false, false, UpdaterStore::noFeedText},
        {{"https://u.example/feed", std::nullopt}, false, false, UpdaterStore::noKeyText},
        {{" ", "key"}, false, true, "Updates come from  "},
        {{"https://u.example/feed", "key"}, false, true, "Updates come from https://u.example/feed"},
        // A screenshot run never checks; its key is there, so it does not claim one is missing.
        {{"https://u.example/feed", "key"}, true, false, UpdaterStore::noFeedText},
    };
    for (const auto& c : cases) {
        auto store = make(c.config, c.screenshotRun);
        SCOPED_TRACE(c.status.toStdString());
        EXPECT_EQ(store->hasController(), c.controller);
        EXPECT_EQ(store->statusText(), c.status);
        EXPECT_EQ(store->lastCheckText(), "never");
        // Switching automatic checks on has no effect without a controller. The stored key is
        // removed right after, so the setting of one case does not leak into the next.
        store->setAutomaticChecks(true);
        EXPECT_EQ(store->automaticChecks(), c.controller);
        defaults.remove(UpdaterStore::automaticKey);
        // Without a controller a check does nothing at all.
        store->checkForUpdates();
        EXPECT_EQ(store->checking(), c.controller);
        if (c.controller) {
            // The check is over before the store goes out of scope and the next case begins.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !store->checking(); }, 30000));
        }
    }
}

// A real check against a local feed: success records the time, failure leaves it.
TEST_F(UpdaterStoreTest, OnlyASuccessfulCheckMovesLastCheck) {
    TempDir serverDir{"updater-tls"};
    kestrova::test::TlsTestServer server{serverDir.path()};
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen_init(context.get()), 1);
    ASSERT_EQ(EVP_PKEY_keygen(context.get(), &raw), 1);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, &EVP_PKEY_free);
    // Base64 turns each started group of 3 bytes into 4 characters: the 32-byte key gives 44, the
    // 64-byte signature 88. EVP_EncodeBlock also writes a closing zero byte, which lands on the
    // string's own terminator and so needs no extra room.
    auto base64 = [](const unsigned char* data, size_t length) {
        std::string out(4 * ((length + 2) / 3), '\0');
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
        return out;
    };
    unsigned char pub[32];
    size_t pubLength = sizeof pub;
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(key.get(), pub, &pubLength), 1);
    const std::string feed = R"({"version":"0.3.0"})";
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sign(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so no digest is named here, and OpenSSL signs it in one call
    // instead of in update steps. The signature covers the exact bytes of feed, so the server has
    // to send that same string.
    ASSERT_EQ(EVP_DigestSignInit(sign.get(), nullptr, nullptr, nullptr, key.get()), 1);
    unsigned char signature[64];
    size_t signatureLength = sizeof signature;
    ASSERT_EQ(EVP_DigestSign(sign.get(), signature, &signatureLength,
                             reinterpret_cast<const unsigned char*>(feed.data()), feed.size()),
              1);
    // The signature is looked up at the feed's address with .sig added. /unsigned serves the same
    // good feed but has no such neighbour, so its check fails for the missing signature alone.
    server.route("/feed", {200, feed});
    server.route("/feed.sig", {200, base64(signature, signatureLength)});
    server.route("/unsigned", {200, feed});

    UpdateCheck::Options options;
    options.trustedCertificates = server.certificateFile();
    options.timeout = std::chrono::seconds(5);

    auto failing = make({server.url("/unsigned"), base64(pub, pubLength)}, false, options);
    // The spy is attached before the check starts, so its end cannot be missed.
    QSignalSpy failed(failing.get(), &UpdaterStore::checkFinished);
    failing->checkForUpdates();
    ASSERT_TRUE(failed.wait(30000));
    EXPECT_EQ(failing->checkMessage(), UpdateCheck::unsignedText);
    EXPECT_FALSE(failing->lastCheck());
    EXPECT_EQ(failing->lastCheckText(), "never");

    auto store = make({server.url("/feed"), base64(pub, pubLength)}, false, options);
    QSignalSpy finished(store.get(), &UpdaterStore::checkFinished);
    store->checkForUpdates();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(store->checkMessage(), "Version 0.3.0 is available. Install it with your package manager.");
    ASSERT_TRUE(store->lastCheck());
    EXPECT_NE(store->lastCheckText(), "never");
    const auto firstCheck = store->lastCheck();

    // A later failure keeps the time of the last good check.
    server.route("/feed.sig", {404, ""});
    // The same store and spy are used again; wait() returns on the next signal, not on the one
    // already counted.
    store->checkForUpdates();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(store->checkMessage(), UpdateCheck::unsignedText);
    EXPECT_EQ(store->lastCheck(), firstCheck);
}

// Automatic checks while the program runs: one when switched on and the last good check is a day
// old or missing, none otherwise.
TEST_F(UpdaterStoreTest, AutomaticCheckOnlyWhenADayHasPassed) {
    const Date now = *Clock::date("2026-03-10T12:00:00Z");
    // Seen from noon, 11:59 on the day before is 24 hours and 1 minute ago and due, while 12:01 is
    // 23 hours and 59 minutes ago and not yet due. A missing time counts as due, but only with a
    // controller and with automatic checks switched on.
    struct Case {
        const char* name;
        bool controller;
        bool automatic;
        std::optional<std::string> lastCheck;
        bool starts;
    } cases[] = {
        {"never checked", true, true, std::nullopt, true},
        {"a day and more ago", true, true, "2026-03-09T11:59:00Z", true},
        {"within the day", true, true, "2026-03-09T12:01:00Z", false},
        {"switched off", true, false, std::nullopt, false},
        {"no feed in this build", false, true, std::nullopt, false},
    };
    // Nothing listens there: a started check fails at once, without leaving this machine.
    const Config configured{"https://127.0.0.1:9/feed", "key"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = make(c.controller ? configured : Config{});
        // Set after the store was made: checkIfDue has to read both values at the time of the
        // call, not keep them from construction.
        defaults.set(UpdaterStore::automaticKey, c.automatic);
        if (c.lastCheck)
            defaults.set(UpdaterStore::lastCheckKey, *c.lastCheck);
        else
            defaults.remove(UpdaterStore::lastCheckKey);
        EXPECT_EQ(store->checkIfDue(now), c.starts);
        EXPECT_EQ(store->checking(), c.starts);
        if (c.starts) {
            // A second look while the check runs starts nothing more.
            EXPECT_FALSE(store->checkIfDue(now));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !store->checking(); }, 30000));
            EXPECT_FALSE(store->checkMessage().isEmpty());
        }
    }
}

} // namespace
} // namespace kestrova::app::test
