// Changes which findings of a scan are ticked for removal, and takes a finding out of the results
// for good by adding an ignore rule for it. Each operation is one write transaction; ticking and
// unticking never change a locked finding.
#pragma once

#include "models/Finding.h"

#include <span>
#include <string>

namespace kestrova {

class AppDatabase;

class SelectionService {
public:
    static constexpr const char* addedFromResults = "results";

    // Ticks (reason "manual") or unticks (reason "none") the unlocked findings among the ids.
    static void set(AppDatabase& db, std::span<const std::string> findingIds, bool selected);
    // The same for every unlocked finding of the category in the session.
    static void setAll(AppDatabase& db, const std::string& sessionId, FindingCategory category,
                       bool selected);
    // Re-applies the pre-selection rule to every unlocked finding of the category's groups; a
    // finding's metadata "smart" flag overrides its group's default.
    static void smart(AppDatabase& db, const std::string& sessionId, FindingCategory category);
    // Adds an ignore rule for the finding (by bundle identifier for an application that names
    // one, else by path), deletes the finding whatever its lock, and updates its group's totals.
    // The other copies of an ignored duplicate name it under "kept_copies" in their metadata: a
    // copy of theirs stays on disk though no longer listed.
    static void ignore(AppDatabase& db, const Finding& finding);
    static constexpr const char* keptCopiesKey = "kept_copies";
};

} // namespace kestrova
