/*
 * Decodes UTF-8 strictly, one character at a time; validation and repair both advance by the
 * length decodeAt reports, so they agree on what is well formed.
 */
#include "Utf8Text.h"

namespace kestrova::Utf8Text {

std::optional<CodePoint> decodeAt(std::string_view text, size_t offset) {
    if (offset >= text.size())
        return std::nullopt;
    auto byte = static_cast<unsigned char>(text[offset]);
    // A continuation byte, or 0xF8 and above, matches no pattern and gets 0.
    size_t length = byte < 0x80           ? 1
                    : (byte >> 5) == 0x6  ? 2
                    : (byte >> 4) == 0xE  ? 3
                    : (byte >> 3) == 0x1E ? 4
                                          : 0;
    if (length == 0 || offset + length > text.size())
        return std::nullopt;
    // The mask drops the length bits: for 0xE2, length 3, 0xFF >> 4 is 0x0F, leaving 0x02.
    uint32_t code = length == 1 ? byte : byte & (0xFFu >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[offset + k]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 AF decodes to 0x2F, below the 0x80 that two bytes require, so it fails here.
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return CodePoint{code, length};
}

bool isValid(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto next = decodeAt(text, i);
        if (!next)
            return false;
        i += next->length;
    }
    return true;
}

std::string repaired(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (auto next = decodeAt(text, i)) {
            out.append(text.substr(i, next->length));
            i += next->length;
            continue;
        }
        out += "\xEF\xBF\xBD";
        // Stepping past the bad byte first guarantees progress; in E2 82 41 the loop then skips 82
        // and stops at 41, which is kept.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return out;
}

} // namespace kestrova::Utf8Text
