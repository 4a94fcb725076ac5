/*
 * Pins down the JSON that the helper and its client exchange, and the framing that carries it. A
 * manifest or a list of results is encoded to text of its own, which then travels as a string
 * inside a request or a reply. The tests compare exact text where the format matters, decode it
 * back to equal values, and feed the decoders malformed input that they must refuse as a whole.
 * Others cover the frame reader's handling of partial and oversize frames, and the upper bound
 * computed for the size of a removal reply.
 */
#include "HelperTransport.h"
#include "HelperWire.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrova;

namespace {

// The text is compared byte for byte, so key order and the raw UTF-8 for "é" are part of what is
// checked. The time ends in .25, which a double holds exactly, so the decoded entries can be
// compared with plain equality.
TEST(HelperWireTest, ManifestRoundTripsAndLeavesAbsentFieldsOut) {
    std::vector<ManifestEntry> entries{{"/Library/Caches/a", 42, 4096, 1700000000.25},
                                       {"/Users/x/\u00e9t\u00e9", std::nullopt, 0, std::nullopt},
                                       {"/var/cache/apt", std::nullopt, 0, std::nullopt, true}};
    const std::string json = encodeManifest(entries);
    EXPECT_EQ(json,
              R"([{"path":"/Library/Caches/a","inode":42,"size":4096,"mtime":1700000000.25},)"
              R"({"path":"/Users/x/été","size":0},{"path":"/var/cache/apt","size":0,"keep_folder":true}])");
    EXPECT_EQ(decodeManifest(json), entries);
    EXPECT_EQ(encodeManifest({}), "[]");
    EXPECT_EQ(decodeManifest("[]"), std::vector<ManifestEntry>{});
}

// "bytes" is written even when it is 0, while "error" and "removed" appear only when they have a
// value.
TEST(HelperWireTest, ResultsRoundTripWithoutAnErrorKeyOnSuccess) {
    std::vector<RemoveResult> results{{"/a", true, 512, std::nullopt},
                                      {"/b", false, 0, "missing"},
                                      {"/c", false, 4096, "Permission denied", 51}};
    const std::string json = encodeResults(results);
    EXPECT_EQ(json,
              R"([{"path":"/a","ok":true,"bytes":512},{"path":"/b","ok":false,"bytes":0,"error":"missing"},)"
              R"({"path":"/c","ok":false,"bytes":4096,"error":"Permission denied","removed":51}])");
    EXPECT_EQ(decodeResults(json), results);
}

TEST(HelperWireTest, ReadsNullAsAbsentAndIgnoresUnknownKeysInAnyOrder) {
    auto entries = decodeManifest(R"([{"mtime":null,"size":1,"extra":[1,2],"inode":null,"path":"/x"}])");
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->front(), (ManifestEntry{"/x", std::nullopt, 1, std::nullopt}));
    auto integerTime = decodeManifest(R"([{"path":"/x","size":1,"mtime":5}])");
    ASSERT_TRUE(integerTime);
    // A time may be written as an integer and is read as a double. The reverse does not hold: a
    // size of 1.5 or an inode of 2.0 makes the manifest unreadable.
    EXPECT_EQ(integerTime->front().mtime, 5.0);
    // The folder flag: false when absent or null, as from a program that never sends it.
    for (const auto& [text, keep] :
         std::vector<std::pair<const char*, bool>>{{R"([{"path":"/x","size":1,"keep_folder":true}])", true},
                                                   {R"([{"keep_folder":false,"path":"/x","size":1}])", false},
                                                   {R"([{"path":"/x","size":1,"keep_folder":null}])", false},
                                                   {R"([{"path":"/x","size":1}])", false}}) {
        auto read = decodeManifest(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->front().keepFolder, keep) << text;
    }
    auto old = decodeResults(R"([{"path":"/a","ok":false,"bytes":0,"error":"x","removed":null}])");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->front().removed, std::nullopt);
}

