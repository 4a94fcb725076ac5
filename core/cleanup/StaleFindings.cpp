#include "cleanup/StaleFindings.h"

#include "cleanup/GroupTotals.h"
#include "database/AppDatabase.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>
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

} // namespace

int64_t drop(AppDatabase& db, const std::string& sessionId) {
    auto rows = db.read([&](Connection& connection) {
        std::vector<std::pair<std::string, std::string>> found;
        auto statement = connection.prepare("SELECT id, path FROM finding WHERE session_id = ?");
        statement->bind(1, sessionId);
        while (statement->executeStep())
            found.emplace_back(statement->getColumn(0).getString(), statement->getColumn(1).getString());
        return found;
    });
    std::vector<std::string> gone;
    for (const auto& [id, path] : rows)
        if (path.starts_with('/') && isGone(path))
            gone.push_back(id);
    if (gone.empty())
        return 0;
    db.writeEvenIfCancelled([&](Connection& connection) {
        for (const auto& id : gone)
            connection.execute("DELETE FROM finding WHERE id = ?", id);
        GroupTotals::recomputeSession(connection, sessionId);
    });
    return static_cast<int64_t>(gone.size());
}

} // namespace kestrova::StaleFindings
