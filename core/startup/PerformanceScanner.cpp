/*
 * Collects the programs that start by themselves and the maintenance tasks on offer, and stores
 * them as findings of a scan session. Autostart entries and systemd units are read from a fixed
 * list of folders, filtered, and sorted by label; tasks come from a database table and are checked
 * against what the system provides. Each finding goes into one of three groups and is marked
 * locked when the helper it needs isn't serving or the system lacks something. Findings are
 * gathered in memory first and written together with their groups at the end, so a cancelled
 * collection stores nothing.
 */
#include "startup/PerformanceScanner.h"

#include "Error.h"
#include "HelperProtocol.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "platform/SystemFolders.h"
#include "startup/StartupEntry.h"
#include "files/DirectoryWalker.h"
#include "files/IgnoreList.h"
#include "files/SafetyRules.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <memory>
#include <span>

namespace kestrova {
namespace {

// The views point at string literals, so they stay valid for the whole run of the program.
struct TaskText {
    std::string_view key;
    std::string_view title;
    std::string_view description;
};

// What each task does here. Snapshots and purgeable space have no counterpart and are never
// listed; a stored finding of theirs shows its key.
constexpr std::array<TaskText, 6> taskTexts{{
    {"flush_dns", "Flush DNS cache", "Clears the lookups systemd-resolved keeps so sites resolve fresh."},
    {"reindex_spotlight", "Rebuild the file search index",
     "Rebuilds the locate database with updatedb. Searching with locate is slow while it runs."},
    {"repair_permissions", "Repair home folder ownership",
     "Gives you back the files in your home folder that belong to root, such as ones made with sudo."},
    {"periodic_scripts", "Run maintenance scripts", "Runs the daily, weekly and monthly cron jobs now."},
    {"speed_up_mail", "Rebuild Thunderbird's search index",
     "Fixes slow or missing search results in Thunderbird. It rebuilds the index on its next start."},
    {"free_ram", "Free up RAM", "Drops the file cache the kernel can read again, so busy apps get room."},
}};

// The pointer leads into the constant table and needs no release. Null means the key is unknown,
// and callers have to choose a fallback.
const TaskText* findTask(std::string_view key) {
    for (const auto& text : taskTexts)
        if (text.key == key)
            return &text;
    return nullptr;
}

std::string compactJSON(const nlohmann::ordered_json& object) {
    // dump() throws on text that isn't valid UTF-8, which a program path on disk may contain. The
    // finding then gets empty metadata instead of the whole scan failing.
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

// Labels compare ignoring letter case; equal ones keep the order they were listed in.
bool labelBefore(const std::string& a, const std::string& b) {
    // The parameters are unsigned because std::tolower is undefined for negative values, which a
    // plain char can have for bytes above 127.
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

// `unitFolders` holds the folders of the unit's own manager, and is empty for a desktop entry.
PerformanceScanner::LaunchItem readItem(const PerformanceScanner::LaunchFolder& folder,
                                        const std::string& name, const std::string& home,
                                        std::span<const std::string> unitFolders) {
    PerformanceScanner::LaunchItem item;
    item.path = folder.path + "/" + name;
    item.isUser = folder.isUser;
    auto entry = StartupEntry::read(item.path, home, unitFolders);
    item.label = entry.label;
    item.program = entry.program();
    item.disabled = entry.disabled;
    return item;
}

// An administrator's item is a regular file of its own; the user's autostart entry may also be a
// link to one (as some programs install themselves).
bool listable(const PerformanceScanner::LaunchFolder& folder, const std::string& path) {
    // Uses lstat first, to see the entry itself and not what it links to. An entry that vanished
    // since the folder was listed is left out here.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    if (S_ISREG(info.st_mode))
        return true;
    // The order matters: the link test needs lstat's result, which the stat call then overwrites
    // with the target's. A dangling link fails at stat, and a link to a folder fails the last
    // test.
    return S_ISLNK(info.st_mode) && folder.isUser && folder.suffix == StartupEntry::desktopSuffix &&
           ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// The flag says whose item it is, and the manager says which systemd instance reads the folder;
// the two are independent. /etc/systemd/user belongs to the administrator, yet its units run under
// the user's manager.
std::vector<PerformanceScanner::LaunchFolder> PerformanceScanner::launchFolders(const std::string& configHome,
                                                                                const std::string& dataHome) {
    const std::string desktop(StartupEntry::desktopSuffix);
    const std::string unit(StartupEntry::unitSuffix);
    return {{configHome + "/autostart", true, desktop, Manager::none},
            {configHome + "/systemd/user", true, unit, Manager::user},
            {dataHome + "/systemd/user", true, unit, Manager::user},
            {"/etc/xdg/autostart", false, desktop, Manager::none},
            {"/etc/systemd/system", false, unit, Manager::system},
            {"/etc/systemd/user", false, unit, Manager::user}};
}

// With a scripted home both base folders are derived from it alone, without asking SystemFolders.
// The /etc folders are the same either way.
std::vector<PerformanceScanner::LaunchFolder>
PerformanceScanner::launchFoldersFor(const std::optional<std::string>& scriptedHome) {
    if (scriptedHome)
        return launchFolders(*scriptedHome + "/.config", *scriptedHome + "/.local/share");
    return launchFolders(SystemFolders::config().string(), SystemFolders::applicationSupport().string());
}

// The home is settled first because the task probe depends on it, and it is the same home the
// entries are read with later.
PerformanceScanner::Places
PerformanceScanner::Places::system(const std::optional<std::string>& scriptedHome) {
    Places places;
    places.home = scriptedHome ? *scriptedHome : SafetyRules::home();
    places.folders = launchFoldersFor(scriptedHome);
    places.searchPath = StartupEntry::defaultSearchPath();
    places.tasks = TaskAvailability::probe(places.home);
    return places;
}

PerformanceScanner::PerformanceScanner(std::shared_ptr<AppDatabase> db)
    : PerformanceScanner(std::move(db), Places::system()) {}

PerformanceScanner::PerformanceScanner(std::shared_ptr<AppDatabase> db, Places places)
    : db_(std::move(db)), places_(std::move(places)) {}

// `isUser` describes the folder and not the file's owner. It decides whether the deny list is
// asked at all.
bool PerformanceScanner::keptOut(bool isUser, const std::string& path) {
    // The administrator's folders lie below /etc, which the deny list keeps from every removal;
    // their items are what this module is for, so there only the helper's own units stay out.
    // The user's folders answer to the deny list like everything else.
    auto slash = path.rfind('/');
    // A view into `path`, so nothing is copied. Only the last component is compared, and as a
    // prefix, so the helper's name with any ending is kept out in user folders as well.
    std::string_view name =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    if (name.starts_with(helperMachServiceName))
        return true;
    return isUser && SafetyRules::isDenied(path);
}

std::vector<PerformanceScanner::LaunchItem>
PerformanceScanner::launchItems(const std::vector<LaunchFolder>& folders, const std::string& home) {
    // `systemctl enable` links a unit from the manager's configuration folder wherever the unit
    // itself lies, so each unit is looked up in every unit folder of its manager.
    std::map<Manager, std::vector<std::string>> unitFolders;
    // A separate first pass, because a unit in the first folder may be enabled through a later
    // one. Every list has to be complete before an item is read.
    for (const auto& folder : folders)
        if (folder.manager != Manager::none)
            unitFolders[folder.manager].push_back(folder.path);
    std::vector<LaunchItem> items;
    for (const auto& folder : folders) {
        for (const auto& name :
             DirectoryWalker::entryNames(folder.path).value_or(std::vector<std::string>())) {
            // A file named with just the suffix has nothing in front of it and is skipped.
            if (name.size() <= folder.suffix.size() || !name.ends_with(folder.suffix))
                continue;
            const std::string path = folder.path + "/" + name;
            if (PerformanceScanner::keptOut(folder.isUser, path) || !listable(folder, path))
                continue;
            // For Manager::none the lookup creates an empty list, which gives autostart entries no
            // unit folders to search.
            items.push_back(readItem(folder, name, home, unitFolders[folder.manager]));
        }
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const LaunchItem& a, const LaunchItem& b) { return labelBefore(a.label, b.label); });
    return items;
}

// An unknown key is returned as it is, so the result is empty only for an empty key.
std::string PerformanceScanner::taskTitle(std::string_view key) {
    auto text = findTask(key);
    return std::string(text ? text->title : key);
}

// Undoes what scan() does when it stores a task's path as the scheme followed by the key. Any
// other path is returned unchanged.
std::string PerformanceScanner::shownPath(std::string_view path) {
    if (path.starts_with(taskScheme))
        return taskTitle(path.substr(taskScheme.size()));
    return std::string(path);
}

// Unlike the title, an unknown key gives an empty text here.
std::string PerformanceScanner::taskDescription(std::string_view key) {
    auto text = findTask(key);
    return text ? std::string(text->description) : std::string();
}

// Throws Cancelled when a stop is requested between launch items. `progress` may be empty and is
// told only about launch items, not tasks.
void PerformanceScanner::scan(std::stop_token stop, const ScanSession& session, HelperAccess helper,
                              const std::set<FindingCategory>& excluded, const Progress& progress) const {
    auto items = launchItems(places_.folders, places_.home);
    // Done before the loop, so excluded items cost no attribute lookups and cause no progress
    // calls.
    std::erase_if(items, [&](const LaunchItem& item) {
        return excluded.contains(item.isUser ? FindingCategory::loginItem : FindingCategory::backgroundItem);
    });
    const FindingCategory ignoreCategories[] = {FindingCategory::loginItem, FindingCategory::backgroundItem};
    auto ignore = IgnoreList::load(*db_, ignoreCategories);

    // All three groups are created up front, because findings refer to them by id. They are stored
    // even when they stay empty.
    FindingGroup login(session.id, FindingCategory::loginItem, loginItemsGroup, std::nullopt, 0);
    FindingGroup background(session.id, FindingCategory::backgroundItem, backgroundItemsGroup, std::nullopt,
                            1);
    FindingGroup tasks(session.id, FindingCategory::maintenanceTask, maintenanceTasksGroup, std::nullopt, 2);
    std::vector<Finding> findings;

    for (const auto& item : items) {
        if (!ignore.rules().empty() && ignore.contains(item.path))
            continue;
        if (stop.stop_requested())
            throw Cancelled();
        if (progress)
            progress(item.label);
        auto attributes = DirectoryWalker::attributes(item.path);
        // An entry that names no program isn't called broken; only a named program that can't be
        // found is.
        bool broken = item.program && !StartupEntry::programExists(*item.program, places_.searchPath);
        // The user's own items are never locked here, since they need no helper.
        bool locked = !helper.serves() && !item.isUser;
        // Has to be a reference: the count increased below must end up in the group that is
        // inserted later.
        auto& group = item.isUser ? login : background;
        Finding finding(session.id, group.id, group.category, item.path, item.label, "plist", 0,
                        attributes.inode, attributes.mtime, attributes.atime, attributes.ctime, false,
                        Finding::SelectionReason::none, locked);
        finding.recordIdentity(attributes.identity);
        // Set for administrator items even while the helper is serving. It records what the item
        // needs, while `locked` records whether it can be had right now.
        finding.needsHelper = !item.isUser;
        finding.metadata = compactJSON({{"program", item.program.value_or("")},
                                        {"disabled", item.disabled},
                                        {"broken", broken},
                                        {"reason", locked ? helper.lockReason() : ""}});
        group.itemCount += 1;
        findings.push_back(std::move(finding));
    }

    struct TaskRow {
        std::string key;
        bool needsHelper;
    };
    // Copies the rows into a plain list, so the checks that follow run after the read has
    // finished. rowid order keeps the tasks in the order the table holds them.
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
            // A task that isn't listed leaves no finding at all, while one with a lock reason is
            // still shown, but locked.
            auto offer = places_.tasks.offer(row.key);
            if (!offer.listed)
                continue;
            // What the system lacks is said first: enabling the helper would not change it.
            bool locked = offer.lockReason || (row.needsHelper && !helper.serves());
            // Three cases: the system's own reason if there is one, else the helper's if the task
            // needs it and it isn't serving, else empty. A task with both problems shows only the
            // system's.
            std::string reason = offer.lockReason ? *offer.lockReason
                                 : locked         ? std::string(helper.lockReason(true))
                                                  : "";
            // A task is no file, so its size is 0 and the file number and times are absent. The
            // path made of scheme and key is what identifies it.
            Finding finding(session.id, tasks.id, FindingCategory::maintenanceTask,
                            std::string(taskScheme) + row.key, taskTitle(row.key), "task", 0, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, false, Finding::SelectionReason::none,
                            locked);
            finding.needsHelper = row.needsHelper;
            finding.metadata = compactJSON({{"description", taskDescription(row.key)}, {"reason", reason}});
            tasks.itemCount += 1;
            findings.push_back(std::move(finding));
        }
    }

    // Runs last because the groups' counts are final only now. Groups go in before the findings
    // that carry their ids.
    db_->write(stop, [&](Connection& connection) {
        connection.insert(login);
        connection.insert(background);
        connection.insert(tasks);
        for (const auto& finding : findings)
            connection.insert(finding);
    });
}

} // namespace kestrova
