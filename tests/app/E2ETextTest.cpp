/*
 * Tests the end-to-end run's text helpers: one writes a list of strings in quoted, escaped form,
 * the others count, cut and compare text by the characters a user sees instead of by bytes.
 * Composed and decomposed spellings of the same letter are mixed, as both must count as one
 * character and compare as equal.
 */
#include "e2e/E2EText.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

TEST(E2ETextTest, ListIsWrittenInItsPrintedForm) {
    struct Case {
        std::vector<std::string> items;
        std::string expected;
    } cases[] = {
        {{}, "[]"},
        {{"a", "b"}, R"(["a", "b"])"},
        {{"say \"hi\""}, R"(["say \"hi\""])"},
        {{"it's a\\b"}, R"(["it\'s a\\b"])"},
        {{std::string("\0\t\n\r", 4)}, R"(["\0\t\n\r"])"},
        {{"\x01\x1f\x7f"}, R"(["\u{01}\u{1f}\u{7f}"])"},
        {{"Café ☕️"}, R"(["Café ☕️"])"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(E2EText::list(c.items), c.expected);
}

TEST(E2ETextTest, CharactersAreCountedAsTheUserSeesThem) {
    // The accent is a code point of its own here, so this is five code points but four visible
    // characters.
    std::string decomposed = "Cafe\u0301";
    EXPECT_EQ(E2EText::characterCount(decomposed), 4);
    EXPECT_EQ(E2EText::characterCount("\u2615\ufe0f"), 1);
    // Four letters, a space, the cup with its variation selector as one, another space and 200 x's
    // make 207.
    EXPECT_EQ(E2EText::characterCount("Caf\u00e9 \u2615\ufe0f " + std::string(200, 'x')), 207);

    EXPECT_EQ(E2EText::lastCharacters("short", 20), "short");
    EXPECT_EQ(E2EText::lastCharacters("/home/someone/Library/Caches/com.example", 20),
              "y/Caches/com.example");
    // The last characters never split an accented letter or an emoji.
    EXPECT_EQ(E2EText::lastCharacters("x" + decomposed, 1), "e\u0301");
    EXPECT_EQ(E2EText::lastCharacters("a\u2615\ufe0f", 1), "\u2615\ufe0f");

    EXPECT_TRUE(E2EText::startsWithCanonically("Cafe\u0301 \u2615\ufe0f", "Caf\u00e9"));
    EXPECT_TRUE(E2EText::startsWithCanonically("Caf\u00e9 xx", "Caf\u00e9"));
    EXPECT_FALSE(E2EText::startsWithCanonically("Cafe xx", "Caf\u00e9"));
}

} // namespace
} // namespace kestrova::app
