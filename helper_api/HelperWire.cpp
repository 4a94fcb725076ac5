/*
 * Converts helper requests, replies, manifests and removal results to JSON text and back;
 * malformed input gives an empty optional. Requests are scanned by EnvelopeReader, manifests by
 * the event-driven ManifestReader, while replies and results go through a parsed tree and the
 * Field helpers. Manifests and results travel as JSON text inside a JSON string, so they take two
 * steps: decode the envelope, then pass the string it held to decodeManifest or decodeResults.
 * Encoders and decoders share key names as plain literals, so a renamed key has to change on both
 * sides. The size functions at the end mirror the escaping that dump() and encodeReply produce.
 */
#include "HelperWire.h"
#include "Utf8Text.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace kestrova {
namespace {

// Ordered: objects are written with their keys in field order.
using json = nlohmann::ordered_json;

// Indexed by the numeric value of HelperOp in both directions, so the order here has to match the
// enumerators. A mismatch would still compile and send one operation under another's name.
constexpr std::array<std::string_view, 4> opNames{"version", "remove", "runTask", "removeLaunchItem"};

// Exceptions are switched off in the parser, which then reports a syntax error as a discarded
// value; that becomes nullopt here.
std::optional<json> parse(std::string_view text) {
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// Both the signed and the unsigned integer kinds of the parser, within the signed 64-bit range.
std::optional<int64_t> int64Of(const json& value) {
    // Tested first because is_number_integer() is also true for unsigned values.
    // 9223372036854775808 arrives as unsigned and is refused here; read as signed it would wrap to
    // a negative number.
    if (value.is_number_unsigned()) {
        auto unsignedValue = value.get<uint64_t>();
        if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return static_cast<int64_t>(unsignedValue);
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    return std::nullopt;
}

// A field reader: absent and null give "absent"; a value of the wrong type is an error.
template <typename T> struct Field {
    // Separates two cases that both leave value empty: bad is false for an absent field and true
    // for one of the wrong type. Callers test bad first, then value if the field is required.
    bool bad = false;
    std::optional<T> value;
};

// Folds a missing key and an explicit null into nullptr. The pointer refers into object, so it
// lasts only as long as that object is alive and unchanged.
const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

Field<std::string> stringField(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value)
        return {};
    if (!value->is_string())
        return {true, std::nullopt};
    return {false, value->get<std::string>()};
}

Field<int64_t> intField(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value)
        return {};
    auto number = int64Of(*value);
    // One conversion fills both parts: 5 gives {false, 5}, while 5.5 or "5" gives {true, nothing}.
    return {!number, number};
}

Field<bool> boolField(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value)
        return {};
    if (!value->is_boolean())
        return {true, std::nullopt};
    return {false, value->get<bool>()};
}

// Ids use the full unsigned 64-bit range, so this does not go through int64Of, which would refuse
// the upper half. A negative or fractional id is marked bad.
Field<uint64_t> idField(const json& object) {
    const json* value = member(object, "id");
    if (!value)
        return {};
    if (!value->is_number_unsigned())
        return {true, std::nullopt};
    return {false, value->get<uint64_t>()};
}

