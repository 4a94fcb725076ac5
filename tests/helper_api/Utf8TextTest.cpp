#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova {
namespace {

TEST(Utf8TextTest, EachBrokenSequenceBecomesOneReplacementCharacter) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"Café ☕️ 𝄞", "Café ☕️ 𝄞"},
        {"a\xff"
         "b",
         "a\uFFFD"
         "b"},
        {"cut \xe2\x82", "cut \uFFFD"}, // a sequence the text ends in
        {"\xc0\xaf", "\uFFFD"},         // an overlong "/"
        {"\xed\xa0\x80", "\uFFFD"},     // a surrogate
        {"\xf4\x90\x80\x80", "\uFFFD"}, // above U+10FFFF
        {"\xe2\x82"
         "A",
         "\uFFFD"
         "A"}, // broken before an ASCII letter, which stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8Text::repaired(c.in), c.out) << c.in;
}

} // namespace
} // namespace kestrova
