/*
 * Finds the string stored under the key "Label" in the outermost dictionary of a property list.
 * label() picks the reader by the leading bytes: xmlLabel() steps through tags with nextTag(),
 * while binaryLabel() reads the trailer into a Binary and follows object references through its
 * offset table. Both produce UTF-8, sharing appendUtf8() for characters given by number. Malformed
 * input that a reader runs into gives no value, and parts that are not needed to reach the label
 * are not validated.
 */
#include "LaunchdPlist.h"

#include <cstdint>
#include <vector>

namespace kestrova::LaunchdPlist {
namespace {

// ---- XML -------------------------------------------------------------------------------

struct Tag {
    std::string name; // without '/', e.g. "dict"
    bool closing = false;
    bool selfClosing = false;
    size_t end = 0; // index after '>'
};

// The next element tag at or after `from`, skipping comments, declarations and instructions.
std::optional<Tag> nextTag(std::string_view xml, size_t from, size_t& tagStart) {
    for (;;) {
        size_t open = xml.find('<', from);
        if (open == std::string_view::npos)
            return std::nullopt;
        // Comments are handled before the general search for '>' because their text may contain
        // that character.
        if (xml.substr(open, 4) == "<!--") {
            size_t close = xml.find("-->", open + 4);
            if (close == std::string_view::npos)
                return std::nullopt;
            from = close + 3;
            continue;
        }
        size_t close = xml.find('>', open);
        if (close == std::string_view::npos)
            return std::nullopt;
        // Reading one past '<' stays in range, since a '>' was found after it.
        if (xml[open + 1] == '?' || xml[open + 1] == '!') {
            from = close + 1;
            continue;
        }
        Tag tag;
        std::string_view inner = xml.substr(open + 1, close - open - 1);
        if (!inner.empty() && inner.front() == '/') {
            tag.closing = true;
            inner.remove_prefix(1);
        }
        // The slash goes before the name is cut, so "<dict/>" yields "dict". Attributes fall away
        // next: "<plist version="1.0">" yields "plist".
        if (!inner.empty() && inner.back() == '/') {
            tag.selfClosing = true;
            inner.remove_suffix(1);
        }
        size_t nameEnd = inner.find_first_of(" \t\r\n");
        tag.name = std::string(inner.substr(0, nameEnd));
        tag.end = close + 1;
        tagStart = open;
        return tag;
    }
}

// Expects a code of at most 0x10FFFF that is no surrogate; callers check this. U+00E9 takes the
// second branch: 0xC0 | 3 and 0x80 | 0x29 give the bytes C3 A9.
void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Resolves the five named XML entities and numeric references; an unknown or unterminated one
// fails the whole text.
std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out.push_back(text[i]);
            continue;
        }
        size_t semi = text.find(';', i);
        if (semi == std::string_view::npos)
            return std::nullopt;
        std::string_view entity = text.substr(i + 1, semi - i - 1);
        if (entity == "amp")
            out.push_back('&');
        else if (entity == "lt")
            out.push_back('<');
        else if (entity == "gt")
            out.push_back('>');
        else if (entity == "quot")
            out.push_back('"');
        else if (entity == "apos")
            out.push_back('\'');
        else if (entity.size() > 1 && entity.front() == '#') {
            bool hex = entity[1] == 'x';
            std::string_view digits = entity.substr(hex ? 2 : 1);
            // Six digits at most, leading zeros included, keep the sum below far from overflowing
            // 32 bits.
            if (digits.empty() || digits.size() > 6)
                return std::nullopt;
            uint32_t code = 0;
            for (char c : digits) {
                int digit = c >= '0' && c <= '9'          ? c - '0'
                            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                          : -1;
                if (digit < 0)
                    return std::nullopt;
                code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
            }
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return std::nullopt;
            appendUtf8(out, code);
        } else {
            return std::nullopt;
        }
        // Lands on the semicolon, which the loop's own step then passes.
        i = semi;
    }
    return out;
}

