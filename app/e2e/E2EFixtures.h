// The files the end-to-end run plants for the real scanners to find: the scan home's caches, log
// and Trash item, the clutter folder's photos and big file, a removed application's leftover and
// the two threats. Each builder throws the first error it meets; the run then stops.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova {
class AppDatabase;
struct DefinitionsPack;
struct Finding;
struct ScanSession;
} // namespace kestrova

namespace kestrova::app::E2EFixtures {

// The fixture identifiers, shared by the builders and the checks that look for what they made.
inline constexpr std::string_view fixtureAppId = "com.example.fixtureapp";
inline constexpr std::string_view keptAppId = "com.example.keptapp";
inline constexpr std::string_view removedAppId = "com.example.removedapp";
inline constexpr std::string_view agentLabel = "com.example.suspiciousagent";

// 207 user-perceived characters: "Café ☕️ " and 200 "x".
std::string longFolderName();

// Where rebuildHome() puts things, relative to the home folder: the platform's junk roots below a
// scan home that is not the user's own (the caches in .cache, the user's logs with the X server's
// in .local/share/xorg).
std::filesystem::path cacheFolder(std::string_view name); // .cache/<name>
inline constexpr std::string_view cloudKitCache = ".cache/CloudKit/db.sqlite";
inline constexpr std::string_view userLog = ".local/share/xorg/app.log";
// Where the run puts the system cache and log roots, so that no scan of the run sees this
// machine's own (nothing is planted there).
inline constexpr std::string_view systemCaches = "var/cache";
inline constexpr std::string_view systemLogs = "var/log";
// The platform's Trash junk root inside the home, where a Trash item is found and deleted.
inline constexpr std::string_view trashItem = ".local/share/Trash/files/old.zip";

inline constexpr std::string_view leftoverFolderPath = "Library/Application Support/kestrova-e2e-leftover";
inline constexpr std::string_view eicarPath = "Downloads/eicar.com";
std::filesystem::path agentPath(); // .config/autostart/<agentLabel>.desktop
// A Linux program carrying a known signature, in a folder whose name a bundle would have: the
// whole folder is the finding.
inline constexpr std::string_view elfThreatPath = "Downloads/tool.app/payload";
inline constexpr std::string_view elfThreatFolder = "Downloads/tool.app";
inline constexpr std::string_view elfThreatSignature = "Linux.Fixture.Backdoor";
std::string elfThreatBytes();
// What the scripted runs' definitions feed serves: the Linux program's signature.
DefinitionsPack mockDefinitions();

// Whether something is at the path, following a final link; false for what cannot be seen.
bool exists(const std::filesystem::path& path);

// Saves `content` over the file at `path` as an editor does: a new file renamed over the old one
// (so the path names another file than the one scanned). Throws on failure.
void saveOver(const std::filesystem::path& path, std::string_view content);
// The whole content of a file; empty when it cannot be read.
std::string readText(const std::filesystem::path& path);
// The space `du` counts for a path, found without the program's own walker: the blocks allocated
// to it and to everything below it, a file with several links once, links not followed.
int64_t duBytes(const std::filesystem::path& path);

// Empties the home folder and leaves exactly the six home fixtures in it, and the run's marker.
void rebuildHome(const std::filesystem::path& home);
// Empties the clutter folder and leaves exactly the two photos, big.dat, Downloads/a.dmg and
// notes.txt with a second hard link, "notes link.txt".
// Linux cannot set a creation date: the older photo gets an older modification date instead.
void rebuildClutter(const std::filesystem::path& clutter);

// The photo pattern: zeros, and position p modulo 251 at every multiple p of 97.
std::string photoPattern();

// Writes the leftover folder with its state.db; returns the folder.
std::filesystem::path writeLeftover(const std::filesystem::path& home);
// A file inside the ticked fixture cache folder that the user puts on the ignore list: a run that
// empties the folder must leave it. Returns its path.
std::filesystem::path writePinned(const std::filesystem::path& home);
// A file the user puts on the ignore list inside an item that goes whole (npm's content cache, a
// folder the Cleanup scan ticks and removes with everything in it, never kept): a run must go
// around it. Writes the item with the file and another beside it; returns the kept file.
inline constexpr std::string_view wholeItemPath = ".npm/_cacache";
inline constexpr std::string_view wholeItemOther = ".npm/_cacache/index-v5/3f/entry";
std::filesystem::path writePinnedInWholeItem(const std::filesystem::path& home);
// Records an Applications scan that found that folder: a running session, a "leftover" group
// named after the removed application and one selected 4,000-byte finding, in one write.
ScanSession insertLeftoverRows(AppDatabase& database, const std::filesystem::path& leftoverFolder);

// What a Cleanup run under the delete policy leaves when its process is killed in the middle: its
// row still "running" with the process that ran it gone, and its journal beside the on-disk
// `database`, in which the run deleted `removed` (a file) and wrote its row, and had taken
// `emptying` (a kept folder), whose contents are gone, when it was killed. Their rows never
// reached the database. Returns the run's id.
std::string leaveKilledRun(AppDatabase& database, const ScanSession& session, const Finding& removed,
                           const Finding& emptying);

// Downloads/eicar.com, the Linux program and the autostart entry that starts a program from a
// hidden /tmp folder.
void writeProtection(const std::filesystem::path& home);
// The agent's autostart entry: its label as Name, and an Exec in /tmp.
std::string agentPropertyList();

// The user's own applications the Applications checks find: a desktop entry in `dataHome`'s
// "applications" folder, and an AppImage in `home`'s Applications folder with the entry and icon
// an integration tool writes for it.
inline constexpr std::string_view notesAppId = "org.example.FixtureNotes";
inline constexpr std::string_view viewerAppId = "appimagekit_fixture-viewer";
inline constexpr std::string_view appImagePath = "Applications/Fixture-Viewer.AppImage";
void writeApplications(const std::filesystem::path& dataHome, const std::filesystem::path& home);
// Two versions of one AppImage side by side in `home`'s Applications folder, sharing the settings
// folder their name gives; returns that folder. Removing the older one is an update by hand: the
// folder stays the newer one's.
inline constexpr std::string_view olderAppImagePath = "Applications/Fixture-Sketch-1.0-x86_64.AppImage";
inline constexpr std::string_view newerAppImagePath = "Applications/Fixture-Sketch-1.1-x86_64.AppImage";
std::filesystem::path writeAppImageVersions(const std::filesystem::path& home);
// A launcher that starts a script through the shell ("bash ~/bin/backup-docs.sh") in `dataHome`'s
// "applications" folder, the script and the cache folder named after it (the application's own),
// beside the shell's own settings folder, which no launcher of a script owns.
inline constexpr std::string_view shellLauncherName = "Fixture Backup";
inline constexpr std::string_view shellLauncherEntry = "fixture-backup.desktop";
inline constexpr std::string_view shellScriptCache = ".cache/backup-docs";
inline constexpr std::string_view shellFolder = ".config/bash";
void writeShellLauncher(const std::filesystem::path& dataHome, const std::filesystem::path& home);
// The AppImage viewer's own data folder, with a file in it the user puts on the ignore list and one
// that goes with the application; returns the ignored one.
inline constexpr std::string_view viewerDataFolder = ".local/share/fixture-viewer";
std::filesystem::path writeViewerData(const std::filesystem::path& home);
// A second file there the user puts on the ignore list by a link to that folder from the home, as
// the file chooser gives it when the folder was reached through the link; returns that path.
inline constexpr std::string_view viewerDataLink = "FixtureViewerData";
std::filesystem::path linkViewerData(const std::filesystem::path& home);
// The AppImage's bytes: an ELF header with the AppImage marker, 64 KiB in all.
std::string appImageBytes();
// The startup items the Performance scan of the home reads: an autostart entry whose program is
// found on PATH, one whose program is gone, two the user turned off (one each way the desktop
// records it) and a user unit.
inline constexpr std::string_view startupEntryPath = ".config/autostart/notes.desktop";
inline constexpr std::string_view brokenEntryPath = ".config/autostart/gone-app.desktop";
inline constexpr std::string_view turnedOffEntryPaths[] = {".config/autostart/tray-clock.desktop",
                                                           ".config/autostart/updater-hidden.desktop"};
inline constexpr std::string_view userUnitPath = ".config/systemd/user/kestrova-e2e-sync.service";
void writeStartup(const std::filesystem::path& home);

} // namespace kestrova::app::E2EFixtures
