// The Performance module's scan: the user's login items, the launch agents and daemons installed
// for every user, and the maintenance tasks of the database, as findings in three groups written
// at once at the end. It never changes a launch item or runs a task.
#pragma once

#include "database/AppDatabase.h"
#include "models/FindingCategory.h"
#include "models/ScanSession.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class PerformanceScanner {
public:
    struct LaunchItem {
        std::string label;
        std::string plistPath;
        std::optional<std::string> program;
        bool disabled = false;
        bool isUser = false;

        bool operator==(const LaunchItem&) const = default;
    };

    // A folder of launch property lists; only its direct entries are read.
    struct LaunchFolder {
        std::string path;
        bool isUser;

        bool operator==(const LaunchFolder&) const = default;
    };

    static constexpr const char* helperReason =
        "Needs the privileged helper. Enable it in Settings ▸ General.";
    static constexpr const char* loginItemsGroup = "Login Items";
    static constexpr const char* backgroundItemsGroup = "Background Items";
    static constexpr const char* maintenanceTasksGroup = "Maintenance Tasks";
    // A task finding's path is this prefix followed by the task key.
    static constexpr std::string_view taskScheme = "task://";

    using Progress = std::function<void(const std::string&)>;

    // The real user's LaunchAgents folder (never a substitute scan home), read once.
    static const std::string& userAgents();
    // The user's agents, then the system's agents and daemons.
    static std::vector<LaunchFolder> launchFolders();

    explicit PerformanceScanner(std::shared_ptr<AppDatabase> db);
    // Reads these folders instead of the system's (tests bring their own).
    PerformanceScanner(std::shared_ptr<AppDatabase> db, std::vector<LaunchFolder> folders);

    // Writes the three groups (always all three) and the findings of the session. A stop before
    // a startup item throws Cancelled and writes nothing; database errors are thrown as is.
    void scan(std::stop_token stop, const ScanSession& session, bool helperEnabled,
              const std::set<FindingCategory>& excluded, const Progress& progress) const;

    // The ".plist" entries of the folders, sorted by label ignoring case (stable); protected
    // paths are never listed.
    static std::vector<LaunchItem> launchItems();
    static std::vector<LaunchItem> launchItems(const std::vector<LaunchFolder>& folders);

    static std::string taskTitle(std::string_view key);
    static std::string taskDescription(std::string_view key);

private:
    std::shared_ptr<AppDatabase> db_;
    std::vector<LaunchFolder> folders_;
};

} // namespace kestrova
