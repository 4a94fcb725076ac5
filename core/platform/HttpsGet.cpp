/*
 * Performs one blocking transfer with libcurl. While `curl_easy_perform` runs, libcurl calls
 * `collect` for body data and `checkStop` for progress; both work on the `Transfer` in `fetch`'s
 * frame, which therefore has to outlive the call. `fetch` then turns the result code and the
 * oversized flag into an outcome.
 */
#include "platform/HttpsGet.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kestrova {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct Transfer {
    std::string body;
    std::size_t maxBytes = 0;
    bool oversized = false;
    const std::stop_token* stop = nullptr;
};

// Taking fewer bytes than offered makes libcurl abort. With a bound of 100 and 90 bytes held, a
// chunk of 20 is refused whole, while a chunk of 10 still fits.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    if (transfer.body.size() + bytes > transfer.maxBytes) {
        transfer.oversized = true;
        return 0; // aborts the transfer
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// A non-zero answer aborts the transfer, which `fetch` then reports as failed.
int checkStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->stop->stop_requested() ? 1 : 0;
}

} // namespace

HttpsGet::Response HttpsGet::fetch(std::stop_token stop, const std::string& url, const Limits& limits) {
    static std::once_flag once;
    // Threads making their first fetch together wait here until the one initialisation is done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Response response;
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        return response;
    CURL* easy = handle.get();

    Transfer transfer;
    transfer.maxBytes = limits.maxBodyBytes;
    transfer.stop = &stop;

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects have a protocol list of their own; this one keeps them from leaving HTTPS.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (limits.trustedCertificates) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, limits.trustedCertificates->c_str());
        // The default certificate folder is dropped too, or its authorities would count beside the
        // given file's.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
    // A declared length over the bound ends the transfer before any of the body is read.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    // Worker threads: no SIGALRM for name-resolution time-outs.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default, and without them `checkStop` would never run.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &checkStop);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);

    CURLcode result = curl_easy_perform(easy);
    // Tested before the general failure, because `collect`'s refusal also ends in an error code.
    // The flag covers bodies whose length was not declared.
    if (transfer.oversized || result == CURLE_FILESIZE_EXCEEDED) {
        response.outcome = Outcome::oversized;
        return response;
    }
    if (result != CURLE_OK)
        return response;
    // An HTTP error such as 404 also arrives here, so the caller has to check `status`.
    response.outcome = Outcome::received;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

} // namespace kestrova