// Writes compact output with non-ASCII text left raw. twiceEscapedLength counts on exactly this
// form, so a change to indentation or ASCII escaping must be matched there.
std::string dump(const json& value) {
    // Replace, never throw: a path that is not valid UTF-8 cannot have come from our own decoder,
    // and the reply must still go out.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Reads a manifest array event by event into entries: a maximum-size manifest costs its entries
// and nothing more, and reading stops at the first entry past the cap. Same rules as the other
// decoders: unknown keys (with whatever they hold) are skipped, null is absent.
class ManifestReader {
public:
    // The entry that would exceed maxEntries is refused at its opening brace: with a cap of 2, the
    // third object ends the parse before its fields are read.
    explicit ManifestReader(size_t maxEntries) : max_(maxEntries) {}

    std::vector<ManifestEntry> entries;
    // Set when the outermost array closes, so entries should be taken only once this is true;
    // after a stopped parse they hold just the leading part of the list.
    bool complete() const { return finished_; }

    bool null() { return scalar(Value::null, {}); }
    // keep_folder is the one known key that takes a boolean. For other known keys scalar() refuses
    // it, and under an unknown key it is skipped.
    bool boolean(bool value) {
        if (depth_ == entryDepth && key_ == Key::keepFolder) {
            current_.keepFolder = value;
            return true;
        }
        return scalar(Value::other, {});
    }
    bool number_integer(json::number_integer_t value) { return scalar(Value::integer, value); }
    bool number_unsigned(json::number_unsigned_t value) {
        // Values above the signed range cannot be an inode or a size, yet remain usable as an
        // mtime, so they go on as a double under otherNumber. 9223372036854775808 is thus accepted
        // for mtime and refused for size.
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return scalar(Value::otherNumber, {}, static_cast<double>(value));
        return scalar(Value::integer, static_cast<int64_t>(value));
    }
    bool number_float(json::number_float_t value, const json::string_t&) {
        return scalar(Value::otherNumber, {}, value);
    }
    bool string(json::string_t& value) {
        // A kept path is recognised by depth and key together. A string at the same depth under an
        // unknown key falls through to scalar() and is skipped.
        if (depth_ == keepDepth && key_ == Key::keep) {
            current_.keep.push_back(std::move(value));
            return true;
        }
        if (depth_ == entryDepth && key_ == Key::path) {
            current_.path = std::move(value);
            // Records that the key was present, whatever its text: an empty path still counts as
            // given.
            hasPath_ = true;
            return true;
        }
        return scalar(Value::other, {});
    }
    // JSON text has no binary values; the method is there because the parser's event interface
    // requires it.
    bool binary(json::binary_t&) { return false; }
    bool key(json::string_t& name) {
        // Keys deeper than an entry's own level leave key_ alone. It therefore keeps naming the
        // entry field whose value is being skipped, which nested() and scalar() depend on; a
        // "path" inside an unknown object cannot pass for the entry's path.
        if (depth_ == entryDepth)
            key_ = name == "path"          ? Key::path
                   : name == "inode"       ? Key::inode
                   : name == "size"        ? Key::size
                   : name == "mtime"       ? Key::mtime
                   : name == "keep_folder" ? Key::keepFolder
                   : name == "keep"        ? Key::keep
                                           : Key::unknown;
        return true;
    }
    // An object directly in the outer array starts an entry; anywhere else it has to lie within an
    // unknown key's value. An object as the whole document is refused, since nested() is false at
    // depth 0.
    bool start_object(std::size_t) {
        if (depth_ == arrayDepth) {
            if (entries.size() >= max_)
                return false;
            // All state of the previous entry is cleared. If the flags stayed set, an entry
            // without a path or size would pass on the strength of the one before it.
            current_ = {};
            hasPath_ = hasSize_ = false;
            key_ = Key::unknown;
        } else if (!nested()) {
            return false;
        }
        ++depth_;
        return true;
    }
    bool end_object() {
        // Back at array depth means an entry has ended, not an object nested inside one. Path and
        // size are the two required fields, and an entry lacking either fails the whole manifest
        // instead of being dropped.
        if (--depth_ == arrayDepth) {
            if (!hasPath_ || !hasSize_)
                return false;
            entries.push_back(std::move(current_));
        }
        return true;
    }
    bool start_array(std::size_t) {
        if (depth_ == entryDepth && key_ == Key::keep) {
            // Clearing here makes the last of a repeated "keep" win: ["a"] followed by ["b"]
            // leaves just "b".
            current_.keep.clear();
            ++depth_;
            return true;
        }
        // Depth 0 is the manifest's own outer array. An array as an element of it, or inside
        // "keep", is refused.
        if (depth_ != 0 && !nested())
            return false;
        ++depth_;
        return true;
    }
    bool end_array() {
        if (--depth_ == 0)
            finished_ = true;
        return true;
    }
    // Returning false makes sax_parse return false, so a syntax error reaches decodeManifest as a
    // plain failure with no exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Depth counts the open arrays and objects. In [{"keep":["x"]}] it is 1 after the first
    // bracket, 2 after the brace and 3 where "x" is read.
    static constexpr int arrayDepth = 1;
    static constexpr int entryDepth = 2;
    static constexpr int keepDepth = 3; // inside an entry's "keep" array: paths only
    enum class Key { unknown, path, inode, size, mtime, keepFolder, keep };
    enum class Value { null, integer, otherNumber, other };

    // An object or array inside an entry is fine only as the value of a key nobody reads.
    bool nested() const {
        // The first half covers levels below an unknown key, where key_ still holds unknown.
        // Excluding keep there stops an array or object from hiding among the kept paths.
        return (depth_ > entryDepth && key_ != Key::keep) || (depth_ == entryDepth && key_ == Key::unknown);
    }

    // Decides on each value its event handler did not store itself. False stops the parse, so it
    // is returned for a wrong type under a known key, while values under unknown keys give true
    // and are ignored.
    bool scalar(Value kind, int64_t integer, double number = 0) {
        if (depth_ == keepDepth && key_ == Key::keep)
            return false; // a kept path is a string, nothing else
        // Above the entry level a bare value is either the whole document or an element of the
        // outer array, and both are refused. Below it, the value belongs to an unknown key and is
        // skipped.
        if (depth_ != entryDepth)
            return depth_ > entryDepth;
        switch (key_) {
        case Key::unknown:
            return true;
        case Key::path:
            if (kind != Value::null)
                return false;
            // Null withdraws an earlier value, so a path followed by "path":null leaves the entry
            // without one and end_object() refuses it.
            hasPath_ = false;
            return true;
        case Key::inode:
        case Key::size: {
            std::optional<int64_t> value;
            if (kind == Value::integer)
                value = integer;
            else if (kind != Value::null)
                return false;
            if (key_ == Key::inode) {
                current_.inode = value;
            } else {
                // The size member is a plain number and cannot show absence itself, so the flag
                // carries it. A null size stores 0 but still fails the entry at its closing brace.
                hasSize_ = value.has_value();
                current_.size = value.value_or(0);
            }
            return true;
        }
        case Key::mtime:
            if (kind == Value::null) {
                current_.mtime.reset();
                return true;
            }
            // Integers arrive in the other parameter, with number left at 0; without this step a
            // whole-second mtime would be stored as 0.
            if (kind == Value::integer)
                number = static_cast<double>(integer);
            // A number beyond the double range parses as infinity, which JSON cannot carry back.
            if ((kind != Value::integer && kind != Value::otherNumber) || !std::isfinite(number))
                return false;
            current_.mtime = number;
            return true;
        case Key::keepFolder:
            if (kind != Value::null)
                return false;
            current_.keepFolder = false;
            return true;
        case Key::keep:
            if (kind != Value::null)
                return false;
            current_.keep.clear();
            return true;
        }
        return false;
    }

    // The running state follows: depth_ and key_ say where the parser stands, and current_ with
    // its two flags belongs to the entry being read, valid from its opening brace to its closing
    // one.
    size_t max_;
    int depth_ = 0;
    bool finished_ = false;
    Key key_ = Key::unknown;
    ManifestEntry current_;
    bool hasPath_ = false;
    bool hasSize_ = false;
};

// At least the length of a text once written as a JSON string's contents, and again when that is
// itself carried in a JSON string (the reply's "results" field holds JSON text).
size_t twiceEscapedLength(std::string_view text) {
    // Each character is counted for two rounds of escaping: a"b has 3 characters and counts 6.
    // Well-formed non-ASCII text counts as its own bytes because dump() leaves it raw.
    size_t length = 0;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            length += 4; // \" -> \\\"
        else if (c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
            length += 3; // \n -> \\n
        else if (byte < 0x20)
            length += 7; // \u0001 -> \\u0001
        else
            length += 1;
    }
    return length;
}

// Element by element: a long list costs its text, never a document tree of all of it.
template <typename Item, typename ToJson>
std::string dumpArray(const std::vector<Item>& items, ToJson toJson) {
    // Brackets and commas are written by hand around separately dumped items, so only one item's
    // JSON object exists at a time. An empty list gives "[]".
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        out += dump(toJson(items[i]));
    }
    out += ']';
    return out;
}

