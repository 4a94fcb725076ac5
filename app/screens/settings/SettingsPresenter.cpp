/*
 * Turns the application state into the texts and switches of the settings window, and passes
 * changes back to the store. Only the store pointer is held: each getter reads the current store
 * and hands what it finds to static overloads that need none. The store's own signals become
 * stateChanged, those of its defaults store become defaultsChanged. Every getter also answers
 * without a store, so views can bind before one is set. The helper's label, button, command and
 * action branch on the same pair of status and listening, and have to agree.
 */
#include "SettingsPresenter.h"

// GCC 12 sees possible null dereferences inside the inlined checks of QPointer, after the checks.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "cleanup/Format.h"
#include "design/AppModule.h"
#include "design/QtText.h"
#include "helperclient/HelperRegistration.h"
#include "models/FindingCategory.h"
#include "state/DefaultsStore.h"

#include <array>
#include <utility>

namespace kestrova::app {
namespace {

using design::AppModule;

// The modules and the categories they scan, in the order the tab lists them (login items before
// background items before tasks, unlike the categories' own order).
const std::array<std::pair<AppModule, std::vector<FindingCategory>>, 5>& tree() {
    // Built on the first call and kept for later ones. The array size has to match the rows: a
    // sixth row would not compile, while a missing one would leave a value-initialized pair that
    // scanningTree() turns into a section without switches.
    static const std::array<std::pair<AppModule, std::vector<FindingCategory>>, 5> rows{{
        {AppModule::cleanup,
         {FindingCategory::systemJunk, FindingCategory::mailAttachments, FindingCategory::trash,
          FindingCategory::aiClutter}},
        {AppModule::protection, {FindingCategory::malware}},
        {AppModule::performance,
         {FindingCategory::loginItem, FindingCategory::backgroundItem, FindingCategory::maintenanceTask}},
        {AppModule::applications, {FindingCategory::app, FindingCategory::leftover}},
        {AppModule::heapwise,
         {FindingCategory::largeOld, FindingCategory::duplicate, FindingCategory::download}},
    }};
    return rows;
}

} // namespace

void SettingsPresenter::setStore(AppStore* store) {
    if (store_ == store)
        return;
    if (store_) {
        disconnect(store_, nullptr, this, nullptr);
        // The defaults store is a sender of its own, so it needs a separate disconnect; otherwise
        // changes in a replaced store would still reach the views through this object.
        disconnect(store_->defaultsStore(), nullptr, this, nullptr);
    }
    store_ = store;
    if (store_) {
        for (auto signal : {&AppStore::helperStatusChanged, &AppStore::definitionsStatusChanged,
                            &AppStore::definitionsChanged})
            connect(store_, signal, this, &SettingsPresenter::stateChanged);
        for (auto signal : {&DefaultsStore::menuEnabledChanged, &DefaultsStore::cleanupPolicyTrashChanged,
                            &DefaultsStore::unsavedChanged})
            connect(store_->defaultsStore(), signal, this, &SettingsPresenter::defaultsChanged);
    }
    // Sent for a null store too, as the properties then fall back to their defaults.
    emit storeChanged();
    emit defaultsChanged();
    emit stateChanged();
}

bool SettingsPresenter::menuEnabled() const {
    return store_ ? store_->defaultsStore()->menuEnabled() : true;
}

void SettingsPresenter::setMenuEnabled(bool on) {
    if (store_)
        store_->defaultsStore()->setMenuEnabled(on);
}

bool SettingsPresenter::trashFirst() const {
    return store_ ? store_->defaultsStore()->cleanupPolicyTrash() : true;
}

void SettingsPresenter::setTrashFirst(bool on) {
    if (store_)
        store_->defaultsStore()->setCleanupPolicyTrash(on);
}

QString SettingsPresenter::unsavedNotice() const {
    if (!store_)
        return {};
    const auto* defaults = store_->defaultsStore();
    return unsavedNotice(defaults->unsaved(), defaults->waitsForRoom(), defaults->problem());
}

QString SettingsPresenter::unsavedNotice(bool unsaved, bool forRoom, const QString& problem) {
    if (!unsaved)
        return {};
    // Lack of room wins over the problem text, which is then not shown.
    if (forRoom)
        return heldForRoomText;
    // heldText ends in a space to join the problem on; trimming drops it when the problem is
    // empty.
    return (QString(heldText) + problem).trimmed();
}

namespace {

// Enabled, yet its socket is closed: nothing answers until it is started.
bool notStarted(HelperClient::Status status, bool listening) {
    return status == HelperClient::Status::enabled && !listening;
}

} // namespace

QString SettingsPresenter::helperText(HelperClient::Status status, bool listening, bool built) {
    // Has to come before the switch, which sees only the status and would answer "Enabled" for a
    // closed socket.
    if (notStarted(status, listening))
        return "Enabled, not running";
    switch (status) {
    case HelperClient::Status::notRegistered:
        return "Installed, not enabled";
    case HelperClient::Status::requiresApproval:
        return "Turned off: its unit is masked";
    case HelperClient::Status::enabled:
        return "Enabled";
    case HelperClient::Status::notFound:
        return built ? "Not installed" : "Missing from this build";
    case HelperClient::Status::unavailable:
        return "Unavailable";
    }
    // Reached only by a value outside the enumerators, since every case above returns.
    return "Unavailable";
}

QString SettingsPresenter::helperButton(HelperClient::Status status, bool listening) {
    if (notStarted(status, listening))
        return "Start";
    switch (status) {
    case HelperClient::Status::requiresApproval:
        return "Unmask and Enable";
    case HelperClient::Status::enabled:
        return "Remove";
    case HelperClient::Status::notRegistered:
        return "Enable";
    default:
        return "Install";
    }
}

QString SettingsPresenter::helperHint(HelperClient::Status status, bool listening) {
    const QString command = helperCommand(status, listening);
    return command.isEmpty() ? QString() : "Or run as root: " + command;
}

// Three states yield a command: enabled with a closed socket, not registered, and masked. The
// rest, such as a running helper or one that is not found, return an empty string, which also
// empties helperHint().
QString SettingsPresenter::helperCommand(HelperClient::Status status, bool listening) {
    if (notStarted(status, listening))
        return qt::text(HelperRegistration::startCommand());
    // With the helper's files in place, one command is all that is missing.
    if (status == HelperClient::Status::notRegistered)
        return qt::text(HelperRegistration::enableCommand());
    if (status == HelperClient::Status::requiresApproval)
        return qt::text(HelperRegistration::unmaskAndEnableCommand());
    return {};
}

QString SettingsPresenter::definitionsText(const std::optional<DefinitionsService::Status>& status,
                                           Date now) {
    if (!status)
        return QString::fromUtf8("\u2014");
    std::string when = status->updatedAt ? Format::relative(*status->updatedAt, now) : "never downloaded";
    // A count of 1200 without an update time reads "1200 signatures · never downloaded".
    return QString::number(status->count) + QString::fromUtf8(" signatures \u00b7 ") + qt::text(when);
}

QString SettingsPresenter::helperText() const {
    // The null test comes first so that helperListening() is not called without a store;
    // unavailable with listening true then gives "Unavailable", and the getters below give
    // "Install" and no command.
    return helperText(store_ ? store_->helperStatus() : HelperClient::Status::unavailable,
                      !store_ || store_->helperListening());
}

QString SettingsPresenter::helperButton() const {
    return helperButton(store_ ? store_->helperStatus() : HelperClient::Status::unavailable,
                        !store_ || store_->helperListening());
}

QString SettingsPresenter::helperHint() const {
    return helperHint(store_ ? store_->helperStatus() : HelperClient::Status::unavailable,
                      !store_ || store_->helperListening());
}

QString SettingsPresenter::helperCommand() const {
    return helperCommand(store_ ? store_->helperStatus() : HelperClient::Status::unavailable,
                         !store_ || store_->helperListening());
}

// The age is worked out against the clock at each read, and a binding reads again on stateChanged,
// so the text does not advance by itself between signals.
QString SettingsPresenter::definitionsText() const {
    return definitionsText(store_ ? store_->definitionsStatus() : std::nullopt,
                           std::chrono::system_clock::now());
}

QVariantList SettingsPresenter::scanningTree() {
    QVariantList sections;
    for (const auto& [module, categories] : tree()) {
        QVariantList switches;
        for (auto category : categories)
            switches.append(
                QVariantMap{{"key", qt::text(rawValue(category))}, {"title", qt::text(title(category))}});
        sections.append(
            QVariantMap{{"title", qt::text(design::AppModules::title(module))}, {"categories", switches}});
    }
    return sections;
}

void SettingsPresenter::helperAction() {
    if (!store_)
        return;
    // Reads the status afresh at the click and mirrors helperButton(): only enabled with an open
    // socket removes the helper, all other combinations install. A change to one has to be made in
    // both.
    switch (store_->helperStatus()) {
    case HelperClient::Status::enabled:
        // Enabling again opens the socket of a helper that isn't running.
        if (store_->helperListening())
            store_->uninstallHelper();
        else
            store_->installHelper();
        return;
    default:
        store_->installHelper();
        return;
    }
}

bool SettingsPresenter::isScanned(const QString& category) const {
    // The store keeps the excluded categories, so a name it does not list counts as scanned, as
    // does everything while there is no store.
    return !store_ || !store_->excludedCategoryNames().contains(category);
}

void SettingsPresenter::setScanned(const QString& category, bool on) {
    if (store_)
        store_->setExcluded(category, !on);
}

} // namespace kestrova::app
