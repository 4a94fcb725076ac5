// What the screens show of a removal run, shared by the module screens and Omnisweep: the running
// view (title, bar, counts line, the latest handled items), the question asked before deleting for
// good, and which findings a run with a given category list acts on.
#pragma once

#include "cleanup/CleanProgressEvent.h"
#include "design/AppModule.h"
#include "models/FindingCategory.h"
#include "models/SessionSnapshot.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::app {

// One statistic line of a done view. tone: "success", "muted" or "warning".
struct StatLine {
    std::string symbol;
    std::string primary;
    std::string secondary;
    std::string tone;
    bool operator==(const StatLine&) const = default;
};

// One row of the list of handled items. status: "done" or "pending".
struct ProgressItem {
    std::string id;
    std::string name;
    std::string detail;
    std::string status;
    bool operator==(const ProgressItem&) const = default;
};

struct RunningView {
    std::string title;
    double value = 0;
    double total = 1;
    std::string countsLine;
    std::vector<ProgressItem> rows;
};

// The selected findings a run would act on, and their size.
struct RemovalTotals {
    int64_t count = 0;
    int64_t bytes = 0;
    bool operator==(const RemovalTotals&) const = default;
};

namespace RunViews {

// "Working on it…", "Uninstalling…" or "Cleaning up…".
std::string runningTitle(design::AppModule module);
RunningView running(std::string title, const std::optional<CleanProgressEvent>& event,
                    std::span<const CleanProgressEvent> log, std::string_view home);
// The handled items, newest last, then a pending "N more…" row while items remain.
std::vector<ProgressItem> progressRows(std::span<const CleanProgressEvent> log, int64_t remaining,
                                       std::string_view home);

// The categories whose selected findings a removal run with this list touches: its file
// categories, applications and leftovers together when it names either, the startup kinds it
// names, and the maintenance tasks.
std::set<FindingCategory> actedCategories(std::span<const FindingCategory> list);
RemovalTotals selectedIn(const SessionSnapshot* snapshot, const std::set<FindingCategory>& categories);
// Asked before a run that deletes for good: "Delete 3 items (4 KB) permanently?".
std::string removalQuestion(const RemovalTotals& totals);

} // namespace RunViews
} // namespace kestrova::app
