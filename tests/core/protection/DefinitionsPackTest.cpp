/*
 * Checks how a definitions document becomes a DefinitionsPack and how failures are reported. A
 * table of documents drives the decode test, which expects either a pack or a badResponse error
 * for the document as a whole. The other tests cover the decoded fields, the error texts, the mock
 * client and the stored rows. Hashes pass through decoding as written and are lowercased only when
 * a MalwareDefinition is built.
 */
#include "database/AppDatabase.h"
#include "platform/Clock.h"
#include "models/MalwareDefinition.h"
#include "protection/DefinitionsError.h"
#include "protection/DefinitionsPack.h"
#include "protection/MockDefinitionsClient.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kestrova;

namespace {

// The name also becomes part of the test's name, so it must be unique and consist of letters,
// digits or underscores.
struct DecodeCase {
    const char* name;
    const char* document;
    bool accepted;
};

// Unknown keys are ignored, and file_type and first_seen may be absent or null, but a value of the
// wrong type refuses the whole document. In entryHashIsNumber the first entry is fine and the
// second still sinks it.
const DecodeCase decodeCases[] = {
    {"emptyEntries", R"({"version":"1","generated_at":"g","source":"feed","entries":[]})", true},
    {"optionalsMissingOrNull",
     R"({"version":"1","generated_at":"g","source":"feed","entries":[{"sha256":"a","signature":"s"},
        {"sha256":"b","signature":"t","file_type":null,"first_seen":null}]})",
     true},
    {"extraKeysIgnored",
     R"({"version":"1","generated_at":"g","source":"feed","x":1,"entries":[{"sha256":"A","signature":"s","y":[]}]})",
     true},
    {"noGeneratedAt", R"({"version":"1","source":"feed","entries":[]})", false},
    {"versionIsNumber", R"({"version":1,"generated_at":"g","source":"feed","entries":[]})", false},
    {"versionIsNull", R"({"version":null,"generated_at":"g","source":"feed","entries":[]})", false},
    {"entryHashIsNumber",
     R"({"version":"1","generated_at":"g","source":"feed","entries":[{"sha256":"a","signature":"s"},
        {"sha256":5,"signature":"s"}]})",
     false},
    {"fileTypeIsBoolean",
     R"({"version":"1","generated_at":"g","source":"feed","entries":[{"sha256":"a","signature":"s","file_type":true}]})",
     false},
    {"entryWithoutSignature",
     R"({"version":"1","generated_at":"g","source":"feed","entries":[{"sha256":"a"}]})", false},
    {"entriesIsObject", R"({"version":"1","generated_at":"g","source":"feed","entries":{}})", false},
    {"entryIsText", R"({"version":"1","generated_at":"g","source":"feed","entries":["a"]})", false},
    {"topLevelArray", R"([])", false},
    {"malformed", R"({"version":"1",)", false},
    {"htmlPage", "<html><body>Not Found</body></html>", false},
    {"emptyBody", "", false},
    {"invalidUtf8", "{\"version\":\"\xff\",\"generated_at\":\"g\",\"source\":\"feed\",\"entries\":[]}",
     false},
    // The built-in source shields rows from every purge; no feed may claim it.
    {"builtInSource", R"({"version":"1","generated_at":"g","source":"built-in","entries":[]})", false},
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

} // namespace

TEST_P(DecodeTest, AcceptsOnlyWholeValidDocuments) {
    const auto& c = GetParam();
    // Only acceptance matters here; the decoded values are compared in
    // DecodesFieldsInOrderWithoutTouchingHashes.
    if (c.accepted) {
        EXPECT_NO_THROW(DefinitionsPack::decode(c.document));
        return;
    }
    try {
        DefinitionsPack::decode(c.document);
        // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
        // An exception of another type is not caught here and fails the test too.
        FAIL() << "accepted";
    } catch (const DefinitionsError& error) {
        EXPECT_EQ(error.kind(), DefinitionsError::Kind::badResponse);
        EXPECT_FALSE(error.payload().empty());
        // The payload carries the detail and the message puts a fixed prefix before it, so a
        // caller can show either.
        EXPECT_EQ(std::string(error.what()), DefinitionsError::badResponsePrefix + error.payload());
    }
}

