// Fuzz target for everything the helper and its client read off the socket: the frame splitter,
// the request and reply decoders and the manifest and results decoders. Whatever decodes must
// encode back to the same value.
#include "HelperTransport.h"
#include "HelperWire.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

void decodeAll(std::string_view text) {
    using namespace kestrova;
    if (auto entries = decodeManifest(text))
        check(decodeManifest(encodeManifest(*entries)) == entries);
    if (auto results = decodeResults(text)) {
        // A success carries no error on the wire, nor a count of what went of a part.
        for (auto& result : *results)
            if (result.ok) {
                result.error.reset();
                result.removed.reset();
            }
        check(decodeResults(encodeResults(*results)) == results);
    }
    if (auto request = decodeRequest(text)) {
        check(decodeRequest(encodeRequest(*request)) == request);
        decodeManifest(request->manifest);
    }
    if (auto reply = decodeReply(text)) {
        check(decodeReply(encodeReply(*reply)) == reply);
        if (reply->results)
            decodeResults(*reply->results);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    decodeAll(input);
    // The same bytes as a stream of frames, arriving in uneven pieces.
    kestrova::FrameReader reader(4096);
    size_t at = 0;
    size_t piece = 1;
    while (at < input.size()) {
        size_t take = std::min(piece, input.size() - at);
        reader.feed({input.data() + at, take});
        at += take;
        piece = piece * 3 % 17 + 1;
        while (auto frame = reader.next())
            decodeAll(*frame);
    }
    return 0;
}
