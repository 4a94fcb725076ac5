/*
 * Answers HTTPS and plain HTTP requests on two loopback ports from one background thread. The
 * constructor makes the certificate, writes it out for the client, opens both ports and a wake-up
 * pipe, and only then starts the thread. That thread runs serve, which accepts a connection from
 * either port and passes it to handle for a single request and answer. Routes are shared with the
 * test's thread under mutex_, and the request counters are atomic. The destructor wakes the thread
 * through the pipe and joins it before closing anything.
 */
#include "TlsTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kestrova::test {
namespace {

// Makes a C free function part of the pointer's type, so OpenSSL objects are released on early
// returns and exceptions too.
template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;

void require(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test TLS server: ") + what);
}

// Builds an extension from OpenSSL's text form, such as "critical,CA:TRUE", and appends it to the
// certificate.
void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject because it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext stored a copy, so this one still has to be freed.
    X509_EXTENSION_free(extension);
}

// A self-signed certificate for 127.0.0.1 and localhost, valid for one day.
std::pair<Key, Certificate> makeCertificate() {
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    Certificate certificate(X509_new());
    // The version field counts from zero: 2 stands for X.509 v3, which extensions require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Starts a minute in the past, so a slight clock difference does not make the certificate not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    // Points into the certificate, so it is edited in place and must not be freed. Setting the
    // same name as issuer below makes the certificate self-signed.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key.get());
    // Clients match the address against this list, and url() uses the bare IP, so the IP entry is
    // needed besides the name.
    addExtension(certificate.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    // Comes last because the signature covers the fields and extensions set above. X509_sign
    // returns the signature's length, hence the test for more than 0.
    require(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "sign");
    return {std::move(key), std::move(certificate)};
}

// Gives up quietly on an error, since a client may close early, for example once a body exceeds
// its limit.
void writeAll(SSL* ssl, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        int n = SSL_write(ssl, text.data() + sent, static_cast<int>(text.size() - sent));
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

std::pair<int, int> listenOnLoopback() {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(listener >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0, so the kernel picks a free one, which getsockname reads back below.
    // Servers running side by side therefore do not collide.
    require(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    require(listen(listener, 16) == 0, "listen");
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    return {listener, ntohs(address.sin_port)};
}

} // namespace

TlsTestServer::TlsTestServer(const std::filesystem::path& folder) : certificateFile_(folder / "test-ca.pem") {
    // A client that gives up mid-answer must not kill the test program with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    auto [key, certificate] = makeCertificate();
    {
        FILE* file = std::fopen(certificateFile_.c_str(), "w");
        require(file != nullptr, "certificate file");
        // Only the certificate is written; the private key stays in memory.
        PEM_write_X509(file, certificate.get());
        std::fclose(file);
    }
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    require(context != nullptr, "context");
    context_ = context;
    // The context takes its own references to the certificate and the key, so the local owners may
    // release theirs when the constructor ends.
    require(SSL_CTX_use_certificate(context, certificate.get()) == 1, "use certificate");
    require(SSL_CTX_use_PrivateKey(context, key.get()) == 1, "use key");

    auto [listener, port] = listenOnLoopback();
    listener_ = listener;
    port_ = port;
    auto [plainListener, plainPort] = listenOnLoopback();
    plainListener_ = plainListener;
    plainPort_ = plainPort;
    int pipes[2];
    require(pipe2(pipes, O_CLOEXEC) == 0, "pipe");
    wakeRead_ = pipes[0];
    wakeWrite_ = pipes[1];
    // Started last, because serve uses the context, both listeners and the pipe without a lock.
    thread_ = std::thread([this] { serve(); });
}

TlsTestServer::~TlsTestServer() {
    stopping_ = true;
    // The byte is never read, so the pipe stays readable: it first releases a handle that is
    // waiting on a hanging route and then ends the poll in serve.
    [[maybe_unused]] auto written = write(wakeWrite_, "x", 1);
    // The descriptors may be closed only after the thread has ended, as it may still be using
    // them.
    thread_.join();
    close(listener_);
    close(plainListener_);
    close(wakeRead_);
    close(wakeWrite_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void TlsTestServer::route(const std::string& path, Response response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
}

std::string TlsTestServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string TlsTestServer::plainURL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(plainPort_) + path;
}

// One connection at a time is enough for these tests; a hanging route holds its connection until
// the server stops.
void TlsTestServer::serve() {
    while (!stopping_) {
        pollfd fds[3] = {{listener_, POLLIN, 0}, {plainListener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // A poll cut short by a signal is simply repeated, after another look at stopping_.
        if (poll(fds, 3, -1) < 0)
            continue;
        if (fds[2].revents)
            return;
        // If both ports are ready, TLS goes first; the plain connection stays queued and the next
        // poll returns at once.
        bool tls = fds[0].revents != 0;
        int client = accept4(tls ? listener_ : plainListener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        handle(client, tls);
        close(client);
    }
}

void TlsTestServer::handle(int client, bool tls) {
    // SSL_set_fd does not hand over the socket, so freeing this leaves client open for serve to
    // close.
    std::unique_ptr<SSL, Deleter<SSL, SSL_free>> ssl;
    if (tls) {
        ssl.reset(SSL_new(static_cast<SSL_CTX*>(context_)));
        SSL_set_fd(ssl.get(), client);
        // A client that rejects the certificate ends here and is not counted as a request.
        if (SSL_accept(ssl.get()) != 1)
            return;
    }
    auto receive = [&](char* buffer, int size) {
        return tls ? SSL_read(ssl.get(), buffer, size) : static_cast<int>(read(client, buffer, size));
    };
    std::string request;
    char buffer[4096];
    // Reads up to the blank line that ends the headers. The whole text is searched each time
    // because that line may be split between two reads.
    while (request.find("\r\n\r\n") == std::string::npos) {
        int n = receive(buffer, sizeof buffer);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // Counted before the route is looked up, so unknown paths and hanging routes count as well.
    ++(tls ? requests_ : plainRequests_);
    // The path lies between the first two spaces: in "GET /pack HTTP/1.1" they are at 3 and 9, so
    // substr(4, 5) gives "/pack".
    auto firstSpace = request.find(' ');
    auto secondSpace = request.find(' ', firstSpace + 1);
    std::string path = request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    Response response;
    {
        // The response is copied under the lock, so route() is not held up while a hanging route
        // waits or an answer is being sent.
        std::lock_guard lock(mutex_);
        auto found = routes_.find(path);
        response = found == routes_.end() ? Response{404, "<html>not found</html>"} : found->second;
    }
    if (response.hang) {
        pollfd wake{wakeRead_, POLLIN, 0};
        poll(&wake, 1, -1);
        return;
    }
    std::string answer = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) +
                         (response.sendLength ? "\r\nContent-Length: " + std::to_string(response.body.size())
                                              : std::string()) +
                         "\r\nConnection: close\r\n" + response.extraHeaders + "\r\n" + response.body;
    if (tls) {
        writeAll(ssl.get(), answer);
        // Sends the TLS close notice, which lets a client tell the end of a body without a length
        // from a connection that was cut off.
        SSL_shutdown(ssl.get());
    } else {
        [[maybe_unused]] auto written = send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
}

} // namespace kestrova::test