// Reads a request's envelope straight from its frame: the strings are found where they lie and
// only the manifest, the one large field, is unescaped where it stands, so the frame's own buffer
// becomes the manifest without a second copy of it. Same rules as the parser the other decoders
// use: strict JSON, well-formed UTF-8, unknown keys skipped whatever they hold, the last of a
// repeated key kept, null is absent.
class EnvelopeReader {
public:
    // Keeps a reference, not a copy, so the text must outlive the reader. read() has to finish
    // before anyone alters the text, as its spans are positions in it.
    explicit EnvelopeReader(const std::string& text) : text_(text) {}

    // Offsets of a string's contents without the quotes; end is the index of the closing quote.
    // For {"op":"x"} the value's span is 7 to 8. When escaped is false the bytes can be used as
    // they stand.
    struct Span {
        size_t begin = 0;
        size_t end = 0;
        bool escaped = false;
    };
    struct Fields {
        std::optional<uint64_t> id;
        // Tells an id that was present but unusable from one that was absent; decodeRequestInPlace
        // refuses both.
        bool badId = false;
        std::optional<Span> op, manifest, task, extra, plist;
    };

    // Reads one object and requires the text to end after it. nullopt means broken JSON; a known
    // field that is missing or of the wrong type is left for the caller to judge.
    std::optional<Fields> read() {
        Fields fields;
        space();
        if (!take('{'))
            return std::nullopt;
        space();
        if (!take('}')) {
            for (;;) {
                space();
                auto key = string();
                if (!key)
                    return std::nullopt;
                space();
                if (!take(':'))
                    return std::nullopt;
                space();
                if (!member(fields, *key))
                    return std::nullopt;
                space();
                if (take('}'))
                    break;
                // After a comma the loop goes back to string(), which needs an opening quote, so a
                // trailing comma as in {"id":1,} is refused.
                if (!take(','))
                    return std::nullopt;
            }
        }
        space();
        if (at_ != text_.size())
            return std::nullopt;
        return fields;
    }

