#include "junk/JunkSource.h"

#include "platform/SystemFolders.h"
#include "platform/Volumes.h"
#include "platform/FileInfo.h"
#include "files/PathText.h"
#include "startup/StartupEntry.h"

#include <sys/stat.h>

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
           JunkSource::launchAgentIsBroken(path);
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
    const std::string dev = home + "/Library/Developer";
    const std::string xcode = dev + "/Xcode";
    const std::string support = home + "/Library/Application Support";
    const std::string junk(xcodeJunk);
    const std::string ai(aiClutter);
    std::vector<JunkSource> table{
        {C::systemJunk,
         std::string(brokenLoginItems),
         home + "/.config/autostart",
         false,
         10,
         {},
         {},
         {},
         brokenAgent},
        {C::systemJunk, junk, xcode + "/DerivedData", false, 20, xcode, {}, {}, always},
        {C::systemJunk, junk, xcode + "/Archives", false, 20, xcode, {}, {}, never},
        {C::systemJunk, junk, xcode + "/iOS DeviceSupport", false, 20, xcode, {}, {}, never},
        {C::systemJunk, junk, xcode + "/watchOS DeviceSupport", false, 20, xcode, {}, {}, never},
        {C::systemJunk, junk, dev + "/CoreSimulator/Caches", true, 20, xcode, {}, {}, always},
        {C::systemJunk, junk, dev + "/CoreSimulator/Devices", false, 20, xcode, {}, {}, never},
        {C::systemJunk,
         std::string(iosBackups),
         support + "/MobileSync/Backup",
         false,
         30,
         {},
         {},
         {},
         never},
        {C::mailAttachments,
         std::string(mailDownloads),
         home + "/Library/Containers/com.apple.mail/Data/Library/Mail Downloads",
         false,
         40,
         home + "/Library/Containers/com.apple.mail",
         {},
         {},
         always},
        {C::aiClutter,
         ai,
         support + "/Claude",
         true,
         45,
         {},
         Names{"Cache", "Code Cache", "GPUCache"},
         "Claude",
         always},
        {C::aiClutter,
         ai,
         support + "/Cursor",
         true,
         45,
         {},
         Names{"Cache", "CachedData", "logs", "GPUCache"},
         "Cursor",
         always},
        {C::aiClutter, ai, home + "/.codex", true, 45, {}, Names{"log"}, "Codex", always},
        {C::aiClutter, ai, home + "/.gemini", true, 45, {}, Names{"tmp"}, "Gemini", always},
        {C::aiClutter,
         ai,
         home + "/Library/Containers/com.openai.chat/Data/Library",
         true,
         45,
         {},
         Names{"Caches"},
         "ChatGPT",
         always},
    };
    // The same kinds of junk at their Linux places: the Electron assistants' and editors' caches
    // and logs in the configuration folder, and the package and build caches developer tools
    // keep outside the cache folder. Each folder costs only a download or a rebuild to refill.
    const std::string config = home + "/.config";
    const std::string developer(developerCaches);
    const std::vector<JunkSource> linuxRows{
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
    table.insert(table.end(), linuxRows.begin(), linuxRows.end());

    const uid_t uid = SystemFolders::uid();
    for (const auto& volume : volumes)
        table.emplace_back(
            C::trash, std::string(volumeTrashPrefix) + std::string(PathText::lastComponent(volume)),
            Volumes::trashFolder(volume, uid), false, 50, std::nullopt, std::nullopt, std::nullopt, always);
    return table;
}

std::vector<std::string> JunkSource::mountedExternalVolumes() {
    return Volumes::external();
}

bool JunkSource::launchAgentIsBroken(const std::string& path) {
    auto entry = StartupEntry::read(path, SystemFolders::home().string());
    if (!entry.readable)
        return true;
    auto program = entry.program();
    return program && !StartupEntry::programExists(*program, StartupEntry::defaultSearchPath());
}

} // namespace kestrova
