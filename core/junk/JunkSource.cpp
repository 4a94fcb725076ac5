#include "junk/JunkSource.h"

#include "platform/SystemFolders.h"
#include "platform/Volumes.h"
#include "platform/FileInfo.h"
#include "files/DirectoryWalker.h"
#include "files/PathText.h"
#include "startup/StartupEntry.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace kestrova {
namespace {

bool always(const std::string&) {
    return true;
}
bool never(const std::string&) {
    return false;
}
bool brokenAgent(const std::string& path) {
    return StartupEntry::isDesktopEntryName(PathText::lastComponent(path)) &&
           JunkSource::autostartEntryIsBroken(path);
}

bool isFolder(const std::string& path) {
    auto info = FileInfo::read(path);
    return info && info->isDirectory();
}

// The folder Thunderbird and Firefox save opened attachments and downloads to: "mozilla_", the
// user's name and "0" in the temporary folder.
std::string mozillaTemporaryFolder() {
    std::error_code error;
    std::string temporary = std::filesystem::temp_directory_path(error).string();
    if (error || temporary.empty())
        temporary = "/tmp";
    while (temporary.size() > 1 && temporary.back() == '/')
        temporary.pop_back();
    return temporary + "/mozilla_" + SystemFolders::userName() + "0";
}

// The folders of the configuration folder that hold Chromium's code or GPU cache, the mark of an
// Electron program. The assistants with rows of their own are left to those rows.
std::vector<std::string> electronApps(const std::string& config) {
    std::vector<std::string> apps;
    for (const auto& name : DirectoryWalker::entryNames(config).value_or(std::vector<std::string>{})) {
        if (name == "Claude" || name == "Cursor")
            continue;
        const std::string folder = config + "/" + name;
        if (isFolder(folder + "/Code Cache") || isFolder(folder + "/GPUCache"))
            apps.push_back(name);
    }
    std::sort(apps.begin(), apps.end());
    return apps;
}

} // namespace

JunkSource::JunkSource(FindingCategory category_, std::string groupName_, std::string directory_,
                       bool keepFolder_, int64_t sortOrder_, std::optional<std::string> onlyIfExists_,
                       std::optional<std::set<std::string>> only_, std::optional<std::string> label_,
                       Preselect preselect_)
    : category(category_), groupName(std::move(groupName_)), directory(std::move(directory_)),
      preselect(std::move(preselect_)), keepFolder(keepFolder_), sortOrder(sortOrder_),
      onlyIfExists(std::move(onlyIfExists_)), only(std::move(only_)), label(std::move(label_)) {}

std::vector<JunkSource> JunkSource::all(const std::string& home, const std::vector<std::string>& volumes) {
    using C = FindingCategory;
    using Names = std::set<std::string>;
    const std::string config = home + "/.config";
    const std::string ai(aiClutter);
    const std::string developer(developerCaches);
    const std::string mail(mailDownloads);
    // The copies mail programs keep of the attachments the user opened; the originals stay in the
    // mailbox. Thunderbird (and Firefox, for downloads opened with another program) puts them in
    // the temporary folder; Evolution in the temporary folder of its cache, which it prunes itself
    // only slowly.
    std::vector<JunkSource> table{
        // Autostart entries whose program is gone: they start nothing but an error at every login.
        {C::systemJunk,
         std::string(brokenLoginItems),
         home + "/.config/autostart",
         false,
         10,
         {},
         {},
         {},
         brokenAgent},
        {C::mailAttachments, mail, mozillaTemporaryFolder(), false, 40, {}, {}, "Thunderbird", always},
        {C::mailAttachments, mail, home + "/.cache/evolution/tmp", false, 40, {}, {}, "Evolution", always},
        // The assistants' and editors' caches and logs in the configuration folder.
        {C::aiClutter,
         ai,
         config + "/Claude",
         true,
         45,
         {},
         Names{"Cache", "Code Cache", "GPUCache"},
         "Claude",
         always},
        {C::aiClutter,
         ai,
         config + "/Cursor",
         true,
         45,
         {},
         Names{"Cache", "CachedData", "logs", "GPUCache"},
         "Cursor",
         always},
        {C::aiClutter, ai, home + "/.codex", true, 45, {}, Names{"log"}, "Codex", always},
        {C::aiClutter, ai, home + "/.gemini", true, 45, {}, Names{"tmp"}, "Gemini", always},
        // The package and build caches developer tools keep outside the cache folder. Each folder
        // costs only a download or a rebuild to refill.
        // npm's content cache, its debug logs and the packages npx fetched.
        {C::systemJunk,
         developer,
         home + "/.npm",
         false,
         25,
         {},
         Names{"_cacache", "_logs", "_npx"},
         "npm",
         always},
        // Downloaded crates and their unpacked sources, and the git dependencies' clones.
        {C::systemJunk,
         developer,
         home + "/.cargo/registry",
         false,
         25,
         {},
         Names{"cache", "src"},
         "Cargo",
         always},
        {C::systemJunk,
         developer,
         home + "/.cargo/git",
         false,
         25,
         {},
         Names{"checkouts", "db"},
         "Cargo",
         always},
        // Dependency and build caches, and the downloaded Gradle distributions; the folder's
        // gradle.properties (often holding credentials) is never taken.
        {C::systemJunk,
         developer,
         home + "/.gradle",
         false,
         25,
         {},
         Names{"caches", "wrapper"},
         "Gradle",
         always},
        // The local repository also holds what the user installed from their own projects, which
        // costs a rebuild rather than a download: not ticked. settings.xml is never taken.
        {C::systemJunk, developer, home + "/.m2", false, 25, {}, Names{"repository"}, "Maven", never},
        // Go keeps downloaded modules read-only; deleting rather than trashing them can stop half
        // way, so the user decides.
        {C::systemJunk, developer, home + "/go/pkg", false, 25, {}, Names{"mod"}, "Go", never},
    };
    // Electron programs (editors, chat clients) keep Chromium's caches in their configuration
    // folder, beside settings and sign-ins that must stay: only the cache folders are taken.
    for (const auto& app : electronApps(config))
        table.emplace_back(C::systemJunk, std::string(appCaches), config + "/" + app, true, 35, std::nullopt,
                           Names(electronCacheNames.begin(), electronCacheNames.end()), app, always);

    const uid_t uid = SystemFolders::uid();
    for (const auto& volume : volumes)
        table.emplace_back(
            C::trash, std::string(volumeTrashPrefix) + std::string(PathText::lastComponent(volume)),
            Volumes::trashFolder(volume, uid), false, 50, std::nullopt, std::nullopt, std::nullopt, never);
    return table;
}

std::vector<std::string> JunkSource::mountedExternalVolumes() {
    return Volumes::external();
}

bool JunkSource::autostartEntryIsBroken(const std::string& path) {
    auto entry = StartupEntry::read(path, SystemFolders::home().string());
    if (!entry.readable)
        return true;
    auto program = entry.program();
    return program && !StartupEntry::programExists(*program, StartupEntry::defaultSearchPath());
}

} // namespace kestrova