    // The string's contents, unescaped.
    std::string copy(const Span& span) const {
        std::string out(text_, span.begin, span.end - span.begin);
        if (span.escaped)
            out.resize(unescape(out.data(), 0, out.size()));
        return out;
    }

    // Unescapes text[begin, end) onto itself from `begin`; answers the end of what it wrote. The
    // span was checked when it was read, so every escape is whole.
    static size_t unescape(char* text, size_t begin, size_t end) {
        // Writing over the input works because out never passes in: each escape is at least as
        // long as the bytes it yields.
        size_t out = begin;
        for (size_t in = begin; in < end;) {
            char c = text[in++];
            if (c != '\\') {
                text[out++] = c;
                continue;
            }
            char kind = text[in++];
            switch (kind) {
            case 'b':
                text[out++] = '\b';
                break;
            case 'f':
                text[out++] = '\f';
                break;
            case 'n':
                text[out++] = '\n';
                break;
            case 'r':
                text[out++] = '\r';
                break;
            case 't':
                text[out++] = '\t';
                break;
            case 'u': {
                uint32_t point = hex4(text + in);
                in += 4;
                if (point >= 0xD800 && point <= 0xDBFF) {
                    point = 0x10000 + ((point - 0xD800) << 10) + (hex4(text + in + 2) - 0xDC00);
                    in += 6;
                }
                out = append(text, out, point);
                break;
            }
            default: // '"', '\\', '/'
                text[out++] = kind;
            }
        }
        return out;
    }

private:
    static uint32_t hexDigit(char c) {
        if (c >= '0' && c <= '9')
            return static_cast<uint32_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<uint32_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return static_cast<uint32_t>(c - 'A' + 10);
        // One past the largest digit value, marking a character that is not hexadecimal. Callers
        // test for more than 15 before using hex4(), which does no check of its own.
        return 16;
    }
    static uint32_t hex4(const char* text) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 4 | hexDigit(text[i]);
        return value;
    }
    // UTF-8 of a code point; never longer than the escape it came from.
    static size_t append(char* text, size_t out, uint32_t point) {
        // The thresholds are where UTF-8 needs another byte. A six-character escape yields at most
        // three bytes and a twelve-character pair four, which is what in-place unescaping relies
        // on.
        if (point < 0x80) {
            text[out++] = static_cast<char>(point);
        } else if (point < 0x800) {
            text[out++] = static_cast<char>(0xC0 | point >> 6);
            text[out++] = static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            text[out++] = static_cast<char>(0xE0 | point >> 12);
            text[out++] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
            text[out++] = static_cast<char>(0x80 | (point & 0x3F));
        } else {
            text[out++] = static_cast<char>(0xF0 | point >> 18);
            text[out++] = static_cast<char>(0x80 | (point >> 12 & 0x3F));
            text[out++] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
            text[out++] = static_cast<char>(0x80 | (point & 0x3F));
        }
        return out;
    }

    void space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // The cursor moves only on a full match, so callers can try several words in turn at the same
    // place.
    bool literal(std::string_view word) {
        if (text_.compare(at_, word.size(), word) != 0)
            return false;
        at_ += word.size();
        return true;
    }
    // Checks the length before looking at any character, since the text may end inside the second
    // half of a pair.
    bool escapeOfLowSurrogate(size_t at) const {
        if (at + 6 > text_.size() || text_[at] != '\\' || text_[at + 1] != 'u')
            return false;
        for (size_t i = at + 2; i < at + 6; ++i)
            if (hexDigit(text_[i]) > 15)
                return false;
        uint32_t point = hex4(text_.data() + at + 2);
        return point >= 0xDC00 && point <= 0xDFFF;
    }

    // A string at the cursor, checked whole: its escapes, its surrogate pairs, its UTF-8.
    std::optional<Span> string() {
        if (!take('"'))
            return std::nullopt;
        Span span{at_, at_, false};
        while (at_ < text_.size()) {
            auto byte = static_cast<unsigned char>(text_[at_]);
            if (byte == '"') {
                span.end = at_++;
                return span;
            }
            // Strict JSON allows control characters in a string only in escaped form, so a raw
            // newline or tab fails the frame.
            if (byte < 0x20)
                return std::nullopt;
            if (byte == '\\') {
                span.escaped = true;
                if (at_ + 1 >= text_.size())
                    return std::nullopt;
                char kind = text_[at_ + 1];
                if (kind == 'u') {
                    if (at_ + 6 > text_.size())
                        return std::nullopt;
                    for (size_t i = at_ + 2; i < at_ + 6; ++i)
                        if (hexDigit(text_[i]) > 15)
                            return std::nullopt;
                    uint32_t point = hex4(text_.data() + at_ + 2);
                    // A low surrogate is legal only as the second half of a pair, and the pair is
                    // consumed as a whole below, so meeting one here means it stands alone.
                    if (point >= 0xDC00 && point <= 0xDFFF)
                        return std::nullopt;
                    if (point >= 0xD800 && point <= 0xDBFF) {
                        if (!escapeOfLowSurrogate(at_ + 6))
                            return std::nullopt;
                        // Steps over the first half of the pair; the shared step after it covers
                        // the second, twelve characters in all.
                        at_ += 6;
                    }
                    at_ += 6;
                } else if (std::string_view("\"\\/bfnrt").find(kind) != std::string_view::npos) {
                    at_ += 2;
                } else {
                    return std::nullopt;
                }
                continue;
            }
            if (byte < 0x80) {
                ++at_;
                continue;
            }
            auto point = Utf8Text::decodeAt(text_, at_);
            if (!point)
                return std::nullopt;
            at_ += point->length;
        }
        return std::nullopt;
    }

    bool digits() {
        size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
            ++at_;
        return at_ > start;
    }
    // A JSON number; `unsignedValue` is set when it is a plain non-negative integer that fits.
    bool number(std::optional<uint64_t>* unsignedValue) {
        const size_t start = at_;
        const bool negative = take('-');
        // A zero ends the integer part, so in 01 the number stops after the 0 and the caller then
        // fails on the 1, where it expects a comma or a closing bracket.
        if (take('0')) {
            // no further digits after a leading zero
        } else if (!digits()) {
            return false;
        }
        bool integer = true;
        if (take('.')) {
            integer = false;
            if (!digits())
                return false;
        }
        if (take('e') || take('E')) {
            integer = false;
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        if (unsignedValue && integer && !negative) {
            uint64_t value = 0;
            auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, value);
            // from_chars reports overflow through error, and the value is handed on only if it
            // used up every digit.
            if (error == std::errc() && end == text_.data() + at_)
                *unsignedValue = value;
        }
        return true;
    }

    // Any value, checked and passed over; nesting is kept on a stack of its own, not the call stack.
    bool skipValue() {
        std::vector<char> open;
        for (;;) {
            space();
            if (at_ >= text_.size())
                return false;
            char c = text_[at_];
            if (c == '{' || c == '[') {
                ++at_;
                space();
                if (take(c == '{' ? '}' : ']')) {
                    // empty: a whole value
                } else {
                    // The stack remembers which closer is due. For an object, the first key and
                    // colon are consumed here, so the outer loop always starts at a value.
                    open.push_back(c);
                    if (c == '{') {
                        if (!string())
                            return false;
                        space();
                        if (!take(':'))
                            return false;
                    }
                    continue;
                }
            } else if (c == '"') {
                if (!string())
                    return false;
            } else if (c == 't' || c == 'f' || c == 'n') {
                if (!literal("true") && !literal("false") && !literal("null"))
                    return false;
            } else if (!number(nullptr)) {
                return false;
            }
            // After a whole value: close what ends here, then expect the next member or element.
            for (;;) {
                if (open.empty())
                    return true;
                space();
                if (take(open.back() == '{' ? '}' : ']')) {
                    open.pop_back();
                    continue;
                }
                if (!take(','))
                    return false;
                if (open.back() == '{') {
                    space();
                    if (!string())
                        return false;
                    space();
                    if (!take(':'))
                        return false;
                }
                break;
            }
        }
    }

    bool is(const Span& key, std::string_view name) const {
        return !key.escaped && std::string_view(text_).substr(key.begin, key.end - key.begin) == name;
    }

    // Called with the cursor at the start of the value. False means broken JSON and ends the read;
    // a value of the wrong type returns true and is recorded or dropped.
    bool member(Fields& fields, const Span& rawKey) {
        // Keys are compared unescaped; they are short.
        Span key = rawKey;
        std::string unescapedKey;
        if (key.escaped) {
            unescapedKey = copy(key);
        }
        auto named = [&](std::string_view name) {
            return key.escaped ? unescapedKey == name : is(key, name);
        };
        std::optional<Span>* field = named("op")         ? &fields.op
                                     : named("manifest") ? &fields.manifest
                                     : named("task")     ? &fields.task
                                     : named("extra")    ? &fields.extra
                                     : named("plist")    ? &fields.plist
                                                         : nullptr;
        if (named("id")) {
            // Both parts are reset so that the last id decides: a good one clears the mark of an
            // earlier bad one, and a null leaves the id absent.
            fields.id.reset();
            fields.badId = false;
            if (literal("null"))
                return true;
            if (at_ < text_.size() && (text_[at_] == '-' || (text_[at_] >= '0' && text_[at_] <= '9'))) {
                std::optional<uint64_t> value;
                if (!number(&value))
                    return false;
                fields.id = value;
                fields.badId = !value;
                return true;
            }
            fields.badId = true;
            return skipValue();
        }
        if (field) {
            // Forgets an earlier value before looking at this one, so "op":"remove" followed by
            // "op":null leaves op absent.
            field->reset();
            if (at_ < text_.size() && text_[at_] == '"') {
                auto value = string();
                if (!value)
                    return false;
                *field = *value;
                return true;
            }
            // Present but not a string: as good as absent for the operations, which need strings.
            return skipValue();
        }
        return skipValue();
    }

    const std::string& text_;
    size_t at_ = 0;
};

} // namespace

