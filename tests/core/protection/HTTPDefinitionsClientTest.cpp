/*
 * Fetches from a real TLS server on the loopback address and checks which of three outcomes
 * HTTPDefinitionsClient gives: a decoded pack, badResponse or offline. A body that arrives but is
 * too large or cannot be decoded is a bad response; a transfer that is refused, times out or is
 * stopped counts as offline. The fixture starts a server for each test, the test adds its routes,
 * and client() builds a client that trusts the server's certificate.
 */
#include "protection/DefinitionsError.h"
#include "protection/HTTPDefinitionsClient.h"
#include "support/TempDir.h"
#include "TlsTestServer.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

const char* goodPack =
    R"({"version":"9","generated_at":"g","source":"feed","entries":[{"sha256":"ab","signature":"Bad"}]})";

class HTTPDefinitionsClientTest : public testing::Test {
protected:
    // Declared before server, which writes its certificate into this folder while being
    // constructed and is destroyed first.
    test::TempDir dir{"tls"};
    test::TlsTestServer server{dir.path()};

    HTTPDefinitionsClient client(std::size_t maxBody = 1024 * 1024) {
        HTTPDefinitionsClient::Options options;
        options.trustedCertificates = server.certificateFile();
        options.connectTimeout = 2s;
        options.totalTimeout = 2s;
        options.maxBodyBytes = maxBody;
        return HTTPDefinitionsClient(options);
    }

    // Returns the kind of error a fetch throws. If the fetch succeeds, it records a failure and
    // returns notConfigured, a kind that no caller here expects, so the caller's comparison fails
    // as well.
    static DefinitionsError::Kind failure(const HTTPDefinitionsClient& client, const std::string& url) {
        try {
            client.fetch({}, url);
        } catch (const DefinitionsError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "fetch of " << url << " succeeded";
        return DefinitionsError::Kind::notConfigured;
    }
};

} // namespace

TEST_F(HTTPDefinitionsClientTest, DecodesWhateverBodyArrivesWhateverTheStatus) {
    server.route("/pack", {200, goodPack});
    server.route("/error-with-pack", {500, goodPack});
    // The false leaves out Content-Length, so the body ends where the connection closes.
    server.route("/unsized", {200, goodPack, {}, false});
    // The location is relative, so the client stays on the TLS port and ends up at /pack.
    server.route("/redirect", {302, "", "Location: /pack\r\n"});
    for (const char* path : {"/pack", "/error-with-pack", "/unsized", "/redirect"}) {
        SCOPED_TRACE(path);
        auto pack = client().fetch({}, server.url(path));
        EXPECT_EQ(pack.version, "9");
        ASSERT_EQ(pack.entries.size(), 1u);
        EXPECT_EQ(pack.entries[0].signature, "Bad");
    }
}

TEST_F(HTTPDefinitionsClientTest, BadBodiesAreBadResponses) {
    server.route("/garbage", {200, "\x01\x02 not json"});
    // Leading spaces are legal in JSON, so this pack would decode; it is bad only because 4096
    // bytes exceed the limit of 1024. The unsized route announces no length, so there the limit
    // has to act on the bytes received.
    server.route("/big", {200, std::string(4096, ' ') + goodPack});
    server.route("/big-unsized", {200, std::string(4096, ' ') + goodPack, {}, false});
    // "/missing" is not routed: a 404 HTML page.
    for (const char* path : {"/garbage", "/big", "/big-unsized", "/missing"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failure(client(1024), server.url(path)), DefinitionsError::Kind::badResponse);
    }
}

TEST_F(HTTPDefinitionsClientTest, TransfersThatCannotBeTrustedOrFinishedAreOffline) {
    server.route("/pack", {200, goodPack});
    server.route("/to-plain", {302, "", "Location: " + server.plainURL("/pack") + "\r\n"});
    server.route("/hang", test::TlsTestServer::Response::hanging());

    // Plain http is refused, also when a redirect leads there: the plain port never sees a request.
    EXPECT_EQ(failure(client(), server.plainURL("/pack")), DefinitionsError::Kind::offline);
    EXPECT_EQ(failure(client(), server.url("/to-plain")), DefinitionsError::Kind::offline);
    // The one request is the one for /to-plain; the redirect it answered with was not followed.
    EXPECT_EQ(server.requestsSeen(), 1);
    EXPECT_EQ(server.plainRequestsSeen(), 0);
    // Without the test's certificate the server is not trusted.
    EXPECT_EQ(
        failure(HTTPDefinitionsClient(HTTPDefinitionsClient::Options{
                    .trustedCertificates = dir.write("empty.pem"), .connectTimeout = 2s, .totalTimeout = 2s}),
                server.url("/pack")),
        DefinitionsError::Kind::offline);
    // A server that never answers runs into the time-out.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(client(), server.url("/hang")), DefinitionsError::Kind::offline);
    // The client gives up after 2 seconds; the wide bound leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST_F(HTTPDefinitionsClientTest, AStopEndsTheTransferAsOffline) {
    server.route("/hang", test::TlsTestServer::Response::hanging());
    HTTPDefinitionsClient::Options options;
    options.trustedCertificates = server.certificateFile();
    std::stop_source stop;
    // Requested before the fetch begins, so the result does not depend on timing.
    stop.request_stop();
    try {
        HTTPDefinitionsClient(options).fetch(stop.get_token(), server.url("/hang"));
        FAIL() << "fetch succeeded";
    } catch (const DefinitionsError& error) {
        // A stop surfaces here as the offline error, unlike DefinitionsService::apply, which
        // throws Cancelled.
        EXPECT_EQ(error, DefinitionsError::offline());
    }
}
