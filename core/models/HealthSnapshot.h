// The stored form of one health score with the factors that made it.
#pragma once

#include "database/Record.h"

#include <cstdint>
#include <map>
#include <string>

namespace kestrova {

struct HealthSnapshot {
    std::string id;
    std::string takenAt;
    std::string score;
    int64_t points = 0;
    // A JSON object, keys sorted, no whitespace: {"a":true,"b":false}.
    std::string factors = "{}";

    HealthSnapshot() = default;
    HealthSnapshot(std::string score, int64_t points, const std::map<std::string, bool>& factors);

    static constexpr std::string_view databaseTableName = "health_snapshot";
    static constexpr auto columns() {
        return std::tuple{column("id", &HealthSnapshot::id), column("taken_at", &HealthSnapshot::takenAt),
                          column("score", &HealthSnapshot::score), column("points", &HealthSnapshot::points),
                          column("factors", &HealthSnapshot::factors)};
    }
};

} // namespace kestrova
