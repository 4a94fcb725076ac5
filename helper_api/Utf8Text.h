// UTF-8 decoding shared by the two programs: the wire refuses a path it cannot carry unchanged,
// and the helper's log needs whole characters to know which ones to escape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::Utf8Text {

struct CodePoint {
    uint32_t value = 0;
    size_t length = 0; // bytes it took
};

// The character starting at `offset`, or nothing for a byte that starts no well-formed character
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<CodePoint> decodeAt(std::string_view text, size_t offset);

bool isValid(std::string_view text);

// The text with each broken sequence (a bad lead byte and the continuation bytes after it) replaced
// by one U+FFFD, for text that must be shown or stored as UTF-8 whatever bytes it came from.
std::string repaired(std::string_view text);

} // namespace kestrova::Utf8Text
