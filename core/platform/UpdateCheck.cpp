/*
 * Decides whether the update feed offers a version newer than the running one. check tests the
 * address and key before using the network, downloads the feed and its signature, verifies the raw
 * body, and parses the JSON last. Every test in it that fails throws Error with one of the class's
 * fixed texts, so a caller gets a Result just when all of them passed. fromBundle supplies the
 * address and key as a separate step, and no state is kept between calls.
 */
#include "platform/UpdateCheck.h"

#include "Error.h"
#include "platform/HttpsGet.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace kestrova {
namespace {

// Folds a missing key, a value of another type and an empty string into one "nothing", so callers
// need a single test. The type test must come first, because get_ref throws on a value that is not
// a string.
std::optional<std::string> nonEmptyString(const nlohmann::json& info, const char* key) {
    if (!info.contains(key))
        return std::nullopt;
    const nlohmann::json& value = info.at(key);
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return std::nullopt;
    return value.get<std::string>();
}

// The body, or nothing for a missing document (404).
std::optional<std::string> get(std::stop_token stop, const std::string& url,
                               const UpdateCheck::Options& options) {
    // The one timeout serves as both limits and applies to each request afresh. check makes two
    // requests, so it can wait for longer than options.timeout.
    auto response = HttpsGet::fetch(std::move(stop), url,
                                    {.trustedCertificates = options.trustedCertificates,
                                     .connectTimeout = options.timeout,
                                     .totalTimeout = options.timeout,
                                     .maxBodyBytes = options.maxBytes});
    switch (response.outcome) {
    case HttpsGet::Outcome::oversized:
        throw Error(UpdateCheck::badFeedText);
    case HttpsGet::Outcome::failed:
        throw Error(UpdateCheck::unreachableText);
    case HttpsGet::Outcome::received:
        break;
    }
    // A 404 is not thrown here because its meaning depends on the document: check reports a
    // missing feed as unreachable but a missing signature as unsigned.
    if (response.status == 404)
        return std::nullopt;
    if (response.status != 200)
        throw Error(UpdateCheck::unreachableText);
    return std::move(response.body);
}

std::optional<std::vector<unsigned char>> base64(std::string_view text) {
    std::string clean;
    for (char c : text)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t')
            clean += c;
    // EVP_DecodeBlock works on whole groups of four characters, so whitespace such as a final
    // newline has to be gone before the length is tested.
    if (clean.empty() || clean.size() % 4 != 0)
        return std::nullopt;
    std::vector<unsigned char> out(clean.size() / 4 * 3);
    int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                 static_cast<int>(clean.size()));
    if (length < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = clean.ends_with("==") ? 2 : clean.ends_with("=") ? 1 : 0;
    // Cuts off the bytes that stand for padding, or the callers' exact size tests would fail. A
    // 32-byte key is 44 characters ending in "=": 44 / 4 * 3 = 33, minus 1 is 32. A 64-byte
    // signature is 88 characters ending in "==": 66 minus 2 is 64.
    out.resize(static_cast<std::size_t>(length) - padding);
    return out;
}

// Throws when OpenSSL refuses the key, which is a fault of the build, and returns false for
// everything else, including a context that could not be set up.
bool verify(const std::vector<unsigned char>& key, const std::vector<unsigned char>& signature,
            const std::string& message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    if (!pkey)
        throw Error(UpdateCheck::badKeyText);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL requires a null digest here
    // and the one-shot EVP_DigestVerify below.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Compared with 1 exactly, since errors can come back as negative values, which would pass as
    // true.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

} // namespace

UpdateCheck::Config UpdateCheck::fromBundle() {
    Config config;
    auto file = Resources::find("Info.plist");
    if (!file)
        return config;
    auto info = PropertyList::read(*file);
    if (!info || !info->is_object())
        return config;
    config.feedURL = nonEmptyString(*info, feedKey);
    config.publicKey = nonEmptyString(*info, publicKeyKey);
    return config;
}

UpdateCheck::Result UpdateCheck::check(std::stop_token stop, const std::string& feedURL,
                                       const std::string& publicKey, std::string_view currentVersion,
                                       const Options& options) {
    if (!feedURL.starts_with("https://"))
        throw Error(notHttpsText);
    // Tested before any request, so a build with an unusable key fails without contacting the
    // server.
    auto key = base64(publicKey);
    if (!key || key->size() != 32)
        throw Error(badKeyText);
    auto feed = get(stop, feedURL, options);
    if (!feed)
        throw Error(unreachableText);
    auto signatureText = get(stop, feedURL + signatureSuffix, options);
    if (!signatureText)
        throw Error(unsignedText);
    auto signature = base64(*signatureText);
    if (!signature || signature->size() != 64)
        throw Error(unsignedText);
    if (!verify(*key, *signature, *feed))
        throw Error(badSignatureText);

    // With exceptions turned off, malformed text yields a discarded value. That is not an object,
    // so the next test catches it along with valid JSON of the wrong shape.
    auto json = nlohmann::json::parse(*feed, nullptr, false);
    if (!json.is_object())
        throw Error(badFeedText);
    auto version = nonEmptyString(json, "version");
    if (!version)
        throw Error(badFeedText);
    Result result;
    result.version = *version;
    result.download = nonEmptyString(json, "download").value_or("");
    result.newer = compareVersions(*version, currentVersion) > 0;
    return result;
}

int UpdateCheck::compareVersions(std::string_view a, std::string_view b) {
    // Takes the leading digits of the first part and moves the text past the next dot. "4-rc.2"
    // gives 4 and leaves "2"; a part without leading digits gives 0. With no dot left the text
    // becomes empty, which lets the loop below end.
    auto next = [](std::string_view& text) -> unsigned long long {
        unsigned long long number = 0;
        std::size_t i = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            number = number * 10 + static_cast<unsigned long long>(text[i++] - '0');
        auto dot = text.find('.');
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
        return number;
    };
    // Runs until both texts are used up; the shorter one yields 0 meanwhile, so "1.2" equals
    // "1.2.0". For "1.10" and "1.9" the first round ties at 1 and the second compares 10 with 9,
    // giving 1.
    while (!a.empty() || !b.empty()) {
        auto x = next(a);
        auto y = next(b);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace kestrova
