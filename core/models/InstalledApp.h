// One application the inventory found, keyed by its desktop-file or Flatpak id.
#pragma once

#include "database/Record.h"
#include "database/EnumText.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova {

struct InstalledApp {
    // Who installed it and so how it goes: the Trash (direct, appimage), the package manager
    // (package, snap), Flatpak; system ones are never offered.
    enum class Store { direct, package, flatpak, snap, appimage, system };

    std::string bundleId;
    std::string name;
    std::string path;
    std::optional<std::string> version;
    // The two sizes have no absent state: a record whose sizes were not set reads 0, the same as a
    // measured 0, while an optional field can tell the two apart.
    int64_t bundleBytes = 0;
    int64_t resourcesBytes = 0;
    std::optional<std::string> lastOpenedAt;
    std::optional<std::string> vendor;
    std::optional<std::string> teamId;
    // Value-initialised to direct, the enumerator with value 0, so a default-constructed record
    // counts as direct until its store is set.
    Store store{};
    // Held apart from Store::system: the constructor takes both as separate arguments, and nothing
    // in this struct derives one from the other.
    bool isSystem = false;
    bool is32bit = false;
    bool isSuspicious = false;
    std::optional<std::string> pluginType;
    std::optional<std::string> glintFeedUrl;
    std::optional<std::string> updateJson;
    std::string seenAt;
    std::string createdAt;
    std::string updatedAt;

    InstalledApp() = default;
    // createdAt and updatedAt take the text of seenAt.
    InstalledApp(std::string bundleId, std::string name, std::string path, std::optional<std::string> version,
                 int64_t bundleBytes, int64_t resourcesBytes, std::optional<std::string> lastOpenedAt,
                 std::optional<std::string> vendor, std::optional<std::string> teamId, Store store,
                 bool isSystem, bool is32bit, bool isSuspicious, std::optional<std::string> pluginType,
                 std::optional<std::string> glintFeedUrl, std::optional<std::string> updateJson,
                 std::string seenAt);

    // The bundle id doubles as the record's id. The reference points into this object and must not
    // be used after it is gone.
    const std::string& id() const { return bundleId; }
    // Compares every member, the time stamps included: the same app seen twice with nothing
    // changed but seenAt gives two unequal records.
    bool operator==(const InstalledApp&) const = default;

    static constexpr std::string_view databaseTableName = "installed_app";
    // A new field takes part in this mapping only once it is added here. Column names are
    // independent of the members' spelling: is32bit is stored as is_32bit.
    static constexpr auto columns() {
        return std::tuple{column("bundle_id", &InstalledApp::bundleId),
                          column("name", &InstalledApp::name),
                          column("path", &InstalledApp::path),
                          column("version", &InstalledApp::version),
                          column("bundle_bytes", &InstalledApp::bundleBytes),
                          column("resources_bytes", &InstalledApp::resourcesBytes),
                          column("last_opened_at", &InstalledApp::lastOpenedAt),
                          column("vendor", &InstalledApp::vendor),
                          column("team_id", &InstalledApp::teamId),
                          column("store", &InstalledApp::store),
                          column("is_system", &InstalledApp::isSystem),
                          column("is_32bit", &InstalledApp::is32bit),
                          column("is_suspicious", &InstalledApp::isSuspicious),
                          column("plugin_type", &InstalledApp::pluginType),
                          column("glint_feed_url", &InstalledApp::glintFeedUrl),
                          column("update_json", &InstalledApp::updateJson),
                          column("seen_at", &InstalledApp::seenAt),
                          column("created_at", &InstalledApp::createdAt),
                          column("updated_at", &InstalledApp::updatedAt)};
    }
};

// Texts stand in the enumerator order of Store: snap has value 3 and takes the fourth text. An
// enumerator inserted in the middle needs its text at the same place, or later stores get the
// wrong one.
template <> struct EnumTexts<InstalledApp::Store> {
    static constexpr std::array<std::string_view, 6> texts{"direct", "package",  "flatpak",
                                                           "snap",   "appimage", "system"};
};

} // namespace kestrova
