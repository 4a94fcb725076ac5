// The Performance module's scan: the user's own startup items (autostart entries and systemd user
// units), the ones an administrator installed for every user, and the maintenance tasks this
// machine can run, as findings in three groups written at once at the end. It never changes a
// startup item or runs a task.
#pragma once

#include "database/AppDatabase.h"
#include "helperclient/HelperAccess.h"
#include "models/FindingCategory.h"
#include "models/ScanSession.h"
#include "startup/TaskAvailability.h"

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
        std::string path;
        std::optional<std::string> program;
        bool disabled = false;
        bool isUser = false;

        bool operator==(const LaunchItem&) const = default;
    };

    // Which systemd manager reads a folder of units: a unit is enabled by links in any unit folder
    // of its manager. Autostart entries belong to none.
    enum class Manager { none, user, system };

    // A folder of startup items; only its direct entries whose names end in `suffix` are read.
    struct LaunchFolder {
        std::string path;
        bool isUser;
        std::string suffix;
        Manager manager = Manager::none;

        bool operator==(const LaunchFolder&) const = default;
    };

    // Where one scan reads: the folders, whose home "%h" and Thunderbird's profiles are in, the
    // search path a bare program name is found on, and which tasks the machine offers.
    struct Places {
        std::string home;
        std::vector<LaunchFolder> folders;
        std::string searchPath;
        TaskAvailability tasks;

        // The real user's folders and this machine's tasks; with `scriptedHome`, that home's
        // own folders instead of the user's (a scripted run never reads the user's items).
        static Places system(const std::optional<std::string>& scriptedHome = std::nullopt);
    };

    static constexpr const char* helperReason = HelperAccess::offReason.data();
    static constexpr const char* loginItemsGroup = "Login Items";
    static constexpr const char* backgroundItemsGroup = "Background Items";
    static constexpr const char* maintenanceTasksGroup = "Maintenance Tasks";
    // A task finding's path is this prefix followed by the task key.
    static constexpr std::string_view taskScheme = "task://";

    using Progress = std::function<void(const std::string&)>;

    // The user's autostart entries and units below `configHome` ($XDG_CONFIG_HOME) and units below
    // `dataHome` ($XDG_DATA_HOME), then the administrator's: /etc/xdg/autostart,
    // /etc/systemd/system and /etc/systemd/user. These are the folders of each manager's unit
    // path that belong to the user or the administrator; units that packages ship in /usr or
    // /lib are the system's own and never listed, and /run holds only what lasts until a reboot.
    static std::vector<LaunchFolder> launchFolders(const std::string& configHome,
                                                   const std::string& dataHome);
    // The real user's folders ($XDG_CONFIG_HOME and $XDG_DATA_HOME honoured), or those below a
    // scripted run's own home.
    static std::vector<LaunchFolder> launchFoldersFor(const std::optional<std::string>& scriptedHome);

    explicit PerformanceScanner(std::shared_ptr<AppDatabase> db);
    // Reads these places instead of the system's (tests bring their own).
    PerformanceScanner(std::shared_ptr<AppDatabase> db, Places places);

    // Writes the three groups (always all three) and the findings of the session. A stop before
    // a startup item throws Cancelled and writes nothing; database errors are thrown as is.
    void scan(std::stop_token stop, const ScanSession& session, HelperAccess helper,
              const std::set<FindingCategory>& excluded, const Progress& progress) const;

    // The items of the folders, sorted by label ignoring case (stable); protected paths are
    // never listed. The administrator's folders give regular files only (not the links
    // `systemctl enable` makes); the user's autostart entries may be links to an entry.
    static std::vector<LaunchItem> launchItems(const std::vector<LaunchFolder>& folders,
                                               const std::string& home);

    // Whether an item of a user's (or else the administrator's) folder is never offered: the
    // helper's own units anywhere, and in the user's folders whatever the deny list protects.
    static bool keptOut(bool isUser, const std::string& path);

    static std::string taskTitle(std::string_view key);
    // What a log line shows for a stored path: a task's path ("task://" and its key) reads as the
    // task's title, since the key means nothing to the user; any other path stays as it is.
    static std::string shownPath(std::string_view path);
    static std::string taskDescription(std::string_view key);

private:
    std::shared_ptr<AppDatabase> db_;
    Places places_;
};

} // namespace kestrova
