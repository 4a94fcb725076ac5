/*
 * Filters a fixed table of tools into two lists, favourites and the rest, and opens a tool by
 * steering the store. The favourites live outside this object, as one comma-separated string in
 * the defaults store; each list is worked out anew from that string, the table and the search. A
 * toggle writes the string back, and the lists refresh when the defaults store reports the change.
 * Opening a tool selects its module first, then sets the category and phase of that module's run.
 */
#include "ToolsPresenter.h"

// GCC 12 sees possible null dereferences inside the inlined checks of QPointer, after the checks.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "state/ModuleRun.h"
#include "state/DefaultsStore.h"

#include <QtGlobal>

#include <array>

namespace kestrova::app {
namespace {

using design::AppModule;
using C = FindingCategory;

// The ids are what the stored favourites hold, so changing one drops it from a user's favourites.
// The size has to match the rows: a missing row would leave a null id, from which listOf() cannot
// build a string. Without a category, open() just switches module.
const std::array<ToolsPresenter::Tool, 14> table{{
    {"omnisweep", "sparkles", "Omnisweep", "Everything in one scan", AppModule::omnisweep, std::nullopt},
    {"junk", "trash", "System Junk", "Caches, logs, developer tool caches", AppModule::cleanup,
     C::systemJunk},
    {"trash", "trash.slash", "Trash Bins", "Empty every Trash for good", AppModule::cleanup, C::trash},
    {"mail", "envelope", "Mail Attachments", "Copies mail programs keep of what you opened",
     AppModule::cleanup, C::mailAttachments},
    {"ai", "brain", "AI Clutter", "Caches of Claude, Cursor, Codex, Gemini", AppModule::cleanup,
     C::aiClutter},
    {"malware", "shield", "Malware Removal", "Signatures and suspicious startup items", AppModule::protection,
     C::malware},
    {"login", "power", "Login Items", "What starts when you log in", AppModule::performance, C::loginItem},
    {"tasks", "wrench.adjustable", "Maintenance", "DNS, file index, memory, mail index",
     AppModule::performance, C::maintenanceTask},
    {"uninstall", "app.badge.checkmark", "Uninstaller", "Apps with everything they left behind",
     AppModule::applications, C::app},
    {"leftovers", "doc.badge.gearshape", "Leftovers", "Files of apps already gone", AppModule::applications,
     C::leftover},
    {"large", "doc.fill", "Large & Old Files", "Big files you have not opened", AppModule::heapwise,
     C::largeOld},
    {"dups", "doc.on.doc", "Duplicates", "Exact copies, keep the newest", AppModule::heapwise, C::duplicate},
    {"downloads", "arrow.down.circle", "Downloads", "Installers and archives you used", AppModule::heapwise,
     C::download},
    {"orbi", "circle.hexagongrid", "Orbiscope", "Your disk as bubbles", AppModule::orbiscope, std::nullopt},
}};

} // namespace

std::span<const ToolsPresenter::Tool> ToolsPresenter::tools() {
    return table;
}

std::set<std::string> ToolsPresenter::favoriteIds(const std::string& raw) {
    std::set<std::string> ids;
    size_t start = 0;
    // For "a,,b" the pieces run from 0 to 1, 2 to 2 and 3 to 4; the empty middle one is dropped,
    // and start becomes 5, past the size of 4, which ends the loop.
    while (start <= raw.size()) {
        size_t end = raw.find(',', start);
        if (end == std::string::npos)
            end = raw.size();
        if (end > start)
            ids.insert(raw.substr(start, end - start));
        start = end + 1;
    }
    return ids;
}

std::string ToolsPresenter::toggled(const std::string& raw, const std::string& id) {
    auto ids = favoriteIds(raw);
    // erase() returns how many ids it removed, so 0 means the id was not a favourite and is added.
    // From "trash,junk", toggling mail gives "junk,mail,trash"; toggling junk gives "trash".
    if (!ids.erase(id))
        ids.insert(id);
    std::string joined;
    for (const auto& each : ids) // std::set keeps them in ascending order
        joined += (joined.empty() ? "" : ",") + each;
    return joined;
}

std::vector<const ToolsPresenter::Tool*> ToolsPresenter::visible(const QString& search) {
    std::vector<const Tool*> list;
    for (const auto& tool : table)
        if (search.isEmpty() || QString::fromUtf8(tool.name).contains(search, Qt::CaseInsensitive) ||
            QString::fromUtf8(tool.description).contains(search, Qt::CaseInsensitive))
            list.push_back(&tool);
    return list;
}

// The variable only has to be set, even to an empty value; it is read once, which fits the
// CONSTANT property.
ToolsPresenter::ToolsPresenter(QObject* parent)
    : QObject(parent), searchShown_(!qEnvironmentVariableIsSet("KESTROVA_SCREENSHOTS")) {}

void ToolsPresenter::setStore(AppStore* store) {
    if (store_ == store)
        return;
    if (store_)
        disconnect(store_->defaultsStore(), nullptr, this, nullptr);
    store_ = store;
    if (store_)
        connect(store_->defaultsStore(), &DefaultsStore::toolsFavoritesChanged, this,
                &ToolsPresenter::listsChanged);
    emit storeChanged();
    emit listsChanged();
}

void ToolsPresenter::setSearch(const QString& search) {
    if (search_ == search)
        return;
    search_ = search;
    emit searchChanged();
    emit listsChanged();
}

std::string ToolsPresenter::favoritesRaw() const {
    return store_ ? store_->defaultsStore()->toolsFavorites().toStdString() : std::string();
}

QVariantList ToolsPresenter::listOf(bool favorites) const {
    const auto ids = favoriteIds(favoritesRaw());
    QVariantList list;
    // A hidden search field also switches the filter off, whatever setSearch() was given. Stored
    // ids that match no tool do not show up here but stay in the string.
    for (const Tool* tool : visible(searchShown_ ? search_ : QString())) {
        const bool favorite = ids.count(tool->id) > 0;
        if (favorite != favorites)
            continue;
        list.append(QVariantMap{{"id", tool->id},
                                {"symbol", tool->symbol},
                                {"name", tool->name},
                                {"description", tool->description},
                                {"favorite", favorite}});
    }
    return list;
}

QVariantList ToolsPresenter::favoritesValue() const {
    return listOf(true);
}

QVariantList ToolsPresenter::othersValue() const {
    return listOf(false);
}

QString ToolsPresenter::othersTitle() const {
    // Judged by the filtered list, so a search that matches no favourite gives "All tools" as
    // well.
    return favoritesValue().isEmpty() ? "All tools" : "Everything else";
}

void ToolsPresenter::toggleFavorite(const QString& id) {
    if (store_)
        store_->defaultsStore()->setToolsFavorites(
            QString::fromStdString(toggled(favoritesRaw(), id.toStdString())));
}

void ToolsPresenter::open(const QString& id) {
    if (!store_)
        return;
    for (const auto& tool : table) {
        if (QString::fromUtf8(tool.id) != id)
            continue;
        // Comes before the category test, as a tool without one still has to switch the module.
        store_->setSelection(tool.module);
        if (!tool.category)
            return;
        ModuleRun* run = store_->run(tool.module);
        // Set before the phase changes, so that the manager already has its category when it
        // opens. For a run in a phase other than results or idle, only the category changes.
        run->setManagerCategory(*tool.category);
        if (run->phase() == ModuleRun::Phase::results)
            run->setPhase(ModuleRun::Phase::manager);
        else if (run->phase() == ModuleRun::Phase::idle)
            store_->scan(tool.module);
        return;
    }
}

} // namespace kestrova::app
