// The JSON that crosses the helper's socket: the manifest and its results, and the request and
// reply messages that carry them. Every decoder is strict and answers nothing for bad input.
#pragma once

#include "HelperProtocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The four operations of the protocol, in protocol order.
enum class HelperOp { version, remove, runTask, removeLaunchItem };

std::string_view wireName(HelperOp op);
std::optional<HelperOp> helperOp(std::string_view name);

// Compact JSON arrays with keys in field order; absent optional fields are left out.
std::string encodeManifest(const std::vector<ManifestEntry>& entries);
std::string encodeResults(const std::vector<RemoveResult>& results);
// A missing required key or a value of the wrong type makes the whole array unreadable.
// The manifest is read straight into entries, without a document tree in between; more than
// `maxEntries` entries make it unreadable too.
std::optional<std::vector<ManifestEntry>> decodeManifest(std::string_view json,
                                                         size_t maxEntries = helperMaxManifestEntries);
std::optional<std::vector<RemoveResult>> decodeResults(std::string_view json);

// The most bytes the reply to a removal can take, reply envelope included: each result repeats its
// path (escaped once as JSON and again as the reply's text field) with the longest error text. A
// removal whose bound is within helperMaxFrameBytes can always be answered in one frame.
size_t removeReplyEnvelopeBytes();
size_t removeReplyEntryBytes(std::string_view path);

// One call. `manifest` is the JSON text of the entries, carried as a block of its own so that a
// manifest the helper cannot read is still a well-formed request (answered by "[]").
struct HelperRequest {
    uint64_t id = 0;
    HelperOp op = HelperOp::version;
    std::string manifest; // remove
    std::string task;     // runTask
    std::string extra;    // runTask
    std::string plist;    // removeLaunchItem

    bool operator==(const HelperRequest&) const = default;
};

// One answer, matched to its request by id. Which fields are present depends on the operation.
struct HelperReply {
    uint64_t id = 0;
    std::optional<std::string> version; // version
    std::optional<std::string> results; // remove: JSON text of the results
    std::optional<bool> ok;             // runTask, removeLaunchItem
    std::optional<std::string> message; // runTask, removeLaunchItem
    std::optional<int64_t> bytes;       // runTask
    // runTask, removeLaunchItem: sent only when true, on a failure of which some part was done (some
    // scripts ran, a unit's links went); the message says which.
    std::optional<bool> partly = std::nullopt;

    bool operator==(const HelperReply&) const = default;
    // True when every field the operation answers with is present.
    bool answers(HelperOp op) const;
};

std::string encodeRequest(const HelperRequest& request);
std::optional<HelperRequest> decodeRequest(std::string_view json);
// The same, reading a frame it may keep: a removal's manifest is unescaped where it lies and the
// frame's buffer becomes the request's manifest, so a large request is never held twice.
std::optional<HelperRequest> decodeRequestInPlace(std::string&& frame);
std::string encodeReply(const HelperReply& reply);
// The same, taking the reply's results instead of copying them.
std::string encodeReply(HelperReply&& reply);
std::optional<HelperReply> decodeReply(std::string_view json);

} // namespace kestrova
