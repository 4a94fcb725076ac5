// A named group of findings of one category within a session: one junk source, one application,
// one set of duplicates, one download origin.
#pragma once

#include "database/Record.h"
#include "models/FindingCategory.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova {

struct FindingGroup {
    std::string id;
    std::string sessionId;
    FindingCategory category{};
    std::string name;
    std::optional<std::string> representativePath;
    int64_t totalBytes = 0;
    int64_t itemCount = 0;
    int64_t sortOrder = 0;
    std::string createdAt;

    FindingGroup() = default;
    // A new empty group: totals stay 0 until its writer sets them.
    FindingGroup(std::string sessionId, FindingCategory category, std::string name,
                 std::optional<std::string> representativePath, int64_t sortOrder);

    bool operator==(const FindingGroup&) const = default;

    static constexpr std::string_view databaseTableName = "finding_group";
    static constexpr auto columns() {
        return std::tuple{column("id", &FindingGroup::id),
                          column("session_id", &FindingGroup::sessionId),
                          column("category", &FindingGroup::category),
                          column("name", &FindingGroup::name),
                          column("representative_path", &FindingGroup::representativePath),
                          column("total_bytes", &FindingGroup::totalBytes),
                          column("item_count", &FindingGroup::itemCount),
                          column("sort_order", &FindingGroup::sortOrder),
                          column("created_at", &FindingGroup::createdAt)};
    }
};

} // namespace kestrova