std::string_view wireName(HelperOp op) {
    // Indexes without a bounds check, so op has to be one of the listed enumerators.
    return opNames[static_cast<size_t>(op)];
}

// The match is exact and case-sensitive; an unknown name gives nullopt, on which
// decodeRequestInPlace refuses the request.
std::optional<HelperOp> helperOp(std::string_view name) {
    for (size_t i = 0; i < opNames.size(); ++i)
        if (opNames[i] == name)
            return static_cast<HelperOp>(i);
    return std::nullopt;
}

// Optional fields are written only when they carry something. ManifestReader gives an omitted
// field its default, so an entry reads back the same with less text.
std::string encodeManifest(const std::vector<ManifestEntry>& entries) {
    return dumpArray(entries, [](const ManifestEntry& entry) {
        json object = json::object();
        object["path"] = entry.path;
        if (entry.inode)
            object["inode"] = *entry.inode;
        object["size"] = entry.size;
        if (entry.mtime)
            object["mtime"] = *entry.mtime;
        if (entry.keepFolder)
            object["keep_folder"] = true;
        if (!entry.keep.empty())
            object["keep"] = entry.keep;
        return object;
    });
}

std::string encodeResults(const std::vector<RemoveResult>& results) {
    return dumpArray(results, [](const RemoveResult& result) {
        json object = json::object();
        object["path"] = result.path;
        object["ok"] = result.ok;
        object["bytes"] = result.bytes;
        // Error and removed are written for failed results only; a successful one loses them even
        // if they are set.
        if (result.error && !result.ok)
            object["error"] = *result.error;
        if (result.removed && !result.ok)
            object["removed"] = *result.removed;
        return object;
    });
}

