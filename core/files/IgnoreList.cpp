#include "files/IgnoreList.h"

#include "database/AppDatabase.h"
#include "files/PathText.h"
#include "platform/RealFolders.h"
#include "files/SafetyRules.h"

#include <algorithm>
#include <atomic>
#include <fnmatch.h>
#include <sys/stat.h>

namespace kestrova {
namespace {

bool atOrUnder(const std::string& path, const std::string& entry) {
    // A rule that comes to the root (a link to it, say) keeps all there is: never less than asked.
    if (entry == "/")
        return path.starts_with('/');
    return path == entry ||
           (path.size() > entry.size() && path.starts_with(entry) && path[entry.size()] == '/');
}

// Only a value in the standard form the paths are tested in can match one; another (one ending in
// "/", say) matches nothing wherever it leads.
bool inStandardForm(std::string_view value) {
    return value.starts_with('/') && SafetyRules::standardize(value) == value;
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
    std::string sql =
        "SELECT module, kind, value, leads_to FROM ignore_rule WHERE (added_from = 'settings' AND "
        "is_default = 0) OR module IN (";
    for (size_t i = 0; i < modules.size(); ++i)
        sql += i ? ",?" : "?";
    sql += ")";
    std::vector<std::string> ledTo;
    db.read([&](Connection& connection) {
        auto statement = connection.prepare(sql);
        int index = 1;
        for (const auto& key : modules)
            statement->bind(index++, key);
        while (statement->executeStep()) {
            list.rules_.push_back(Rule{statement->getColumn(0).getString(),
                                       statement->getColumn(1).getString(),
                                       statement->getColumn(2).getString()});
            // Rules stored before where they led was kept have none: their text alone leads.
            ledTo.push_back(statement->getColumn(3).isNull() ? std::string()
                                                             : statement->getColumn(3).getString());
        }
    });
    // A rule is kept as the user gave it, maybe through a linked folder or naming a link; what it
    // keeps is the item there, reached by any path, and a link it names with what that points to.
    // Resolved at every load, so a link changed since still leads to the item; where the rule led
    // when it was added counts too, so it keeps that item once the link is gone.
    static std::atomic<uint64_t> generations{0};
    list.generation_ = ++generations;
    list.places_.resize(list.rules_.size());
    for (size_t i = 0; i < list.rules_.size(); ++i) {
        const Rule& rule = list.rules_[i];
        auto& places = list.places_[i];
        auto add = [&](std::string place) {
            if (place != rule.value && std::find(places.begin(), places.end(), place) == places.end())
                places.push_back(std::move(place));
        };
        if (rule.kind != pathKind || !inStandardForm(rule.value))
            continue;
        for (const std::string& given : {rule.value, ledTo[i]}) {
            if (!given.starts_with('/'))
                continue;
            add(given);
            add(RealFolders::of(given));
            add(RealFolders::leadsTo(given));
        }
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
            if (atOrUnder(path, rule.value))
                return true;
            for (const auto& place : places_[i])
                if (atOrUnder(path, place))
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
