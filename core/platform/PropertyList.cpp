/*
 * Turns property lists into JSON by way of libplist. The file reader opens and size-checks a
 * regular file, gathers its bytes and hands them to the parser. The parser has libplist build a
 * node tree, which a recursive walk copies into JSON before the tree is freed. A failure in one
 * nested element gives nothing for the whole document, not a partial result.
 */
#include "platform/PropertyList.h"

#include "platform/NoAtime.h"
#include "platform/Clock.h"
#include "UniqueFd.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace kestrova::PropertyList {
namespace {

// Seconds between 1970-01-01 and 2001-01-01, where property-list dates count from.
constexpr int64_t referenceDateOffset = 978307200;
// Bounds the recursion of convert(), and with it the stack used. The root is depth 0, so a node at
// depth 65 fails the document.
constexpr int maxDepth = 64;

// Freeing the root frees the whole tree, so only the root is ever owned this way.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

std::optional<nlohmann::json> convert(plist_t node, int depth) {
    if (depth > maxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return nlohmann::json(value != 0);
    }
    case PLIST_UINT: {
        // This libplist keeps every integer unsigned; negative values arrive two's-complement.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // The cast brings the sign back: UINT64_MAX becomes -1.
        return nlohmann::json(static_cast<int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return nlohmann::json(value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* value = nullptr;
        plist_get_string_val(node, &value);
        std::string text = value ? value : "";
        // libplist allocates the string for the caller, so it is copied first and then freed.
        std::free(value);
        return nlohmann::json(text);
    }
    case PLIST_DATE: {
        int32_t seconds = 0, micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        // A stored 0 becomes 978307200, the first second of 2001. Microseconds are dropped.
        return nlohmann::json(Clock::string(Date{std::chrono::seconds(referenceDateOffset + seconds)}));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        // This pointer belongs to the node and must not be freed. The bytes are copied because the
        // tree is gone once parse() returns.
        const char* data = plist_get_data_ptr(node, &length);
        std::vector<std::uint8_t> bytes(data, data + length);
        return nlohmann::json::binary(std::move(bytes));
    }
    case PLIST_ARRAY: {
        auto array = nlohmann::json::array();
        uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i) {
            auto item = convert(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            array.push_back(std::move(*item));
        }
        return array;
    }
    case PLIST_DICT: {
        auto object = nlohmann::json::object();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        // The iterator is the caller's to free, also on the early return when a value fails to
        // convert.
        std::unique_ptr<void, decltype(&std::free)> ownIterator(iterator, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            // A null value marks the end of the dictionary. The key is the caller's to free on
            // either way out of this step.
            if (!value) {
                std::free(key);
                break;
            }
            std::string name = key ? key : "";
            std::free(key);
            auto converted = convert(value, depth + 1);
            if (!converted)
                return std::nullopt;
            object[name] = std::move(*converted);
        }
        return object;
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return nlohmann::json(value);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<nlohmann::json> parse(std::string_view bytes) {
    // libplist takes a 32-bit length, so anything larger would be cut down by the cast below.
    if (bytes.empty() || bytes.size() > UINT32_MAX)
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    std::unique_ptr<void, PlistDeleter> owned(root);
    return convert(root, 0);
}

std::optional<nlohmann::json> read(const std::filesystem::path& path, std::size_t maxBytes) {
    // Opening a FIFO without a writer would block before fstat could reject it; O_NONBLOCK
    // prevents that. O_NOCTTY keeps a terminal from becoming the controlling one.
    UniqueFd fd(NoAtime::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    struct stat info{};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::size_t>(info.st_size) > maxBytes)
        return std::nullopt;
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    // The size from fstat bounds the read, so a file that grows meanwhile cannot pass the cap. One
    // that shrinks ends the loop early, and the string is cut to what arrived.
    while (filled < bytes.size()) {
        ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return parse(bytes);
}

} // namespace kestrova::PropertyList
