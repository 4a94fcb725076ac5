#include "files/IgnoreList.h"

#include "database/AppDatabase.h"
#include "files/PathText.h"
#include "platform/RealFolders.h"
#include "files/SafetyRules.h"

#include <atomic>
#include <fnmatch.h>
#include <sys/stat.h>

namespace kestrova {
namespace {

bool atOrUnder(const std::string& path, const std::string& entry) {
    return path == entry ||
           (path.size() > entry.size() && path.starts_with(entry) && path[entry.size()] == '/');
}

} // namespace

std::string_view IgnoreList::module(FindingCategory category) {
    switch (category) {
    case FindingCategory::systemJunk:
        return "system_junk";
    case FindingCategory::mailAttachments:
        return "mail_attachments";
    case FindingCategory::aiClutter:
        return "ai_clutter";
    case FindingCategory::malware:
        return "malware";
    case FindingCategory::app:
    case FindingCategory::leftover:
        return "uninstaller";
    case FindingCategory::update:
        return "updater";
    case FindingCategory::duplicate:
        return "duplicates";
    case FindingCategory::similar:
        return "similar";
    case FindingCategory::download:
        return "downloads";
    case FindingCategory::trash:
    case FindingCategory::privacy:
    case FindingCategory::permission:
    case FindingCategory::maintenanceTask:
    case FindingCategory::loginItem:
    case FindingCategory::backgroundItem:
    case FindingCategory::largeOld:
    case FindingCategory::spaceItem:
        return "other";
    }
    return "other";
}

IgnoreList IgnoreList::load(AppDatabase& db, const std::set<std::string>& modules) {
    IgnoreList list;
    if (modules.empty())
        return list;
    // A file or folder the user put on the list in the settings window is left alone by every scan,
    // whatever scope it was stored under; rules ignored from a scan's results keep to their scope.
    std::string sql = "SELECT module, kind, value FROM ignore_rule WHERE (added_from = 'settings' AND "
                      "is_default = 0) OR module IN (";
    for (size_t i = 0; i < modules.size(); ++i)
        sql += i ? ",?" : "?";
    sql += ")";
    db.read([&](Connection& connection) {
        auto statement = connection.prepare(sql);
        int index = 1;
        for (const auto& key : modules)
            statement->bind(index++, key);
        while (statement->executeStep())
            list.rules_.push_back(Rule{statement->getColumn(0).getString(),
                                       statement->getColumn(1).getString(),
                                       statement->getColumn(2).getString()});
    });
    // A rule is kept as the user gave it, maybe through a linked folder; what it keeps is the item
    // there, reached by any path. Resolved at every load, so rules stored long ago count too and
    // a link changed since still leads to the item.
    static std::atomic<uint64_t> generations{0};
    list.generation_ = ++generations;
    list.realValues_.reserve(list.rules_.size());
    for (const auto& rule : list.rules_) {
        std::string real;
        // Only a value in the standard form the paths are tested in can match one; another (one
        // ending in "/", say) matches nothing wherever it leads.
        if (rule.kind == pathKind && rule.value.starts_with('/') &&
            SafetyRules::standardize(rule.value) == rule.value) {
            real = RealFolders::of(rule.value);
            if (real == rule.value)
                real.clear();
        }
        list.realValues_.push_back(std::move(real));
    }
    return list;
}

IgnoreList IgnoreList::load(AppDatabase& db, std::span<const FindingCategory> categories) {
    std::set<std::string> modules;
    for (auto category : categories)
        modules.emplace(module(category));
    return load(db, modules);
}

bool IgnoreList::contains(std::string_view rawPath) const {
    if (rules_.empty())
        return false;
    std::string path = SafetyRules::standardize(rawPath);
    if (matches(path))
        return true;
    const std::string_view name = PathText::lastComponent(path);
    if (!path.starts_with('/') || name == "/")
        return false;
    // Most items are where their text says: no second test, and no path built for one.
    const std::string_view folder = std::string_view(path).substr(0, path.size() - name.size());
    const std::string& real = realFolder(folder, path);
    return real != folder && matches(real + std::string(name));
}

bool IgnoreList::matches(const std::string& path) const {
    for (size_t i = 0; i < rules_.size(); ++i) {
        const Rule& rule = rules_[i];
        if (rule.kind == globKind) {
            if (fnmatch(rule.value.c_str(), path.c_str(), 0) == 0)
                return true;
        } else if (rule.kind == pathKind) {
            if (atOrUnder(path, rule.value) || (!realValues_[i].empty() && atOrUnder(path, realValues_[i])))
                return true;
        }
    }
    return false;
}

std::string IgnoreList::realPath(std::string_view path) const {
    const std::string_view name = PathText::lastComponent(path);
    if (name == "/" || name.size() == path.size() || path.back() == '/')
        return std::string(path);
    return realFolder(path.substr(0, path.size() - name.size()), path) + std::string(name);
}

const std::string& IgnoreList::realFolder(std::string_view folder, std::string_view path) const {
    // The items a scan or a removal asks about come folder by folder, and a walk goes from one
    // folder to the next beside it: each thread keeps where the last folder it resolved for this
    // list, and the folder holding that one, really lie. A folder beside the last one that is no
    // link lies in the same place as it: one status read instead of one per folder on the way.
    thread_local struct {
        uint64_t generation = 0;
        std::string folder, real;
        std::string parent, realParent;
    } last;
    if (last.generation == generation_ && last.folder == folder)
        return last.real;
    const std::string_view trimmed = folder.substr(0, folder.size() - 1);
    const std::string_view name = PathText::lastComponent(trimmed);
    const std::string_view parent = trimmed.substr(0, trimmed.size() - name.size());
    struct stat st {};
    const bool plainFolder =
        !trimmed.empty() && ::lstat(std::string(trimmed).c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
    if (trimmed.empty()) {
        last.real = "/";
        last.parent.clear();
        last.realParent.clear();
    } else if (plainFolder && last.generation == generation_ && last.parent == parent) {
        last.real = last.realParent + std::string(name) + "/";
    } else {
        const std::string real = RealFolders::of(path);
        last.real = real.substr(0, real.size() - (path.size() - folder.size()));
        // Where the holding folder lies is known as well when this one is no link.
        last.parent = parent;
        last.realParent =
            plainFolder ? last.real.substr(0, last.real.size() - name.size() - 1) : std::string();
        if (!plainFolder)
            last.parent.clear();
    }
    last.folder = folder;
    last.generation = generation_;
    return last.real;
}

bool IgnoreList::containsBundle(std::string_view bundleId) const {
    for (const auto& rule : rules_)
        if (rule.kind == bundleKind && rule.value == bundleId)
            return true;
    return false;
}

} // namespace kestrova