std::optional<std::vector<ManifestEntry>> decodeManifest(std::string_view text, size_t maxEntries) {
    ManifestReader reader(maxEntries);
    // sax_parse also fails on text after the closing bracket. On any failure the entries read so
    // far are discarded with the reader, so a caller never gets part of a manifest.
    if (!json::sax_parse(text.begin(), text.end(), &reader) || !reader.complete())
        return std::nullopt;
    return std::move(reader.entries);
}

std::optional<std::vector<RemoveResult>> decodeResults(std::string_view text) {
    auto value = parse(text);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<RemoveResult> results;
    results.reserve(value->size());
    // One unusable element fails the whole list. Path, ok and bytes are required; error and
    // removed may be absent but not of the wrong type.
    for (const auto& object : *value) {
        if (!object.is_object())
            return std::nullopt;
        auto path = stringField(object, "path");
        auto ok = boolField(object, "ok");
        auto bytes = intField(object, "bytes");
        auto error = stringField(object, "error");
        auto removed = intField(object, "removed");
        if (path.bad || !path.value || ok.bad || !ok.value || bytes.bad || !bytes.value || error.bad ||
            removed.bad)
            return std::nullopt;
        results.push_back(
            {std::move(*path.value), *ok.value, *bytes.value, std::move(error.value), removed.value});
    }
    return results;
}