// Walks the tags while counting open dictionaries and arrays, so a "Label" key inside a nested
// dictionary is not mistaken for the top-level one. The root must be a plist element whose first
// element is a dictionary that is not self-closing.
std::optional<std::string> xmlLabel(std::string_view xml) {
    size_t start = 0;
    size_t at = 0;
    auto tag = nextTag(xml, 0, start);
    if (!tag || tag->name != "plist" || tag->closing)
        return std::nullopt;
    tag = nextTag(xml, tag->end, start);
    if (!tag || tag->name != "dict" || tag->closing || tag->selfClosing)
        return std::nullopt;
    int depth = 1; // inside the top-level dictionary
    at = tag->end;
    bool nextIsLabel = false;
    while ((tag = nextTag(xml, at, start))) {
        if (tag->closing) {
            if (tag->name == "dict" || tag->name == "array") {
                // The top-level dictionary has ended without a label.
                if (--depth == 0)
                    return std::nullopt;
            }
            at = tag->end;
            continue;
        }
        if (depth == 1 && tag->name == "key" && !tag->selfClosing) {
            size_t close = xml.find("</key>", tag->end);
            if (close == std::string_view::npos)
                return std::nullopt;
            auto key = unescape(xml.substr(tag->end, close - tag->end));
            // A key that cannot be unescaped is passed over like any other key; only a bad label
            // value ends the search.
            nextIsLabel = key && *key == "Label";
            at = close + 6;
            continue;
        }
        if (depth == 1 && nextIsLabel) {
            // The element right after the key is its value; a label that is not a string counts as
            // none.
            if (tag->name != "string")
                return std::nullopt;
            if (tag->selfClosing)
                return std::string();
            size_t close = xml.find("</string>", tag->end);
            if (close == std::string_view::npos)
                return std::nullopt;
            return unescape(xml.substr(tag->end, close - tag->end));
        }
        nextIsLabel = false;
        // A self-closing container has no closing tag to lower the depth again, so it must not
        // raise it.
        if ((tag->name == "dict" || tag->name == "array") && !tag->selfClosing)
            ++depth;
        at = tag->end;
    }
    return std::nullopt;
}

// ---- binary ----------------------------------------------------------------------------

struct Binary {
    std::string_view data;
    unsigned offsetSize = 0;
    unsigned refSize = 0;
    uint64_t objectCount = 0;
    uint64_t offsetTable = 0;

    // Reads a big-endian number of 1 to 8 bytes; 01 2C gives 300. The position is compared with
    // the size before subtracting, so the unsigned difference cannot wrap.
    std::optional<uint64_t> readBE(uint64_t at, unsigned width) const {
        if (width == 0 || width > 8 || at > data.size() || data.size() - at < width)
            return std::nullopt;
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | static_cast<unsigned char>(data[at + i]);
        return value;
    }

    // Relies on binaryLabel() having checked that the whole offset table lies before the trailer.
    // Objects themselves must start before the table.
    std::optional<uint64_t> objectOffset(uint64_t ref) const {
        if (ref >= objectCount)
            return std::nullopt;
        auto offset = readBE(offsetTable + ref * offsetSize, offsetSize);
        if (!offset || *offset >= offsetTable)
            return std::nullopt;
        return offset;
    }

    // Marker's element count, reading the following integer object when the nibble is 0xF.
    std::optional<uint64_t> count(uint64_t at, uint64_t& payload) const {
        auto marker = readBE(at, 1);
        if (!marker)
            return std::nullopt;
        uint64_t low = *marker & 0x0F;
        payload = at + 1;
        if (low != 0x0F)
            return low;
        auto intMarker = readBE(at + 1, 1);
        if (!intMarker || (*intMarker & 0xF0) != 0x10)
            return std::nullopt;
        // The low nibble is a power of two: 0 means one byte, 3 means eight. Larger widths are
        // refused by readBE(). For the bytes 5F 10 14 the count is 20 and the payload starts three
        // bytes after the marker.
        unsigned width = 1u << (*intMarker & 0x0F);
        auto value = readBE(at + 2, width);
        payload = at + 2 + width;
        return value;
    }

