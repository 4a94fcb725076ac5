/*
 * Answers which installed applications have a claim on a path. Reading the database fills two
 * maps, one from recorded paths to application identifiers and one from normalized AppImage names
 * to identifiers. A query gathers claims from both and leaves out the applications the caller sets
 * apart.
 */
#include "apps/FilesInUse.h"

#include "apps/AppImageName.h"
#include "apps/LeftoverFinder.h"
#include "files/PathText.h"
#include "models/InstalledApp.h"

namespace kestrova {
namespace {

// The name without its last extension; a leading dot starts no extension.
std::string_view withoutExtension(std::string_view name) {
    auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

FilesInUse FilesInUse::read(Connection& connection) {
    FilesInUse used;
    // Only the columns it needs: a row another part of the table cannot read keeps no
    // application's removal from knowing what is in use.
    auto apps = connection.prepare("SELECT bundle_id, path, store FROM installed_app");
    while (apps->executeStep()) {
        const std::string bundleId = apps->getColumn(0).getString();
        const std::string path = apps->getColumn(1).getString();
        used.add(bundleId, path);
        if (apps->getColumn(2).getString() == rawValue(InstalledApp::Store::appimage))
            used.addAppImage(bundleId, path);
    }
    // Rows can outlive their application, as leftovers do; the subquery drops them, so a removed
    // application does not keep its own files in use.
    auto files = connection.prepare("SELECT app_bundle_id, path FROM app_resource "
                                    "WHERE app_bundle_id IN (SELECT bundle_id FROM installed_app)");
    while (files->executeStep())
        used.add(files->getColumn(0).getString(), files->getColumn(1).getString());
    return used;
}

void FilesInUse::add(const std::string& bundleId, const std::string& path) {
    users_[path].insert(bundleId);
}

void FilesInUse::addAppImage(const std::string& bundleId, const std::string& path) {
    // The key is lowercase without spaces, hyphens or underscores, so "My-App" and "my app" both
    // give "myapp". Shorter keys than the minimum are dropped because they would match unrelated
    // items.
    auto key = LeftoverFinder::nameKey(AppImageName::parse(PathText::lastComponent(path)).name);
    if (key.size() >= LeftoverFinder::minimumNameLength)
        appImageNames_[std::move(key)].insert(bundleId);
}

bool FilesInUse::usedByOther(const std::string& path, const std::set<std::string>& apart) const {
    return !usersOf(path, apart).empty();
}

std::set<std::string> FilesInUse::usersOf(const std::string& path, const std::set<std::string>& apart) const {
    std::set<std::string> others;
    auto take = [&](const std::set<std::string>& users) {
        for (const auto& user : users)
            if (!apart.contains(user))
                others.insert(user);
    };
    // The item itself and every folder above it.
    for (std::string above = path; above.size() > 1; above = PathText::parent(above)) {
        if (auto users = users_.find(above); users != users_.end())
            take(users->second);
        if (above.find('/') == std::string::npos)
            break;
    }
    // What lies below it.
    const std::string folder = path.ends_with('/') ? path : path + "/";
    // The map is sorted, so everything below the folder lies in one run that ends at the first
    // other prefix. The trailing slash matters: for "/a/b" it finds "/a/b/c" but not "/a/bc".
    for (auto below = users_.lower_bound(folder); below != users_.end() && below->first.starts_with(folder);
         ++below)
        take(below->second);
    const auto name = PathText::lastComponent(path);
    // The name is tried whole and without its extension, since dots stay in a key: "tool.conf" is
    // looked up as "tool.conf" and as "tool". Equal keys do no harm, as the result is a set.
    for (const auto& key : {LeftoverFinder::nameKey(name), LeftoverFinder::nameKey(withoutExtension(name))})
        if (auto users = appImageNames_.find(key); users != appImageNames_.end())
            take(users->second);
    return others;
}

} // namespace kestrova
