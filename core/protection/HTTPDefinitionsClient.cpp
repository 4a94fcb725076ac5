/*
 * Runs one transfer under the configured limits, turns a failed or oversized outcome into an
 * exception, and passes a received body to the pack decoder. Nothing is kept between calls.
 */
#include "protection/HTTPDefinitionsClient.h"

#include "platform/HttpsGet.h"
#include "protection/DefinitionsError.h"

#include <string>

namespace kestrova {

DefinitionsPack HTTPDefinitionsClient::fetch(std::stop_token stop, const std::string& url) const {
    auto response = HttpsGet::fetch(std::move(stop), url,
                                    {.trustedCertificates = options_.trustedCertificates,
                                     .connectTimeout = options_.connectTimeout,
                                     .totalTimeout = options_.totalTimeout,
                                     .maxBodyBytes = options_.maxBodyBytes,
                                     .maxRedirects = options_.maxRedirects});
    // Both failing outcomes throw, so decode below sees a received body and nothing else.
    switch (response.outcome) {
    case HttpsGet::Outcome::oversized:
        // Names the configured cap, not the size that arrived: with the default options the text
        // says 33554432 bytes.
        throw DefinitionsError::badResponse("the document is larger than " +
                                            std::to_string(options_.maxBodyBytes) + " bytes");
    case HttpsGet::Outcome::failed:
        throw DefinitionsError::offline();
    case HttpsGet::Outcome::received:
        break;
    }
    return DefinitionsPack::decode(response.body);
}

} // namespace kestrova