    // Returns nothing for objects that are not strings, which lets the caller use it to test keys
    // as well.
    std::optional<std::string> string(uint64_t ref) const {
        auto at = objectOffset(ref);
        if (!at)
            return std::nullopt;
        auto marker = readBE(*at, 1);
        uint64_t payload = 0;
        auto length = count(*at, payload);
        if (!marker || !length)
            return std::nullopt;
        unsigned kind = static_cast<unsigned>(*marker >> 4);
        if (kind == 0x5) { // ASCII
            if (payload > data.size() || data.size() - payload < *length)
                return std::nullopt;
            return std::string(data.substr(payload, *length));
        }
        if (kind == 0x6) { // UTF-16 big-endian
            // Limiting the length to the data size first keeps the doubling from overflowing. The
            // length counts 16-bit units, and once it fits, the reads in the loop cannot fail.
            if (*length > data.size() || payload > data.size() || data.size() - payload < *length * 2)
                return std::nullopt;
            std::string out;
            for (uint64_t i = 0; i < *length; ++i) {
                auto unit = static_cast<uint32_t>(*readBE(payload + 2 * i, 2));
                if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < *length) {
                    auto low = static_cast<uint32_t>(*readBE(payload + 2 * (i + 1), 2));
                    if (low < 0xDC00 || low > 0xDFFF)
                        return std::nullopt;
                    // Joins a surrogate pair: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600. Unpaired halves are refused, as they have no valid UTF-8 form.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                    return std::nullopt;
                }
                appendUtf8(out, unit);
            }
            return out;
        }
        return std::nullopt;
    }
};

std::optional<std::string> binaryLabel(std::string_view data) {
    // Room for the 8-byte header and the 32-byte trailer, which is why the trailer reads below are
    // dereferenced unchecked.
    if (data.size() < 8 + 32)
        return std::nullopt;
    Binary plist{data};
    const uint64_t trailer = data.size() - 32;
    plist.offsetSize = static_cast<unsigned>(*plist.readBE(trailer + 6, 1));
    plist.refSize = static_cast<unsigned>(*plist.readBE(trailer + 7, 1));
    plist.objectCount = *plist.readBE(trailer + 8, 8);
    const uint64_t top = *plist.readBE(trailer + 16, 8);
    plist.offsetTable = *plist.readBE(trailer + 24, 8);
    // The size is known to be nonzero before it divides, and dividing avoids a product that could
    // overflow. With the table at 100, the trailer at 120 and two-byte offsets, at most 10 objects
    // are accepted.
    if (plist.offsetSize < 1 || plist.offsetSize > 8 || plist.refSize < 1 || plist.refSize > 8 ||
        plist.offsetTable > trailer || plist.objectCount > (trailer - plist.offsetTable) / plist.offsetSize)
        return std::nullopt;
    auto at = plist.objectOffset(top);
    if (!at)
        return std::nullopt;
    auto marker = plist.readBE(*at, 1);
    uint64_t payload = 0;
    auto entries = plist.count(*at, payload);
    // The top object must be a dictionary, marked by high nibble 0xD. Capping its entries by the
    // object count keeps the index arithmetic below from wrapping.
    if (!marker || (*marker & 0xF0) != 0xD0 || !entries || *entries > plist.objectCount)
        return std::nullopt;
    for (uint64_t i = 0; i < *entries; ++i) {
        auto keyRef = plist.readBE(payload + i * plist.refSize, plist.refSize);
        if (!keyRef)
            return std::nullopt;
        auto key = plist.string(*keyRef);
        if (key && *key == "Label") {
            // All key references come first, then the values in the same order. With 3 entries and
            // one-byte references, key 1 is at payload + 1 and its value at payload + 4.
            auto valueRef = plist.readBE(payload + (*entries + i) * plist.refSize, plist.refSize);
            return valueRef ? plist.string(*valueRef) : std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> label(std::string_view bytes) {
    // The size is checked before any parsing, so an oversized input costs no scan.
    if (bytes.size() > maxBytes)
        return std::nullopt;
    if (bytes.starts_with("bplist00"))
        return binaryLabel(bytes);
    return xmlLabel(bytes);
}

} // namespace kestrova::LaunchdPlist