// Types are not converted: "1" is no size, 1 is no flag, and 2.0 is no inode although its value is
// whole. 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds. The byte 0xff
// never occurs in UTF-8. One bad entry also discards the good ones before it, so a caller never
// acts on part of a manifest.
TEST(HelperWireTest, AnyBadElementMakesTheWholeArrayUnreadable) {
    for (const char* text :
         {"", "null", "{}", "[1]", "[null]", R"([{"size":1}])", R"([{"path":"/x"}])",
          R"([{"path":3,"size":1}])", R"([{"path":"/x","size":"1"}])", R"([{"path":"/x","size":1.5}])",
          R"([{"path":"/x","size":1,"inode":2.0}])",
          R"([{"path":"/x","size":1,"inode":9223372036854775808}])",
          R"([{"path":"/x","size":1,"mtime":"5"}])", R"([{"path":"/ok","size":1},{"path":"/bad"}])",
          R"([{"path":"/x","size":1,"keep_folder":1}])", R"([{"path":"/x","size":1,"keep_folder":"true"}])",
          "[{\"path\":\"/\xff\",\"size\":1}]", "[] trailing"})
        EXPECT_FALSE(decodeManifest(text)) << text;
    // "ok" is required and must be a boolean, so a result without it is not taken for a failure or
    // a success.
    for (const char* text :
         {"", "[{\"path\":\"/a\",\"ok\":1,\"bytes\":0}]", "[{\"path\":\"/a\",\"bytes\":0}]",
          "[{\"path\":\"/a\",\"ok\":true,\"bytes\":0,\"error\":5}]",
          "[{\"path\":\"/a\",\"ok\":false,\"bytes\":0,\"removed\":\"3\"}]"})
        EXPECT_FALSE(decodeResults(text)) << text;
}

// The paths to keep below an item: sent only when there are some, read back as strings only.
TEST(HelperWireTest, PathsToKeepTravelOnlyWhenThereAreSome) {
    ManifestEntry entry{"/var/cache/x", std::nullopt, 0,
                        std::nullopt,   false,        {"/var/cache/x/a", "/var/cache/x/b/c"}};
    const std::string json = encodeManifest({entry});
    EXPECT_EQ(json, R"([{"path":"/var/cache/x","size":0,"keep":["/var/cache/x/a","/var/cache/x/b/c"]}])");
    EXPECT_EQ(decodeManifest(json), std::vector<ManifestEntry>{entry});
    // An empty list and null both read as nothing to keep, the same as a missing key.
    auto empty = decodeManifest(R"([{"path":"/x","size":1,"keep":[]},{"path":"/y","size":1,"keep":null}])");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->at(0).keep.empty());
    EXPECT_TRUE(empty->at(1).keep.empty());
    // A single string is not taken as a list of one, and a nested list is not flattened. Either
    // makes the manifest unreadable, so a path meant to be kept is not silently lost.
    for (const char* text :
         {R"([{"path":"/x","size":1,"keep":"/x/a"}])", R"([{"path":"/x","size":1,"keep":[1]}])",
          R"([{"path":"/x","size":1,"keep":[["/x/a"]]}])",
          R"([{"path":"/x","size":1,"keep":[{"p":"/x/a"}]}])"})
        EXPECT_FALSE(decodeManifest(text)) << text;
}

// Arguments that an operation does not use stay empty, and the request must still come back equal.
// The manifest is a string that holds JSON, which is why a bare array in its place is refused
// below. Operation names are matched with case, and the id must be a whole number that is not
// negative.
TEST(HelperWireTest, RequestsCarryExactlyTheirOperationsArguments) {
    const std::vector<HelperRequest> requests{
        {1, HelperOp::version, "", "", "", ""},
        {2, HelperOp::remove, "[]", "", "", ""},
        {3, HelperOp::runTask, "", "free_ram", "", ""},
        {4, HelperOp::removeLaunchItem, "", "", "", "/etc/xdg/autostart/a.desktop"},
    };
    for (const auto& request : requests)
        EXPECT_EQ(decodeRequest(encodeRequest(request)), request) << encodeRequest(request);

    for (const char* text :
         {"", "[]", R"({"op":"version"})", R"({"id":-1,"op":"version"})", R"({"id":1.5,"op":"version"})",
          R"({"id":1,"op":"Version"})", R"({"id":1})", R"({"id":1,"op":"remove"})",
          R"({"id":1,"op":"remove","manifest":[]})", R"({"id":1,"op":"runTask","task":"free_ram"})",
          R"({"id":1,"op":"removeLaunchItem","plist":null})"})
        EXPECT_FALSE(decodeRequest(text)) << text;
}

