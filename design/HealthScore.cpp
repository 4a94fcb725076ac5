/*
 * Answers each question about a verdict from one table indexed by the enum's value, and finds a
 * verdict from text by searching the same table.
 */
#include "design/HealthScore.h"

#include <cstddef>

namespace kestrova::design::HealthScores {
namespace {

struct Row {
    std::string_view rawValue;
    std::string_view label;
    Tokens::ColorToken tone;
};

// Rows must stand in the order of the enum: requiresAttention has value 3 and so reads the fourth
// row.
constexpr std::array<Row, 6> rows = {{
    {"excellent", "Excellent", Tokens::ColorToken::success},
    {"good", "Good", Tokens::ColorToken::success},
    {"fair", "Fair", Tokens::ColorToken::warning},
    {"requiresAttention", "Needs attention", Tokens::ColorToken::warning},
    {"critical", "Critical", Tokens::ColorToken::danger},
    {"unknown", "Not checked", Tokens::ColorToken::textFaint},
}};

const Row& row(HealthScore score) {
    return rows[static_cast<std::size_t>(score)];
}

} // namespace

std::string_view rawValue(HealthScore score) {
    return row(score).rawValue;
}

std::optional<HealthScore> fromRawValue(std::string_view text) {
    // The comparison is case-sensitive: "good" is found, the label "Good" is not.
    for (HealthScore score : allCases)
        if (rawValue(score) == text)
            return score;
    return std::nullopt;
}

std::string_view label(HealthScore score) {
    return row(score).label;
}

Tokens::ColorToken tone(HealthScore score) {
    return row(score).tone;
}

} // namespace kestrova::design::HealthScores