std::string encodeRequest(const HelperRequest& request) {
    json object = json::object();
    object["id"] = request.id;
    object["op"] = wireName(request.op);
    // Writes just the arguments of the chosen operation, the same ones decodeRequestInPlace
    // demands for it, under the names EnvelopeReader::member looks for.
    switch (request.op) {
    case HelperOp::version:
        break;
    case HelperOp::remove:
        object["manifest"] = request.manifest;
        break;
    case HelperOp::runTask:
        object["task"] = request.task;
        object["extra"] = request.extra;
        break;
    case HelperOp::removeLaunchItem:
        object["plist"] = request.plist;
        break;
    }
    return dump(object);
}

std::optional<HelperRequest> decodeRequest(std::string_view text) {
    // Works on a copy because in-place decoding overwrites and takes over its buffer.
    return decodeRequestInPlace(std::string(text));
}

// Consumes the frame: for a removal its buffer becomes the manifest, so the caller must not use
// its contents afterwards. A field belonging to another operation is ignored.
std::optional<HelperRequest> decodeRequestInPlace(std::string&& frame) {
    EnvelopeReader reader(frame);
    auto fields = reader.read();
    if (!fields || fields->badId || !fields->id || !fields->op)
        return std::nullopt;
    // Copied out while the frame is still untouched; after the manifest is unescaped, the text at
    // later offsets may have changed.
    auto op = helperOp(reader.copy(*fields->op));
    if (!op)
        return std::nullopt;
    HelperRequest request;
    request.id = *fields->id;
    request.op = *op;
    // Each operation takes exactly its own arguments, all required strings.
    switch (*op) {
    case HelperOp::version:
        return request;
    case HelperOp::remove: {
        if (!fields->manifest)
            return std::nullopt;
        const auto& span = *fields->manifest;
        size_t end = span.escaped ? EnvelopeReader::unescape(frame.data(), span.begin, span.end) : span.end;
        // The tail is cut first because end counts from the start of the frame; erasing the front
        // would shift it. For {"id":1,"op":"remove","manifest":"[]"} the span is 34 to 36, so the
        // resize to 36 and the erase of 34 leave "[]".
        frame.resize(end);
        frame.erase(0, span.begin);
        request.manifest = std::move(frame);
        return request;
    }
    case HelperOp::runTask:
        if (!fields->task || !fields->extra)
            return std::nullopt;
        request.task = reader.copy(*fields->task);
        request.extra = reader.copy(*fields->extra);
        return request;
    case HelperOp::removeLaunchItem:
        if (!fields->plist)
            return std::nullopt;
        request.plist = reader.copy(*fields->plist);
        return request;
    }
    return std::nullopt;
}