TEST(HelperWireTest, AFramesManifestIsUnescapedWhereItLiesUnderStrictJsonRules) {
    struct Case {
        std::string frame;
        std::optional<std::string> manifest; // nothing: the request is refused
    };
    const std::vector<Case> cases{
        {R"({"id":1,"op":"remove","manifest":"[{\"path\":\"/a\\\\b\",\"size\":0}]"})",
         R"([{"path":"/a\\b","size":0}])"},
        {" {\n\"manifest\" : \"x\\u00e9\\ud83d\\ude00\\/\\t\" ,\"op\":\"remove\", \"id\" : 7 }\r\n",
         "x\u00e9\U0001F600/\t"},
        // Unknown keys are passed over whatever they hold; the last of a repeated key counts.
        {R"({"id":1,"x":{"a":[1,-2.5e3,true,null,{"b":"}"}]},"op":"remove","manifest":"a","manifest":"b"})",
         "b"},
        {R"({"id":1,"op":"remove","manifest":"caf)"
         "\xc3\xa9"
         R"("})",
         "caf\u00e9"},
        {R"({"id":1,"op":"remove","manifest":"x"} x)", std::nullopt},
        {R"({"id":1,"op":"remove","manifest":"\ud800"})", std::nullopt},
        {R"({"id":1,"op":"remove","manifest":"\udc00\ud800"})", std::nullopt},
        {R"({"id":1,"op":"remove","manifest":"\x"})", std::nullopt},
        {"{\"id\":1,\"op\":\"remove\",\"manifest\":\"\xc3\"}", std::nullopt},
        {"{\"id\":1,\"op\":\"remove\",\"manifest\":\"a\nb\"}", std::nullopt},
        {R"({"id":1,"op":"remove","manifest":"a","x":[1,]})", std::nullopt},
        {R"({"id":1,"op":"remove","manifest":"a","x":01})", std::nullopt},
        {R"({"id":1,"op":"remove","manifest":"a",})", std::nullopt},
        {R"({"id":1e0,"op":"remove","manifest":"a"})", std::nullopt},
        {R"({"id":18446744073709551616,"op":"remove","manifest":"a"})", std::nullopt},
        {R"({"id":1,"op":"remove","manifest":"a")", std::nullopt},
        {R"({"id":1,"op":"remove","manifest":"a","x":[[[[{"y":[]}]]]]})", "a"},
        {R"({"id":1,"op":"remove","manifest":"a","x":[[[{"y":[]}]]]]})", std::nullopt},
    };
    for (const auto& testCase : cases) {
        // The decoder gets a copy of its own because it unescapes inside the buffer it is given;
        // the original frame is still needed for the comparison below.
        auto request = decodeRequestInPlace(std::string(testCase.frame));
        EXPECT_EQ(request.has_value(), testCase.manifest.has_value()) << testCase.frame;
        if (request && testCase.manifest) {
            EXPECT_EQ(request->manifest, *testCase.manifest) << testCase.frame;
        }
        // Both decoders must agree on each frame, on the refused ones too, where both give
        // nothing.
        EXPECT_EQ(decodeRequest(testCase.frame), request) << testCase.frame;
    }
}

// Whether a reply answers an operation depends on which fields it holds. One with just a result
// and a message fits runTask and removeLaunchItem alike, so it cannot tell these two apart, but it
// lacks what version and remove call for.
TEST(HelperWireTest, RepliesAreCheckedAgainstTheOperationTheyAnswer) {
    HelperReply task{7, std::nullopt, std::nullopt, true, "done", 0};
    auto decoded = decodeReply(encodeReply(task));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, task);
    EXPECT_TRUE(decoded->answers(HelperOp::runTask));
    EXPECT_FALSE(decoded->answers(HelperOp::version));
    EXPECT_FALSE(decoded->answers(HelperOp::remove));
    EXPECT_TRUE(decoded->answers(HelperOp::removeLaunchItem));
    EXPECT_FALSE(decodeReply(R"({"id":1,"ok":"yes"})"));
    EXPECT_FALSE(decodeReply(R"({"version":"1"})"));
    // A failure done in part says so; the mark travels only when set.
    HelperReply partly{8, std::nullopt, std::nullopt, false, "Ran a; b failed", 0, true};
    EXPECT_EQ(decodeReply(encodeReply(partly)), partly);
    EXPECT_EQ(encodeReply(task).find("partly"), std::string::npos);
    EXPECT_FALSE(decodeReply(R"({"id":1,"ok":false,"message":"x","bytes":0,"partly":1})"));
}

