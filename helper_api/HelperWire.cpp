#include "HelperWire.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <limits>

namespace kestrova {
namespace {

// Ordered: objects are written with their keys in field order.
using json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 4> opNames{"version", "remove", "runTask", "removeLaunchItem"};

std::optional<json> parse(std::string_view text) {
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// Both the signed and the unsigned integer kinds of the parser, within the signed 64-bit range.
std::optional<int64_t> int64Of(const json& value) {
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
    bool bad = false;
    std::optional<T> value;
};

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

Field<uint64_t> idField(const json& object) {
    const json* value = member(object, "id");
    if (!value)
        return {};
    if (!value->is_number_unsigned())
        return {true, std::nullopt};
    return {false, value->get<uint64_t>()};
}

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
    explicit ManifestReader(size_t maxEntries) : max_(maxEntries) {}

    std::vector<ManifestEntry> entries;
    bool complete() const { return finished_; }

    bool null() { return scalar(Value::null, {}); }
    bool boolean(bool) { return scalar(Value::other, {}); }
    bool number_integer(json::number_integer_t value) { return scalar(Value::integer, value); }
    bool number_unsigned(json::number_unsigned_t value) {
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return scalar(Value::otherNumber, {}, static_cast<double>(value));
        return scalar(Value::integer, static_cast<int64_t>(value));
    }
    bool number_float(json::number_float_t value, const json::string_t&) {
        return scalar(Value::otherNumber, {}, value);
    }
    bool string(json::string_t& value) {
        if (depth_ == entryDepth && key_ == Key::path) {
            current_.path = std::move(value);
            hasPath_ = true;
            return true;
        }
        return scalar(Value::other, {});
    }
    bool binary(json::binary_t&) { return false; }
    bool key(json::string_t& name) {
        if (depth_ == entryDepth)
            key_ = name == "path"    ? Key::path
                   : name == "inode" ? Key::inode
                   : name == "size"  ? Key::size
                   : name == "mtime" ? Key::mtime
                                     : Key::unknown;
        return true;
    }
    bool start_object(std::size_t) {
        if (depth_ == arrayDepth) {
            if (entries.size() >= max_)
                return false;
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
        if (--depth_ == arrayDepth) {
            if (!hasPath_ || !hasSize_)
                return false;
            entries.push_back(std::move(current_));
        }
        return true;
    }
    bool start_array(std::size_t) {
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
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    static constexpr int arrayDepth = 1;
    static constexpr int entryDepth = 2;
    enum class Key { unknown, path, inode, size, mtime };
    enum class Value { null, integer, otherNumber, other };

    // An object or array inside an entry is fine only as the value of a key nobody reads.
    bool nested() const { return depth_ > entryDepth || (depth_ == entryDepth && key_ == Key::unknown); }

    bool scalar(Value kind, int64_t integer, double number = 0) {
        if (depth_ != entryDepth)
            return depth_ > entryDepth;
        switch (key_) {
        case Key::unknown:
            return true;
        case Key::path:
            if (kind != Value::null)
                return false;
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
            if (kind == Value::integer)
                number = static_cast<double>(integer);
            // A number beyond the double range parses as infinity, which JSON cannot carry back.
            if ((kind != Value::integer && kind != Value::otherNumber) || !std::isfinite(number))
                return false;
            current_.mtime = number;
            return true;
        }
        return false;
    }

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
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        out += dump(toJson(items[i]));
    }
    out += ']';
    return out;
}

} // namespace

std::string_view wireName(HelperOp op) {
    return opNames[static_cast<size_t>(op)];
}

std::optional<HelperOp> helperOp(std::string_view name) {
    for (size_t i = 0; i < opNames.size(); ++i)
        if (opNames[i] == name)
            return static_cast<HelperOp>(i);
    return std::nullopt;
}

std::string encodeManifest(const std::vector<ManifestEntry>& entries) {
    return dumpArray(entries, [](const ManifestEntry& entry) {
        json object = json::object();
        object["path"] = entry.path;
        if (entry.inode)
            object["inode"] = *entry.inode;
        object["size"] = entry.size;
        if (entry.mtime)
            object["mtime"] = *entry.mtime;
        return object;
    });
}

std::string encodeResults(const std::vector<RemoveResult>& results) {
    return dumpArray(results, [](const RemoveResult& result) {
        json object = json::object();
        object["path"] = result.path;
        object["ok"] = result.ok;
        object["bytes"] = result.bytes;
        if (result.error && !result.ok)
            object["error"] = *result.error;
        return object;
    });
}

std::optional<std::vector<ManifestEntry>> decodeManifest(std::string_view text, size_t maxEntries) {
    ManifestReader reader(maxEntries);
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
    for (const auto& object : *value) {
        if (!object.is_object())
            return std::nullopt;
        auto path = stringField(object, "path");
        auto ok = boolField(object, "ok");
        auto bytes = intField(object, "bytes");
        auto error = stringField(object, "error");
        if (path.bad || !path.value || ok.bad || !ok.value || bytes.bad || !bytes.value || error.bad)
            return std::nullopt;
        results.push_back({std::move(*path.value), *ok.value, *bytes.value, std::move(error.value)});
    }
    return results;
}

std::string encodeRequest(const HelperRequest& request) {
    json object = json::object();
    object["id"] = request.id;
    object["op"] = wireName(request.op);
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
    auto value = parse(text);
    if (!value || !value->is_object())
        return std::nullopt;
    auto id = idField(*value);
    auto opName = stringField(*value, "op");
    if (id.bad || !id.value || opName.bad || !opName.value)
        return std::nullopt;
    auto op = helperOp(*opName.value);
    if (!op)
        return std::nullopt;
    HelperRequest request;
    request.id = *id.value;
    request.op = *op;
    // Each operation takes exactly its own arguments, all required strings.
    auto take = [&](const char* key, std::string& into) {
        auto it = value->find(key);
        if (it == value->end() || !it->is_string())
            return false;
        // Moved out of the parsed request: a large manifest is held once, not twice.
        into = std::move(it->get_ref<std::string&>());
        return true;
    };
    switch (*op) {
    case HelperOp::version:
        return request;
    case HelperOp::remove:
        return take("manifest", request.manifest) ? std::optional(request) : std::nullopt;
    case HelperOp::runTask:
        return take("task", request.task) && take("extra", request.extra) ? std::optional(request)
                                                                          : std::nullopt;
    case HelperOp::removeLaunchItem:
        return take("plist", request.plist) ? std::optional(request) : std::nullopt;
    }
    return std::nullopt;
}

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
    json object = json::object();
    object["id"] = reply.id;
    if (reply.version)
        object["version"] = *reply.version;
    if (reply.results)
        object["results"] = *reply.results;
    if (reply.ok)
        object["ok"] = *reply.ok;
    if (reply.message)
        object["message"] = *reply.message;
    if (reply.bytes)
        object["bytes"] = *reply.bytes;
    return dump(object);
}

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
    if (id.bad || !id.value || version.bad || results.bad || ok.bad || message.bad || bytes.bad)
        return std::nullopt;
    return HelperReply{*id.value, std::move(version.value), std::move(results.value),
                       ok.value,  std::move(message.value), bytes.value};
}

size_t removeReplyEnvelopeBytes() {
    return twiceEscapedLength(R"({"id":18446744073709551615,"results":"[]"})");
}

size_t removeReplyEntryBytes(std::string_view path) {
    // The longest result around an empty path; the helper keeps its error texts to plain
    // characters that need no escaping and at most helperMaxErrorBytes long.
    static const size_t around =
        twiceEscapedLength(R"({"path":"","ok":false,"bytes":-9223372036854775808,"error":""},)") +
        helperMaxErrorBytes;
    return around + twiceEscapedLength(path);
}

} // namespace kestrova