// Tests that the fields an operation needs are present, not what they say: a reply with ok set to
// false still answers runTask if its message and bytes are there.
bool HelperReply::answers(HelperOp op) const {
    switch (op) {
    case HelperOp::version:
        return version.has_value();
    case HelperOp::remove:
        return results.has_value();
    case HelperOp::runTask:
        return ok && message && bytes;
    case HelperOp::removeLaunchItem:
        return ok && message;
    }
    return false;
}

std::string encodeReply(const HelperReply& reply) {
    // The temporary selects the rvalue overload, which moves the results out; the copy keeps the
    // caller's reply intact.
    return encodeReply(HelperReply(reply));
}

std::string encodeReply(HelperReply&& reply) {
    json object = json::object();
    object["id"] = reply.id;
    if (reply.version)
        object["version"] = *reply.version;
    if (reply.results) {
        // Moved in, and released as soon as the reply is written: the results of a large removal
        // are held once beside their escaped form, not twice.
        object["results"] = std::move(*reply.results);
        reply.results.reset();
    }
    if (reply.ok)
        object["ok"] = *reply.ok;
    if (reply.message)
        object["message"] = *reply.message;
    if (reply.bytes)
        object["bytes"] = *reply.bytes;
    if (reply.partly)
        object["partly"] = *reply.partly;
    return dump(object);
}

// Only the id is required here, so {"id":7} decodes. Whether the other fields suit the operation
// asked for is a separate question, settled by HelperReply::answers.
std::optional<HelperReply> decodeReply(std::string_view text) {
    auto value = parse(text);
    if (!value || !value->is_object())
        return std::nullopt;
    auto id = idField(*value);
    auto version = stringField(*value, "version");
    auto results = stringField(*value, "results");
    auto ok = boolField(*value, "ok");
    auto message = stringField(*value, "message");
    auto bytes = intField(*value, "bytes");
    auto partly = boolField(*value, "partly");
    if (id.bad || !id.value || version.bad || results.bad || ok.bad || message.bad || bytes.bad || partly.bad)
        return std::nullopt;
    return HelperReply{*id.value,   std::move(version.value), std::move(results.value),
                       ok.value,    std::move(message.value), bytes.value,
                       partly.value};
}

size_t removeReplyEnvelopeBytes() {
    // Uses the longest possible id and an empty list. The text is 42 characters, and counting its
    // six quotes as 4 each gives 60, so the figure errs on the large side.
    return twiceEscapedLength(R"({"id":18446744073709551615,"results":"[]"})");
}

size_t removeReplyEntryBytes(std::string_view path) {
    // The longest result around an empty path; the helper keeps its error texts to plain
    // characters that need no escaping and at most helperMaxErrorBytes long.
    static const size_t around =
        twiceEscapedLength(
            R"({"path":"","ok":false,"bytes":-9223372036854775808,"error":"","removed":-9223372036854775808},)") +
        helperMaxErrorBytes;
    // Only the path varies from entry to entry: /a"b adds 1 + 1 + 4 + 1 = 7.
    return around + twiceEscapedLength(path);
}

} // namespace kestrova
