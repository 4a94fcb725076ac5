#include "RunViews.h"

#include "screens/window/HomePath.h"
#include "cleanup/Format.h"

#include <algorithm>

namespace kestrova::app::RunViews {

using design::AppModule;

std::string runningTitle(AppModule module) {
    switch (module) {
    case AppModule::performance:
        return "Working on it…";
    case AppModule::applications:
        return "Uninstalling…";
    default:
        return "Cleaning up…";
    }
}

RunningView running(std::string title, const std::optional<CleanProgressEvent>& event,
                    std::span<const CleanProgressEvent> log, std::string_view home) {
    RunningView view;
    view.title = std::move(title);
    int64_t remaining = 0;
    if (event) {
        view.value = static_cast<double>(event->done);
        view.total = static_cast<double>(std::max<int64_t>(event->total, 1));
        view.countsLine = std::to_string(event->done) + " of " + std::to_string(event->total) + " · " +
                          Format::bytes(event->bytesFreed) + " freed";
        remaining = std::max<int64_t>(event->total - event->done, 0);
    } else {
        view.countsLine = "Starting…";
    }
    view.rows = progressRows(log, remaining, home);
    return view;
}

std::vector<ProgressItem> progressRows(std::span<const CleanProgressEvent> log, int64_t remaining,
                                       std::string_view home) {
    std::vector<ProgressItem> rows;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const auto& event = log[i];
        rows.push_back({std::to_string(i) + "-" + event.path, tildePath(event.path, home),
                        event.done == event.total ? "last" : "", "done"});
    }
    if (remaining > 0)
        rows.push_back({"rest", std::to_string(remaining) + " more…", "", "pending"});
    return rows;
}

std::set<FindingCategory> actedCategories(std::span<const FindingCategory> list) {
    std::set<FindingCategory> acted;
    for (auto category : list) {
        switch (category) {
        case FindingCategory::app:
        case FindingCategory::leftover:
            // The run's Applications part takes every selected application and leftover.
            acted.insert(FindingCategory::app);
            acted.insert(FindingCategory::leftover);
            break;
        case FindingCategory::systemJunk:
        case FindingCategory::trash:
        case FindingCategory::mailAttachments:
        case FindingCategory::aiClutter:
        case FindingCategory::malware:
        case FindingCategory::largeOld:
        case FindingCategory::duplicate:
        case FindingCategory::download:
        case FindingCategory::similar:
        case FindingCategory::loginItem:
        case FindingCategory::backgroundItem:
        case FindingCategory::maintenanceTask:
            acted.insert(category);
            break;
        default:
            break;
        }
    }
    return acted;
}

RemovalTotals selectedIn(const SessionSnapshot* snapshot, const std::set<FindingCategory>& categories) {
    RemovalTotals totals;
    if (!snapshot)
        return totals;
    for (const auto& finding : snapshot->findings)
        if (finding.selected && categories.contains(finding.category)) {
            ++totals.count;
            totals.bytes += finding.bytes;
        }
    return totals;
}

std::string removalQuestion(const RemovalTotals& totals) {
    return "Delete " + std::to_string(totals.count) + " items (" + Format::bytes(totals.bytes) +
           ") permanently?";
}

} // namespace kestrova::app::RunViews
