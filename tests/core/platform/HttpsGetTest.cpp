/*
 * Runs HttpsGet::fetch against a test TLS server and checks the outcome, status and body it
 * reports. Each test registers its routes first and then walks a table of cases. The first covers
 * replies, redirects, the size bound and the timeout; the second covers peers that must be refused
 * and a request to stop.
 */
#include "platform/HttpsGet.h"

#include "TlsTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// Members are built in the order they are declared, so dir must stay above server, which is given
// its path.
class HttpsGetTest : public testing::Test {
protected:
    test::TempDir dir{"https-get"};
    test::TlsTestServer server{dir.path()};

    // Trusts the test server's own certificate. The two-second limits keep the hanging route from
    // stalling the run.
    HttpsGet::Limits limits(std::size_t maxBody = 1024) const {
        return {.trustedCertificates = server.certificateFile(),
                .connectTimeout = 2s,
                .totalTimeout = 2s,
                .maxBodyBytes = maxBody};
    }
};

TEST_F(HttpsGetTest, ReportsTheFinalStatusAndBodyWithinTheSizeBound) {
    server.route("/doc", {200, "document"});
    server.route("/error", {500, "broken"});
    server.route("/unsized", {200, "document", {}, false});
    server.route("/redirect", {302, "", "Location: /doc\r\n"});
    server.route("/loop", {302, "", "Location: /loop\r\n"});
    // With the default bound of 1024 bytes, this body just fits, while the 1025 bytes of the next
    // route are one too many. An oversized reply yields status 0 and no partial body, although the
    // server answered 200.
    server.route("/exact", {200, std::string(1024, 'x')});
    server.route("/big", {200, std::string(1025, 'x')});
    server.route("/big-unsized", {200, std::string(4096, 'x'), {}, false});
    server.route("/hang", test::TlsTestServer::Response::hanging());
    using Outcome = HttpsGet::Outcome;
    struct Case {
        const char* path;
        Outcome outcome;
        long status;
        std::optional<std::string> body; // nothing: whatever page the server makes up
    } cases[] = {
        {"/doc", Outcome::received, 200, "document"},
        {"/error", Outcome::received, 500, "broken"},
        {"/unsized", Outcome::received, 200, "document"},
        {"/redirect", Outcome::received, 200, "document"},
        {"/missing", Outcome::received, 404, std::nullopt},
        {"/exact", Outcome::received, 200, std::string(1024, 'x')},
        {"/big", Outcome::oversized, 0, ""},
        {"/big-unsized", Outcome::oversized, 0, ""},
        {"/loop", Outcome::failed, 0, ""},
        {"/hang", Outcome::failed, 0, ""},
    };
    for (const auto& c : cases) {
        auto response = HttpsGet::fetch({}, server.url(c.path), limits());
        EXPECT_EQ(response.outcome, c.outcome) << c.path;
        EXPECT_EQ(response.status, c.status) << c.path;
        if (c.body) {
            EXPECT_EQ(response.body, *c.body) << c.path;
        }
    }
}

TEST_F(HttpsGetTest, NeverSpeaksToAnUntrustedOrPlainPeerAndEndsOnStop) {
    server.route("/doc", {200, "document"});
    server.route("/to-plain", {302, "", "Location: " + server.plainURL("/doc") + "\r\n"});
    auto untrusted = limits();
    // Only the trusted certificates differ from the other cases, so the same /doc that is
    // otherwise received must now fail because of them.
    untrusted.trustedCertificates = dir.write("empty.pem");
    std::stop_source stopped;
    // The stop is requested before the fetch begins, so this covers a token that is already
    // stopped, not a transfer cut short midway.
    stopped.request_stop();
    struct Case {
        const char* name;
        std::stop_token stop;
        std::string url;
        HttpsGet::Limits limits;
    } cases[] = {
        {"plain", {}, server.plainURL("/doc"), limits()},
        {"redirect to plain", {}, server.url("/to-plain"), limits()},
        {"untrusted certificate", {}, server.url("/doc"), untrusted},
        {"stopped", stopped.get_token(), server.url("/doc"), limits()},
    };
    for (const auto& c : cases) {
        auto response = HttpsGet::fetch(c.stop, c.url, c.limits);
        EXPECT_EQ(response.outcome, HttpsGet::Outcome::failed) << c.name;
        EXPECT_EQ(response.body, "") << c.name;
    }
    // A failed outcome alone would not show that nothing was sent in the clear, so the server's
    // own count of plain requests is checked as well.
    EXPECT_EQ(server.plainRequestsSeen(), 0);
}

} // namespace
} // namespace kestrova
