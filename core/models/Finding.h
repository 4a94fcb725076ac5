// One thing a scan found: what was measured of it at scan time, whether it is ticked for removal
// and why, and a JSON object of facts its scanner keeps.
#pragma once

#include "database/Record.h"
#include "platform/Clock.h"
#include "platform/FileIdentity.h"
#include "models/FindingCategory.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova {

struct Finding {
    enum class SelectionReason { none, smart, manual };

    std::string id;
    std::string sessionId;
    std::optional<std::string> groupId;
    FindingCategory category{};
    std::string path;
    std::string displayName;
    std::optional<std::string> kind;
    int64_t bytes = 0;
    std::optional<int64_t> inode;
    std::optional<std::string> mtime;
    std::optional<std::string> lastAccessedAt;
    std::optional<std::string> createdAtFs;
    // The item's identity at full precision (createdAtFs keeps whole seconds only); absent in rows
    // stored before it was kept, which are then compared by createdAtFs.
    std::optional<int64_t> bornNs;
    std::optional<int64_t> changedNs;
    std::optional<int64_t> inodeGeneration;
    bool selected = false;
    SelectionReason selectionReason{};
    bool locked = false;
    bool keepSuggested = false;
    bool needsHelper = false;
    std::string metadata = "{}";
    std::string createdAt;

    Finding() = default;
    // A locked finding is never constructed selected; the reason is kept as given.
    Finding(std::string sessionId, std::optional<std::string> groupId, FindingCategory category,
            std::string path, std::string displayName, std::optional<std::string> kind, int64_t bytes,
            std::optional<int64_t> inode, std::optional<Date> mtime, std::optional<Date> lastAccessed,
            std::optional<Date> created, bool selected, SelectionReason reason, bool locked);

    // Keeps what the scan read of the item's identity; the constructor keeps the birth time alone.
    void recordIdentity(const FileIdentity& identity);
    FileIdentity identity() const { return {bornNs, changedNs, inodeGeneration}; }

    // The member `key` of the metadata object; nothing when the metadata is not a non-empty
    // object or has no such member. A JSON null member is present.
    std::optional<nlohmann::json> metaValue(std::string_view key) const;
    // "keep_folder" is boolean true or the number 1: removal empties the folder instead.
    bool keepsFolder() const;

    bool operator==(const Finding&) const = default;

    static constexpr std::string_view databaseTableName = "finding";
    static constexpr auto columns() {
        return std::tuple{column("id", &Finding::id),
                          column("session_id", &Finding::sessionId),
                          column("group_id", &Finding::groupId),
                          column("category", &Finding::category),
                          column("path", &Finding::path),
                          column("display_name", &Finding::displayName),
                          column("kind", &Finding::kind),
                          column("bytes", &Finding::bytes),
                          column("inode", &Finding::inode),
                          column("mtime", &Finding::mtime),
                          column("last_accessed_at", &Finding::lastAccessedAt),
                          column("created_at_fs", &Finding::createdAtFs),
                          column("selected", &Finding::selected),
                          column("selection_reason", &Finding::selectionReason),
                          column("locked", &Finding::locked),
                          column("keep_suggested", &Finding::keepSuggested),
                          column("needs_helper", &Finding::needsHelper),
                          column("metadata", &Finding::metadata),
                          column("created_at", &Finding::createdAt),
                          column("born_ns", &Finding::bornNs),
                          column("changed_ns", &Finding::changedNs),
                          column("inode_generation", &Finding::inodeGeneration)};
    }
};

template <> struct EnumTexts<Finding::SelectionReason> {
    static constexpr std::array<std::string_view, 3> texts{"none", "smart", "manual"};
};

} // namespace kestrova
