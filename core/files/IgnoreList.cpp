#include "files/IgnoreList.h"

#include "database/AppDatabase.h"
#include "files/SafetyRules.h"

#include <fnmatch.h>

namespace kestrova {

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
    for (const auto& rule : rules_) {
        if (rule.kind == globKind) {
            if (fnmatch(rule.value.c_str(), path.c_str(), 0) == 0)
                return true;
        } else if (rule.kind == pathKind) {
            if (path == rule.value || (path.size() > rule.value.size() && path.starts_with(rule.value) &&
                                       path[rule.value.size()] == '/'))
                return true;
        }
    }
    return false;
}

bool IgnoreList::containsBundle(std::string_view bundleId) const {
    for (const auto& rule : rules_)
        if (rule.kind == bundleKind && rule.value == bundleId)
            return true;
    return false;
}

} // namespace kestrova
