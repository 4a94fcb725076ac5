/*
 * Compares a session's stored findings with the disk and writes back only the differences. Rows
 * are first sorted into those to delete and those with a new size, then both lists are applied in
 * one transaction, with the group totals recomputed last so they see the final rows. A session
 * with nothing to change opens no write.
 */
#include "cleanup/StaleFindings.h"

#include "removal/GroupTotals.h"
#include "removal/Remeasured.h"
#include "models/Finding.h"
#include "database/AppDatabase.h"
#include "files/DirectoryWalker.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace kestrova::StaleFindings {
namespace {

// Only an item known to be missing counts as gone; a path that cannot be read for another reason
// (no rights, an unmounted volume's error) keeps its finding.
bool isGone(const std::string& path) {
    struct stat st {};
    // lstat looks at a link itself, so a symbolic link whose target is missing still counts as
    // present.
    if (lstat(path.c_str(), &st) == 0)
        return false;
    return errno == ENOENT || errno == ENOTDIR;
}

std::string withItems(const std::string& metadata, int64_t items) {
    // Empty text is read as an empty object and comes back as {}, while text that is no JSON
    // object is returned untouched.
    auto object = nlohmann::json::parse(metadata.empty() ? "{}" : metadata, nullptr, false);
    if (!object.is_object())
        return metadata;
    if (object.contains("items"))
        object["items"] = items;
    return object.dump();
}

} // namespace

int64_t drop(AppDatabase& db, const std::string& sessionId, const std::set<std::string>& emptied) {
    auto rows = db.read([&](Connection& connection) {
        return connection.fetchAll<Finding>("WHERE session_id = ?", sessionId);
    });
    std::vector<std::string> gone;
    std::vector<Remeasured> measured;
    for (const auto& row : rows) {
        if (!row.path.starts_with('/'))
            continue;
        // This test comes first, so an emptied path that has since vanished is dropped without
        // being measured.
        if (isGone(row.path)) {
            gone.push_back(row.id);
        } else if (emptied.contains(row.path)) {
            std::optional<DirectorySize> size;
            try {
                size = DirectoryWalker::size(row.path);
            } catch (const std::exception&) {
            }
            if (!size || size->holdsNoFiles()) {
                gone.push_back(row.id);
                // Moving on here keeps an empty optional from being dereferenced below.
                continue;
            }
            measured.push_back(Remeasured::of(row, size->bytes));
            measured.back().metadata = withItems(row.metadata, size->items);
        }
    }
    if (gone.empty() && measured.empty())
        return 0;
    db.writeEvenIfCancelled([&](Connection& connection) {
        for (const auto& id : gone)
            connection.execute("DELETE FROM finding WHERE id = ?", id);
        for (const auto& finding : measured)
            finding.store(connection);
        GroupTotals::recomputeSession(connection, sessionId);
    });
    return static_cast<int64_t>(gone.size() + measured.size());
}

} // namespace kestrova::StaleFindings
