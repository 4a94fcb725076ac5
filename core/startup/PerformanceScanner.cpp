#include "startup/PerformanceScanner.h"

#include "Error.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "platform/PropertyList.h"
#include "files/DirectoryWalker.h"
#include "files/IgnoreList.h"
#include "files/SafetyRules.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace kestrova {
namespace {

struct TaskText {
    std::string_view key;
    std::string_view title;
    std::string_view description;
};

constexpr std::array<TaskText, 8> taskTexts{{
    {"flush_dns", "Flush DNS cache", "Clears stored DNS lookups so sites resolve fresh."},
    {"purgeable", "Free up purgeable space", "Asks macOS to drop cached data it marked as safe to remove."},
    {"reindex_spotlight", "Reindex Spotlight", "Rebuilds the search index. Searching is slow while it runs."},
    {"repair_permissions", "Repair disk permissions",
     "Resets home folder permissions that stop apps from opening files."},
    {"periodic_scripts", "Run maintenance scripts", "Runs the daily, weekly and monthly system jobs now."},
    {"speed_up_mail", "Speed up Mail", "Rebuilds Mail's index to fix slow search and display glitches."},
    {"free_ram", "Free up RAM", "Releases inactive memory so busy apps get room."},
    {"thin_snapshots", "Thin Time Machine snapshots",
     "Shrinks local Time Machine snapshots without touching backups."},
}};

const TaskText* findTask(std::string_view key) {
    for (const auto& text : taskTexts)
        if (text.key == key)
            return &text;
    return nullptr;
}

std::string compactJSON(const nlohmann::ordered_json& object) {
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

// Labels compare ignoring letter case; equal ones keep the order they were listed in.
bool labelBefore(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

PerformanceScanner::LaunchItem readItem(const std::string& folder, const std::string& name, bool isUser) {
    PerformanceScanner::LaunchItem item;
    item.plistPath = folder + "/" + name;
    item.label = name.substr(0, name.size() - 6);
    item.isUser = isUser;
    auto plist = PropertyList::read(item.plistPath);
    if (!plist || !plist->is_object())
        return item;
    if (auto program = plist->find("Program"); program != plist->end() && program->is_string()) {
        item.program = program->get<std::string>();
    } else if (auto arguments = plist->find("ProgramArguments");
               arguments != plist->end() && arguments->is_array() && !arguments->empty() &&
               std::all_of(arguments->begin(), arguments->end(),
                           [](const auto& a) { return a.is_string(); })) {
        item.program = arguments->front().template get<std::string>();
    }
    if (auto label = plist->find("Label"); label != plist->end() && label->is_string())
        item.label = label->get<std::string>();
    if (auto disabled = plist->find("Disabled"); disabled != plist->end() && disabled->is_boolean())
        item.disabled = disabled->get<bool>();
    return item;
}

} // namespace

const std::string& PerformanceScanner::userAgents() {
    static const std::string folder = SafetyRules::home() + "/Library/LaunchAgents";
    return folder;
}

std::vector<PerformanceScanner::LaunchFolder> PerformanceScanner::launchFolders() {
    return {{userAgents(), true}, {"/Library/LaunchAgents", false}, {"/Library/LaunchDaemons", false}};
}

PerformanceScanner::PerformanceScanner(std::shared_ptr<AppDatabase> db)
    : PerformanceScanner(std::move(db), launchFolders()) {}

PerformanceScanner::PerformanceScanner(std::shared_ptr<AppDatabase> db, std::vector<LaunchFolder> folders)
    : db_(std::move(db)), folders_(std::move(folders)) {}

std::vector<PerformanceScanner::LaunchItem> PerformanceScanner::launchItems() {
    return launchItems(launchFolders());
}

std::vector<PerformanceScanner::LaunchItem>
PerformanceScanner::launchItems(const std::vector<LaunchFolder>& folders) {
    std::vector<LaunchItem> items;
    for (const auto& folder : folders) {
        for (const auto& name :
             DirectoryWalker::entryNames(folder.path).value_or(std::vector<std::string>())) {
            if (name.size() <= 6 || !name.ends_with(".plist"))
                continue;
            // The helper's own launchd file, among others, is never offered for removal.
            if (SafetyRules::isDenied(folder.path + "/" + name))
                continue;
            items.push_back(readItem(folder.path, name, folder.isUser));
        }
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const LaunchItem& a, const LaunchItem& b) { return labelBefore(a.label, b.label); });
    return items;
}

std::string PerformanceScanner::taskTitle(std::string_view key) {
    auto text = findTask(key);
    return std::string(text ? text->title : key);
}

std::string PerformanceScanner::taskDescription(std::string_view key) {
    auto text = findTask(key);
    return text ? std::string(text->description) : std::string();
}

void PerformanceScanner::scan(std::stop_token stop, const ScanSession& session, bool helperEnabled,
                              const std::set<FindingCategory>& excluded, const Progress& progress) const {
    auto items = launchItems(folders_);
    std::erase_if(items, [&](const LaunchItem& item) {
        return excluded.contains(item.isUser ? FindingCategory::loginItem : FindingCategory::backgroundItem);
    });
    const FindingCategory ignoreCategories[] = {FindingCategory::loginItem, FindingCategory::backgroundItem};
    auto ignore = IgnoreList::load(*db_, ignoreCategories);

    FindingGroup login(session.id, FindingCategory::loginItem, loginItemsGroup, std::nullopt, 0);
    FindingGroup background(session.id, FindingCategory::backgroundItem, backgroundItemsGroup, std::nullopt,
                            1);
    FindingGroup tasks(session.id, FindingCategory::maintenanceTask, maintenanceTasksGroup, std::nullopt, 2);
    std::vector<Finding> findings;

    for (const auto& item : items) {
        if (!ignore.rules().empty() && ignore.contains(item.plistPath))
            continue;
        if (stop.stop_requested())
            throw Cancelled();
        if (progress)
            progress(item.label);
        auto attributes = DirectoryWalker::attributes(item.plistPath);
        struct stat programInfo {};
        bool broken = item.program && ::stat(item.program->c_str(), &programInfo) != 0;
        bool locked = !helperEnabled && !item.isUser;
        auto& group = item.isUser ? login : background;
        Finding finding(session.id, group.id, group.category, item.plistPath, item.label, "plist", 0,
                        attributes.inode, attributes.mtime, attributes.atime, attributes.ctime, false,
                        Finding::SelectionReason::none, locked);
        finding.recordIdentity(attributes.identity);
        finding.needsHelper = !item.isUser;
        finding.metadata = compactJSON({{"program", item.program.value_or("")},
                                        {"disabled", item.disabled},
                                        {"broken", broken},
                                        {"reason", locked ? helperReason : ""}});
        group.itemCount += 1;
        findings.push_back(std::move(finding));
    }

    struct TaskRow {
        std::string key;
        bool needsHelper;
    };
    auto rows = db_->read([](Connection& connection) {
        std::vector<TaskRow> list;
        connection.each("SELECT key, needs_helper FROM maintenance_task ORDER BY rowid",
                        [&](const SQLite::Statement& row) {
                            list.push_back({sql::read<std::string>(row.getColumn(0), "key"),
                                            sql::read<bool>(row.getColumn(1), "needs_helper")});
                        });
        return list;
    });
    if (!excluded.contains(FindingCategory::maintenanceTask)) {
        for (const auto& row : rows) {
            bool locked = row.needsHelper && !helperEnabled;
            Finding finding(session.id, tasks.id, FindingCategory::maintenanceTask,
                            std::string(taskScheme) + row.key, taskTitle(row.key), "task", 0, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, false, Finding::SelectionReason::none,
                            locked);
            finding.needsHelper = row.needsHelper;
            finding.metadata = compactJSON(
                {{"description", taskDescription(row.key)}, {"reason", locked ? helperReason : ""}});
            tasks.itemCount += 1;
            findings.push_back(std::move(finding));
        }
    }

    db_->write(stop, [&](Connection& connection) {
        connection.insert(login);
        connection.insert(background);
        connection.insert(tasks);
        for (const auto& finding : findings)
            connection.insert(finding);
    });
}

} // namespace kestrova
