#include "cleanup/StaleFindings.h"

#include "removal/GroupTotals.h"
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
    if (lstat(path.c_str(), &st) == 0)
        return false;
    return errno == ENOENT || errno == ENOTDIR;
}

struct Listed {
    std::string id, path, metadata;
};

// A finding measured again: its new size, and its metadata with the new count of files.
struct Remeasured {
    std::string id;
    int64_t bytes;
    std::string metadata;
};

std::string withItems(const std::string& metadata, int64_t items) {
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
        std::vector<Listed> found;
        auto statement =
            connection.prepare("SELECT id, path, COALESCE(metadata, '') FROM finding WHERE session_id = ?");
        statement->bind(1, sessionId);
        while (statement->executeStep())
            found.push_back({statement->getColumn(0).getString(), statement->getColumn(1).getString(),
                             statement->getColumn(2).getString()});
        return found;
    });
    std::vector<std::string> gone;
    std::vector<Remeasured> measured;
    for (const auto& row : rows) {
        if (!row.path.starts_with('/'))
            continue;
        if (isGone(row.path)) {
            gone.push_back(row.id);
        } else if (emptied.contains(row.path)) {
            std::optional<DirectorySize> size;
            try {
                size = DirectoryWalker::size(row.path);
            } catch (const std::exception&) {
            }
            if (!size || size->holdsNoFiles())
                gone.push_back(row.id);
            else
                measured.push_back({row.id, size->bytes, withItems(row.metadata, size->items)});
        }
    }
    if (gone.empty() && measured.empty())
        return 0;
    db.writeEvenIfCancelled([&](Connection& connection) {
        for (const auto& id : gone)
            connection.execute("DELETE FROM finding WHERE id = ?", id);
        for (const auto& finding : measured)
            connection.execute("UPDATE finding SET bytes = ?, metadata = ? WHERE id = ?", finding.bytes,
                               finding.metadata, finding.id);
        GroupTotals::recomputeSession(connection, sessionId);
    });
    return static_cast<int64_t>(gone.size() + measured.size());
}

} // namespace kestrova::StaleFindings
