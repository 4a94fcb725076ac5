#include "apps/AppInventory.h"

#include "Error.h"
#include "models/TextOrder.h"
#include "platform/CodeSigning.h"
#include "platform/NoAtime.h"
#include "platform/PropertyList.h"
#include "platform/SystemFolders.h"
#include "UniqueDir.h"
#include "UniqueFd.h"
#include "files/DirectoryWalker.h"
#include "apps/MachO.h"
#include "files/PathText.h"
#include "files/SafetyRules.h"

#include <algorithm>
#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace kestrova {
namespace {

constexpr std::string_view ownIdentifier = "com.vellorquadin.quorvanel";

// The endings of the platform maker's own signing certificates.
constexpr std::array<std::string_view, 2> makerEndings{"Software Signing", "Application Signing"};
constexpr std::string_view makerName = "Apple";
// Certificate-name prefixes, tried in this order; at most one is removed.
constexpr std::array<std::string_view, 7> certificatePrefixes{"Developer ID Application: ",
                                                              "Apple Development: ",
                                                              "Apple Distribution: ",
                                                              "Mac Developer: ",
                                                              "3rd Party Mac Developer Application: ",
                                                              "iPhone Developer: ",
                                                              "iPhone Distribution: "};

struct Entry {
    std::string name;
    bool isDirectory = false;
};

// The visible entries of a folder that are real directories (not links), in listing order;
// nothing when the folder cannot be opened.
std::optional<std::vector<Entry>> listFolders(const std::filesystem::path& folder) {
    UniqueFd fd(NoAtime::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    int dirFd = ::dup(fd.get());
    if (dirFd < 0)
        return std::nullopt;
    UniqueDir dir(::fdopendir(dirFd));
    if (!dir) {
        ::close(dirFd);
        return std::nullopt;
    }
    std::vector<Entry> entries;
    while (dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info {};
        if (::fstatat(fd.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(info.st_mode))
            continue;
        entries.push_back({entry->d_name, true});
    }
    return entries;
}

bool hasBundleExtension(const std::string& name) {
    auto dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 &&
           std::string_view(name).substr(dot + 1) == AppInventory::bundleExtension;
}

std::string withoutExtension(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

std::optional<std::string> nonEmptyString(const nlohmann::json& info, const char* key) {
    auto found = info.find(key);
    if (found == info.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::string> anyString(const nlohmann::json& info, const char* key) {
    auto found = info.find(key);
    if (found == info.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

bool pathExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A bundle row lies under a root when its path starts with the root's folder and a separator.
bool isUnder(const std::string& path, const std::string& folder) {
    if (folder == "/")
        return path.starts_with('/');
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

} // namespace

namespace {

// The folder that stands for "/" in the system roots; none: "/" itself.
std::mutex systemFolderMutex;
std::optional<std::string> systemFolderOverride;

std::optional<std::string> systemFolder() {
    std::lock_guard lock(systemFolderMutex);
    return systemFolderOverride;
}

} // namespace

std::vector<AppInventory::Root> AppInventory::defaultRoots() {
    const std::string system = systemFolder().value_or("");
    return {
        {system + "/Applications", false, true},
        {std::filesystem::path(SafetyRules::home()) / "Applications", false, true},
        {system + "/System/Applications", true, true},
    };
}

void AppInventory::overrideSystemFolder(std::optional<std::string> folder) {
    std::lock_guard lock(systemFolderMutex);
    systemFolderOverride = std::move(folder);
}

std::string AppInventory::systemPath(std::string_view path) {
    const auto folder = systemFolder();
    if (folder && isUnder(std::string(path), *folder))
        return std::string(path.substr(folder->size()));
    return std::string(path);
}

const std::optional<std::string>& AppInventory::ownBundleIdentifier() {
    static const std::optional<std::string> identifier{std::string(ownIdentifier)};
    return identifier;
}

AppInventory::AppInventory(std::shared_ptr<AppDatabase> db)
    : AppInventory(std::move(db), defaultRoots(), ownBundleIdentifier()) {}

AppInventory::AppInventory(std::shared_ptr<AppDatabase> db, std::vector<Root> roots,
                           std::optional<std::string> ownBundleId)
    : db_(std::move(db)), roots_(std::move(roots)), ownBundleId_(std::move(ownBundleId)) {}

std::vector<std::filesystem::path> AppInventory::bundles(const Root& root) {
    bool listed = false;
    return bundles(root, listed);
}

std::vector<std::filesystem::path> AppInventory::bundles(const Root& root, bool& listed) {
    std::vector<std::filesystem::path> found;
    auto entries = listFolders(root.url);
    listed = entries.has_value();
    if (!entries)
        return found;
    for (const auto& entry : *entries) {
        auto path = root.url / entry.name;
        if (hasBundleExtension(entry.name)) {
            found.push_back(path);
            continue;
        }
        if (!root.oneLevelDeep)
            continue;
        auto inner = listFolders(path);
        if (!inner)
            continue;
        for (const auto& innerEntry : *inner)
            if (hasBundleExtension(innerEntry.name))
                found.push_back(path / innerEntry.name);
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return TextOrder::less(a.filename().string(), b.filename().string());
    });
    return found;
}

std::optional<Date> AppInventory::lastOpenedDate(const std::filesystem::path& bundle,
                                                 const std::string& executable) {
    // Linux keeps no record of when an application was last used. The folder's access time is no
    // stand-in: any listing of the bundle (sizing it, a malware scan) moves it. Starting the
    // program reads its executable, which moves that file's access time (at most once a day on a
    // "relatime" mount), and every read of ours opens with O_NOATIME where permitted.
    struct stat program {};
    if (!executable.empty() && ::stat((bundle / executableFolder / executable).c_str(), &program) == 0 &&
        S_ISREG(program.st_mode))
        return Date(
            std::chrono::duration_cast<Date::duration>(std::chrono::seconds(program.st_atim.tv_sec) +
                                                       std::chrono::nanoseconds(program.st_atim.tv_nsec)));
    return DirectoryWalker::attributes(bundle.string()).atime;
}

AppInventory::SigningInfo AppInventory::signingInfo(const std::filesystem::path& bundle) {
    auto info = CodeSigning::read(bundle);
    if (!info)
        return {};
    std::optional<std::string> teamId;
    if (info->teamId && !info->teamId->empty())
        teamId = info->teamId;
    std::optional<std::string_view> commonName;
    if (info->commonName)
        commonName = *info->commonName;
    return {vendorName(commonName, teamId ? std::optional<std::string_view>(*teamId) : std::nullopt), teamId};
}

std::optional<std::string> AppInventory::vendorName(std::optional<std::string_view> commonName,
                                                    std::optional<std::string_view> teamId) {
    if (!commonName)
        return std::nullopt;
    std::string_view name = PathText::trimmed(*commonName);
    if (name.empty())
        return std::nullopt;
    for (auto ending : makerEndings)
        if (name.ends_with(ending))
            return teamId ? std::nullopt : std::optional<std::string>(makerName);
    for (auto prefix : certificatePrefixes) {
        if (name.starts_with(prefix)) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    if (teamId) {
        std::string suffix = "(" + std::string(*teamId) + ")";
        if (name.ends_with(suffix)) {
            name.remove_suffix(suffix.size());
            name = PathText::trimmed(name);
        }
    }
    if (name.empty())
        return std::nullopt;
    return std::string(name);
}

std::optional<InstalledApp> AppInventory::inspect(const std::filesystem::path& bundle, bool isSystem,
                                                  const std::string& stamp) {
    struct stat folder {};
    if (::stat(bundle.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return std::nullopt;
    auto plist = PropertyList::read(bundle / infoPlist);
    nlohmann::json info = plist && plist->is_object() ? std::move(*plist) : nlohmann::json::object();
    auto bundleId = nonEmptyString(info, "CFBundleIdentifier");
    if (!bundleId)
        return std::nullopt;

    std::string folderName = bundle.filename().string();
    std::string name =
        nonEmptyString(info, "CFBundleDisplayName")
            .value_or(nonEmptyString(info, "CFBundleName").value_or(withoutExtension(folderName)));
    auto version = anyString(info, "CFBundleShortVersionString");
    if (!version)
        version = anyString(info, "CFBundleVersion");
    std::string executable = anyString(info, "CFBundleExecutable").value_or(withoutExtension(folderName));
    auto lastOpened = lastOpenedDate(bundle, executable);

    int64_t bytes = 0;
    try {
        bytes = DirectoryWalker::size(bundle.string()).bytes;
    } catch (const Error&) {
        bytes = 0;
    }
    auto signing = signingInfo(bundle);
    std::string path = SafetyRules::standardize(bundle.string());

    InstalledApp::Store store = InstalledApp::Store::direct;
    if (isSystem)
        store = InstalledApp::Store::system;
    else if (pathExists(bundle / storeReceipt))
        store = InstalledApp::Store::appstore;
    else if (path.find("/Setapp/") != std::string::npos)
        store = InstalledApp::Store::setapp;
    else if (path.find("Steam") != std::string::npos)
        store = InstalledApp::Store::steam;

    bool is32bit = MachO::is32BitOnly(bundle / executableFolder / executable);

    std::optional<std::string> lastOpenedText;
    if (lastOpened)
        lastOpenedText = Clock::string(*lastOpened);

    return InstalledApp(*bundleId, name, path, version, bytes, 0, lastOpenedText, signing.vendor,
                        signing.teamId, store, isSystem, is32bit, false, std::nullopt, std::nullopt,
                        std::nullopt, stamp);
}

int AppInventory::refresh(std::stop_token stop, const Progress& progress) {
    const std::string stamp = Clock::now();
    std::unordered_map<std::string, InstalledApp> stored;
    db_->read([&](Connection& connection) {
        for (auto& app : connection.fetchAll<InstalledApp>())
            stored.emplace(app.bundleId, std::move(app));
    });

    std::map<std::string, InstalledApp> found;
    // Only rows under a root that could be read may be taken as gone: an unreadable or missing
    // root says nothing about the applications it held.
    std::vector<std::string> listedRoots;
    for (const auto& root : roots_) {
        if (stop.stop_requested())
            throw Cancelled();
        bool listed = false;
        auto urls = bundles(root, listed);
        if (listed)
            listedRoots.push_back(SafetyRules::standardize(root.url.string()));
        for (const auto& url : urls) {
            if (stop.stop_requested())
                throw Cancelled();
            if (!root.isSystem && SafetyRules::isDenied(SafetyRules::standardize(url.string())))
                continue;
            auto record = inspect(url, root.isSystem, stamp);
            if (!record)
                continue;
            if (ownBundleId_ && *ownBundleId_ == record->bundleId)
                continue;
            if (auto earlier = stored.find(record->bundleId); earlier != stored.end()) {
                record->resourcesBytes = earlier->second.resourcesBytes;
                record->createdAt = earlier->second.createdAt;
                record->glintFeedUrl = earlier->second.glintFeedUrl;
                record->updateJson = earlier->second.updateJson;
            }
            std::string name = record->name;
            found.insert_or_assign(record->bundleId, std::move(*record));
            if (progress)
                progress(name);
        }
    }

    db_->write(stop, [&](Connection& connection) {
        for (auto& [bundleId, record] : found) {
            connection.execute("DELETE FROM installed_app WHERE path = ? AND bundle_id <> ?", record.path,
                               record.bundleId);
            connection.save(record);
        }
        auto gone = connection.fetchAll<InstalledApp>("WHERE seen_at < ?", stamp);
        for (const auto& app : gone) {
            bool underListedRoot =
                std::any_of(listedRoots.begin(), listedRoots.end(),
                            [&](const std::string& root) { return isUnder(app.path, root); });
            if (!underListedRoot)
                continue;
            connection.execute("UPDATE app_resource SET is_leftover = 1 WHERE app_bundle_id = ?",
                               app.bundleId);
            connection.deleteOne<InstalledApp>(app.bundleId);
        }
    });
    return static_cast<int>(found.size());
}

} // namespace kestrova