TEST(FrameReaderTest, SplitsFramesArrivingInPiecesAndStopsAtAnOversizeLength) {
    FrameReader reader(16);
    const std::string stream = encodeFrame("{\"a\":1}") + encodeFrame("") + encodeFrame("xyz");
    // Feeding single bytes splits each length prefix as well as each body, so the reader has to
    // keep its state across calls.
    for (char c : stream)
        reader.feed({&c, 1});
    EXPECT_EQ(reader.next(), "{\"a\":1}");
    // A frame of length zero is a frame: it comes out as an empty string, which differs from the
    // nullopt that means none is complete.
    EXPECT_EQ(reader.next(), "");
    EXPECT_EQ(reader.next(), "xyz");
    EXPECT_EQ(reader.next(), std::nullopt);
    EXPECT_FALSE(reader.midFrame());

    // The prefix announces five bytes, high byte first, and only two follow. The view needs its
    // length of 6 because the text begins with NULs, and the literal is split because "\x05ab"
    // would be read as one hex escape.
    reader.feed(std::string_view("\0\0\0\x05"
                                 "ab",
                                 6));
    EXPECT_EQ(reader.next(), std::nullopt);
    EXPECT_TRUE(reader.midFrame());

    FrameReader capped(16);
    // A body of 17 bytes is one over the cap of 16. Failure is final: neither the "ok" frame
    // already fed nor one fed later comes out.
    const std::string oversize = encodeFrame(std::string(17, 'x')) + encodeFrame("ok");
    capped.feed(oversize);
    EXPECT_EQ(capped.next(), std::nullopt);
    EXPECT_TRUE(capped.failed());
    capped.feed(encodeFrame("later"));
    EXPECT_EQ(capped.next(), std::nullopt);
}

} // namespace

namespace {

TEST(HelperWireTest, ManifestReaderSkipsNestedUnknownValuesAndStopsPastTheEntryCap) {
    // The "path" and "size" inside the unknown "x" belong to that value and must not be taken for
    // the entry's own. Below, 1e400 is refused because it is beyond the range of a double.
    auto nested = decodeManifest(R"([{"x":{"path":1,"y":[{"size":"no"}]},"path":"/a","size":2,"z":[[]]}])");
    ASSERT_TRUE(nested);
    EXPECT_EQ(*nested, (std::vector<ManifestEntry>{{"/a", std::nullopt, 2, std::nullopt}}));
    for (const char* text : {R"([{"path":{"a":1},"size":1}])", R"([{"path":"/a","size":[1]}])", "[[]]",
                             R"([{"path":"/a","size":1,"mtime":1e400}])", R"([{"path":"/a","size":1}]])"})
        EXPECT_FALSE(decodeManifest(text)) << text;

    const std::string three =
        encodeManifest(std::vector<ManifestEntry>(3, {"/a", std::nullopt, 0, std::nullopt}));
    EXPECT_EQ(decodeManifest(three, 3)->size(), 3u);
    // Past the cap the manifest is refused, not cut down to its first two entries.
    EXPECT_FALSE(decodeManifest(three, 2));
}

// The bound is summed from the paths alone, before any result is known, so each result here takes
// its longest form: the lowest 64-bit number, which needs 20 characters with its sign, and an
// error text of the greatest length. The paths mix plain text with characters that grow when
// escaped.
TEST(HelperWireTest, TheReplyBoundHoldsForTheWorstResultOfAnyPath) {
    const std::string worstError(helperMaxErrorBytes, 'e');
    const std::vector<std::string> paths{"",
                                         "/plain",
                                         "/quote\"and\\backslash",
                                         std::string("/ctl\x01\x1f\n\t\b\f\r", 11),
                                         "/utf8 \u00e9\u2028",
                                         std::string(5000, '"'),
                                         std::string(5000, '\x02')};
    std::vector<RemoveResult> results;
    size_t bound = removeReplyEnvelopeBytes();
    for (const auto& path : paths) {
        results.push_back({path, false, std::numeric_limits<int64_t>::min(), worstError});
        bound += removeReplyEntryBytes(path);
    }
    HelperReply reply;
    reply.id = std::numeric_limits<uint64_t>::max();
    reply.results = encodeResults(results);
    EXPECT_LE(encodeReply(reply).size(), bound);
    // A path's own cost is what it takes escaped twice, and no more than seven times its length.
    EXPECT_EQ(removeReplyEntryBytes(std::string(100, '\x02')) - removeReplyEntryBytes(""), 700u);
    EXPECT_EQ(removeReplyEntryBytes("/abc") - removeReplyEntryBytes(""), 4u);
}

} // namespace