// The generator replaces the default index in each test's name with the case's own name, so a
// failure shows which document caused it.
INSTANTIATE_TEST_SUITE_P(Documents, DecodeTest, testing::ValuesIn(decodeCases),
                         [](const auto& param) { return std::string(param.param.name); });

// "ABC" stays in capitals, and "yesterday" passes because first_seen is kept as text and not
// checked as a date. The second entry has a null file_type and no first_seen at all; both end up
// as nullopt.
TEST(DefinitionsPackTest, DecodesFieldsInOrderWithoutTouchingHashes) {
    auto pack = DefinitionsPack::decode(
        R"({"version":"2026.1","generated_at":"2026-01-01T00:00:00Z","source":"feed",
            "entries":[{"sha256":"ABC","signature":"One","file_type":"macho","first_seen":"yesterday"},
                       {"sha256":"def","signature":"Two","file_type":null}]})");
    DefinitionsPack expected{
        "2026.1",
        "2026-01-01T00:00:00Z",
        "feed",
        {{"ABC", "One", "macho", "yesterday"}, {"def", "Two", std::nullopt, std::nullopt}}};
    EXPECT_EQ(pack, expected);
}

TEST(DefinitionsErrorTest, DescribesEachCase) {
    EXPECT_STREQ(DefinitionsError::badResponse("abc").what(), "The definitions file could not be read: abc");
    EXPECT_STREQ(DefinitionsError::notConfigured().what(),
                 "This build has no definitions URL; only the built-in test signature is active.");
    EXPECT_STREQ(DefinitionsError::offline().what(),
                 "Couldn't reach the definitions server. The last downloaded definitions stay in use.");
    // Equality covers the payload as well as the kind: two badResponse errors differ when their
    // details do.
    EXPECT_EQ(DefinitionsError::badResponse("a"), DefinitionsError::badResponse("a"));
    EXPECT_FALSE(DefinitionsError::badResponse("a") == DefinitionsError::badResponse("b"));
    EXPECT_FALSE(DefinitionsError::offline() == DefinitionsError::notConfigured());
}

TEST(MockDefinitionsClientTest, ErrorWinsThenPackThenFreshMockPack) {
    DefinitionsPack pack{"7", "g", "feed", {{"a", "s", std::nullopt, std::nullopt}}};
    // Given both, the client throws the error and the pack is never returned.
    MockDefinitionsClient both(pack, DefinitionsError::offline());
    EXPECT_THROW(both.fetch({}, "ignored"), DefinitionsError);
    EXPECT_EQ(MockDefinitionsClient(pack).fetch({}, "ignored"), pack);

    // With neither a pack nor an error, the client makes up a pack without entries, whose
    // generatedAt must still parse as a date.
    auto empty = MockDefinitionsClient().fetch({}, "mock://definitions");
    EXPECT_EQ(empty.version, "mock");
    EXPECT_EQ(empty.source, "mock");
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_TRUE(Clock::date(empty.generatedAt).has_value());
}

TEST(MalwareDefinitionTest, LowercasesTheDigestAndMatchesTheSeededRow) {
    MalwareDefinition upper("ABCDEF", "Sig", std::nullopt, "2020", "feed");
    EXPECT_EQ(upper.sha256, "abcdef");
    EXPECT_EQ(upper.firstSeen, "2020");

    // A fresh database already holds one row, the built-in test signature, before anything is
    // downloaded.
    auto db = AppDatabase::inMemory();
    auto rows = db->read([](Connection& c) { return c.fetchAll<MalwareDefinition>(); });
    // This has to be an ASSERT, because the next line reads rows[0], which does not exist in an
    // empty result.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], MalwareDefinition::eicar());
}
