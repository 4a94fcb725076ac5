/*
 * Pins the verdicts' order, labels, tones and raw strings, and the strict parsing of those strings
 * back into a verdict.
 */
#include "design/HealthScore.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova::design {
namespace {

TEST(HealthScoreTest, SixVerdictsRoundTripInOrderWithLabelsAndTones) {
    const struct {
        HealthScore score;
        std::string_view label;
        Tokens::ColorToken tone;
    } expected[] = {
        {HealthScore::excellent, "Excellent", Tokens::ColorToken::success},
        {HealthScore::good, "Good", Tokens::ColorToken::success},
        {HealthScore::fair, "Fair", Tokens::ColorToken::warning},
        {HealthScore::requiresAttention, "Needs attention", Tokens::ColorToken::warning},
        {HealthScore::critical, "Critical", Tokens::ColorToken::danger},
        {HealthScore::unknown, "Not checked", Tokens::ColorToken::textFaint},
    };
    // Has to stop the test on a mismatch: the loop indexes both lists with the same i.
    ASSERT_EQ(HealthScores::allCases.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const HealthScore score = HealthScores::allCases[i];
        EXPECT_EQ(score, expected[i].score);
        // Parsing gives an optional, which equals the score only when it holds one, so a failed
        // parse fails here too.
        EXPECT_EQ(HealthScores::fromRawValue(HealthScores::rawValue(score)), score);
        EXPECT_EQ(HealthScores::label(score), expected[i].label);
        EXPECT_EQ(HealthScores::tone(score), expected[i].tone);
    }
    // A round trip passes with whatever spelling both directions share; this fixes the string
    // itself.
    EXPECT_EQ(HealthScores::rawValue(HealthScore::requiresAttention), "requiresAttention");
}

TEST(HealthScoreTest, OnlyExactRawValuesBuildAScore) {
    // Parsing neither trims spaces nor accepts another spelling, and an empty string gives no
    // score.
    for (std::string text : {"requires_attention", "Excellent", "", " good", "critical "})
        EXPECT_EQ(HealthScores::fromRawValue(text), std::nullopt) << '"' << text << '"';
}

} // namespace
} // namespace kestrova::design
