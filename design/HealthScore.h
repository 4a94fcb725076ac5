// The six verdicts of the health score with their labels and the colour of their dot; the
// monitor, the top bar and the activity page build one from the scorer's text.
#pragma once

#include "design/Tokens.h"

#include <array>
#include <optional>
#include <string_view>

namespace kestrova::design {

enum class HealthScore { excellent, good, fair, requiresAttention, critical, unknown };

namespace HealthScores {

inline constexpr std::array<HealthScore, 6> allCases = {
    HealthScore::excellent,         HealthScore::good,     HealthScore::fair,
    HealthScore::requiresAttention, HealthScore::critical, HealthScore::unknown};

std::string_view rawValue(HealthScore score);
// Only the six raw values, matched exactly, build a score.
std::optional<HealthScore> fromRawValue(std::string_view text);
std::string_view label(HealthScore score);
Tokens::ColorToken tone(HealthScore score);

} // namespace HealthScores
} // namespace kestrova::design
