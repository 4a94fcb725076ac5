// A file or folder outside a bundle that belongs to an application; flagged as a leftover once
// the application is gone. At most one row per application and path.
#pragma once

#include "database/Record.h"
#include "database/EnumText.h"

#include <cstdint>
#include <string>

namespace kestrova {

// A plain value record tied to its application by bundle id rather than by a pointer, together
// with the mapping that stores it. The columns pair each database name with a member, and the text
// table below gives the stored spelling of each kind.
struct AppResource {
    enum class Kind {
        binary,
        preferences,
        support,
        cache,
        log,
        container,
        loginItem,
        savedState,
        webkit,
        crashReport,
        other,
    };

    std::string id;
    std::string appBundleId;
    std::string path;
    // Value-initialized, so a default-constructed record reads as binary, the first enumerator,
    // not as other.
    Kind kind{};
    int64_t bytes = 0;
    bool isLeftover = false;
    std::string seenAt;
    std::string createdAt;

    AppResource() = default;
    AppResource(std::string appBundleId, std::string path, Kind kind, int64_t bytes, bool isLeftover,
                std::string seenAt);

    // Compares the id and both times as well, so two records built separately from the same
    // arguments differ.
    bool operator==(const AppResource&) const = default;

    static constexpr std::string_view databaseTableName = "app_resource";
    static constexpr auto columns() {
        return std::tuple{column("id", &AppResource::id),         column("app_bundle_id", &AppResource::appBundleId),
                          column("path", &AppResource::path),     column("kind", &AppResource::kind),
                          column("bytes", &AppResource::bytes),   column("is_leftover", &AppResource::isLeftover),
                          column("seen_at", &AppResource::seenAt), column("created_at", &AppResource::createdAt)};
    }
};

template <> struct EnumTexts<AppResource::Kind> {
    // The texts stand in the order of the enumerators: loginItem and "login_item" are both at
    // index 6. A new kind needs its text at the same position and a larger array size.
    static constexpr std::array<std::string_view, 11> texts{
        "binary",     "preferences", "support", "cache",        "log",  "container",
        "login_item", "saved_state", "webkit",  "crash_report", "other"};
};

} // namespace kestrova
