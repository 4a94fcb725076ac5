// Ticks findings of one clutter category of a scan session group by group, by the rule the user
// picks: for exact duplicates the rule chooses the copy to keep and ticks the others; for every
// other category it ticks one finding per group.
#pragma once

#include "database/EnumText.h"
#include "models/Finding.h"

#include <span>
#include <string>
#include <vector>

namespace kestrova {

class AppDatabase;

class ClutterSelection {
public:
    enum class Rule { smartly, oldest, newest, smallest, largest, none };

    // Identifiers per tick statement, so a statement binds at most this many plus the reason.
    static constexpr size_t chunkSize = 500;

    // Unticks the whole category (locked findings included), then ticks what the rule picks in
    // each of the session's groups of that category, never a locked finding.
    static void select(AppDatabase& db, const std::string& sessionId, FindingCategory category, Rule rule);
    // The findings of one group to tick, in the group's order.
    static std::vector<std::string> ids(Rule rule, FindingCategory category, std::span<const Finding> group);
    // Date order: modification time (else creation time, else the earliest date), then creation
    // time; on a tie the greater path comes first.
    static bool modifiedBefore(const Finding& a, const Finding& b);
    // The duplicate to keep by the smart rule: latest creation, then latest modification, then
    // the smallest path; every other copy is returned, in the group's order.
    static std::vector<std::string> smartDuplicates(std::span<const Finding> group);
};

template <> struct EnumTexts<ClutterSelection::Rule> {
    static constexpr std::array<std::string_view, 6> texts{"smartly",  "oldest",  "newest",
                                                           "smallest", "largest", "none"};
};

} // namespace kestrova
