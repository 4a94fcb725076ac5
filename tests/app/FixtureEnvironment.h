// What the application-state tests build their stores from, shared by the GoogleTest fixture and
// the Qt Quick tests: a stand-in helper, scanners and services rooted in a fixture home, and a home
// with something for every module to find.
#pragma once

#include "files/SafetyRules.h"
#include "state/AppEnvironment.h"
#include "support/TempDir.h"
#include "support/XmlPlist.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kestrova::app::test {

// Answers registration as the test says. Reaches no socket, unless it is given one (where a test
// serves a helper stand-in of its own): tasks without a prepared answer go there, and removals when
// `removeThroughSocket` is set.
class StandInHelper : public HelperClient {
public:
    StandInHelper() = default;
    explicit StandInHelper(const std::filesystem::path& socket,
                           HelperClient::Timeouts timeouts = HelperClient::Timeouts{30, 30, 30, 30})
        : HelperClient(socket, timeouts, nullptr, ::geteuid()) {}

    HelperClient::Status current = HelperClient::Status::notRegistered;
    // Whether the helper serves this user as an administrator.
    bool admin = true;
    bool removeThroughSocket = false;
    std::optional<std::string> registerError;
    std::optional<std::string> unregisterError;
    HelperClient::Status afterRegister = HelperClient::Status::enabled;
    // Whether its socket is open; registering (enable --now) opens it.
    bool socketOpen = true;
    // The helper's answers to tasks; a task without one goes to the real client, which finds no
    // helper.
    std::map<HelperTask, TaskReply> taskAnswers;

    Status status() override { return current; }
    bool administrator() override { return admin; }
    bool listening() override { return socketOpen; }
    void registerHelper() override {
        current = afterRegister;
        socketOpen = true;
        if (registerError)
            throw Error(*registerError);
    }
    void unregisterHelper() override {
        if (unregisterError)
            throw Error(*unregisterError);
        current = HelperClient::Status::notRegistered;
    }
    TaskReply runTask(HelperTask task, const std::string& extra) override {
        if (auto found = taskAnswers.find(task); found != taskAnswers.end())
            return found->second;
        return HelperClient::runTask(task, extra);
    }
    // Removes a system startup item as the helper would: for good.
    LaunchItemReply removeLaunchItem(const std::string& path) override {
        if (removeThroughSocket)
            return HelperClient::removeLaunchItem(path);
        std::error_code error;
        std::filesystem::remove(path, error);
        return {!error, error ? error.message() : std::string()};
    }
    // Removes what it is sent as the helper would: for good, wherever the user's Trash is.
    std::vector<RemoveResult> remove(const std::vector<ManifestEntry>& manifest) override {
        if (removeThroughSocket)
            return HelperClient::remove(manifest);
        std::vector<RemoveResult> results;
        for (const auto& entry : manifest) {
            std::error_code error;
            std::filesystem::remove_all(entry.path, error);
            results.push_back(
                {entry.path, !error, entry.size, error ? std::optional(error.message()) : std::nullopt});
        }
        return results;
    }
};

// The EICAR test file, which the built-in signature names.
inline constexpr const char* eicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

// Scanners and services that look only at folders below `home`.
// The system junk roots move below `home` as well, for the whole process: no test's scan reaches
// this machine's /var/cache or /var/log.
inline void fillFixtureFactories(AppEnvironment& env, const std::filesystem::path& home) {
    using Root = SafetyRules::JunkRoot;
    Root::overrideSystemFolder(Root::systemCaches, (home / "var/cache").string());
    Root::overrideSystemFolder(Root::systemLogs, (home / "var/log").string());
    const auto root = home;
    env.cleanupScanner = [](auto db) { return std::make_unique<CleanupScanner>(db); };
    env.malwareScanner = [](auto db) { return std::make_unique<MalwareScanner>(db); };
    env.performanceScanner = [root](auto db) {
        auto places = PerformanceScanner::Places::system(root.string());
        places.folders = {{(root / ".config/autostart").string(), true, ".desktop"},
                          {(root / "etc/xdg/autostart").string(), false, ".desktop"}};
        // Every task offered, whatever this machine has.
        places.tasks = TaskAvailability{true, true, {(root / ".thunderbird/profile").string()}};
        return std::make_unique<PerformanceScanner>(db, places);
    };
    env.applicationsScanner = [root](auto db) {
        return std::make_unique<ApplicationsScanner>(
            db,
            std::vector<AppInventory::Root>{
                {root / ".local/share/applications", AppInventory::Root::Kind::entries, true, false},
                {root / "Applications", AppInventory::Root::Kind::appImages, true, true}},
            std::nullopt, root, [] { return std::chrono::system_clock::now(); }, Packages(root / "no-dpkg"));
    };
    env.clutterScanner = [root](auto db) {
        return std::make_unique<ClutterScanner>(db, (root / "Downloads").string());
    };
    env.orbiscopeScanner = [](auto db) { return std::make_unique<OrbiscopeScanner>(db, 0); };
    env.cleanupService = [](auto db, std::shared_ptr<HelperClient> h) {
        return std::make_unique<CleanupService>(db, h);
    };
    env.uninstallService = [](auto db) {
        return std::make_unique<UninstallService>(db, std::make_shared<Trash>(),
                                                  std::chrono::milliseconds(200));
    };
    env.trashHasRoom = [](const std::vector<std::string>& paths) { return Trash().hasRoomFor(paths); };
    env.performanceService = [root](auto db, std::shared_ptr<HelperClient> h) {
        PerformanceService::Environment service;
        service.home = root.string();
        service.uid = getuid();
        service.launchFolders = {{(root / ".config/autostart").string(), true, ".desktop"},
                                 {(root / "etc/xdg/autostart").string(), false, ".desktop"}};
        service.pgrep = "/bin/false";
        service.disableUserUnit = [](const std::string&) {};
        return std::make_unique<PerformanceService>(db, h, service);
    };
}

// Writes below `prefix` of `dir`: caches, logs, the Trash, a malware test file, an autostart entry, an
// application and a pair of duplicates.
inline void buildFixtureHome(kestrova::test::TempDir& dir, const std::string& prefix) {
    dir.write(prefix + "/.cache/com.example.viewer/cache.db", std::string(40000, 'c'));
    dir.write(prefix + "/.local/share/xorg/viewer.log", std::string(9000, 'l'));
    dir.write(prefix + "/.local/share/Trash/files/old-notes.txt", std::string(3000, 't'));
    dir.write(prefix + "/Downloads/tool.com", eicar);
    dir.write(prefix + "/.config/autostart/com.example.updater.desktop",
              "[Desktop Entry]\nType=Application\nName=com.example.updater\nExec=/usr/bin/true\n");
    // An AppImage: an ELF header carrying the AppImage marker.
    std::string image("\x7f"
                      "ELF\x02\x01\x01\x00"
                      "AI\x02",
                      11);
    dir.write(prefix + "/Applications/Editor.AppImage", image + std::string(20000, '\0'));
    const std::string copy(150000, 'd');
    dir.write(prefix + "/Documents/report.pdf", copy);
    dir.write(prefix + "/Documents/report copy.pdf", copy);
}

} // namespace kestrova::app::test
