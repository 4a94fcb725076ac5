#include "state/MergedRunLog.h"

#include "cleanup/LogExport.h"
#include "database/AppDatabase.h"
#include "removal/RunJournal.h"
#include "state/RunMerge.h"

#include <algorithm>
#include <mutex>

namespace kestrova::app {

int64_t MergedRunLog::rowsWaiting(AppDatabase& db, const CleanupRun& run, const std::vector<std::string>& parts) {
    const auto folder = db.fileFolder();
    if (!folder)
        return 0;
    const auto journals = RunJournal::in(*folder);
    const bool waits = std::any_of(journals.begin(), journals.end(), [&](const std::filesystem::path& file) {
        return std::find(parts.begin(), parts.end(), RunJournal::runOf(file)) != parts.end();
    });
    if (!waits)
        return 0;
    try {
        // Rows stored under a part wait for nothing more: they are put under the run with the rest.
        const auto rows = db.read([&](Connection& connection) {
            int64_t count =
                connection.scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE run_id = ?", run.id)
                    .value_or(0);
            for (const auto& part : parts)
                if (part != run.id)
                    count +=
                        connection.scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE run_id = ?", part)
                            .value_or(0);
            return count;
        });
        return std::max<int64_t>(1, run.itemsRemoved + run.itemsFailed + run.itemsSkipped - rows);
    } catch (const std::exception&) {
        return 1;
    }
}

std::filesystem::path MergedRunLog::write(AppDatabase& db, const std::string& runId,
                                          const std::vector<std::string>& parts,
                                          const std::filesystem::path& folder) {
    // The end of a run, the later storage of its rows and a start's pass may reach the same run
    // at once: one at a time, so that each finds the file the one before wrote as the run's own
    // and replaces it, rather than writing a second beside it.
    static std::mutex writing;
    std::lock_guard lock(writing);
    if (!parts.empty())
        db.writeUsingReserve([&](Connection& connection) { moveRows(connection, runId, parts); });
    return LogExport::write(db, runId, folder);
}

void MergedRunLog::moveRows(Connection& connection, const std::string& runId,
                            const std::vector<std::string>& parts) {
    if (parts.empty())
        return;
    std::string sql = "UPDATE cleanup_log SET run_id = ? WHERE run_id IN (";
    for (std::size_t i = 0; i < parts.size(); ++i)
        sql += i ? ",?" : "?";
    sql += ")";
    auto statement = connection.prepare(sql);
    statement->bind(1, runId);
    for (std::size_t i = 0; i < parts.size(); ++i)
        statement->bind(static_cast<int>(i) + 2, parts[i]);
    while (statement->executeStep()) {
    }
}

std::vector<CleanupRun> MergedRunLog::waiting(AppDatabase& db) {
    // A written file's path is absolute; the parts' ids never hold a "/".
    return db.read([](Connection& connection) {
        return connection.fetchAll<CleanupRun>(
            "WHERE status IN ('done', 'partial', 'cancelled') AND log_path IS NOT NULL "
            "AND instr(log_path, '/') = 0 ORDER BY started_at");
    });
}

int64_t MergedRunLog::writeWaiting(AppDatabase& db, const std::filesystem::path& folder) {
    int64_t left = 0;
    for (const auto& run : waiting(db)) {
        const auto parts = partIds(run);
        if (rowsWaiting(db, run, parts) > 0) {
            ++left;
            continue;
        }
        try {
            write(db, run.id, parts, folder);
        } catch (const std::exception& error) {
            // Another kind of failure is tried again at the next start, not every few seconds.
            if (noRoom(error))
                ++left;
        }
    }
    return left;
}

bool MergedRunLog::noRoom(const std::exception& error) {
    return AppDatabase::isDiskFull(error, nullptr);
}

} // namespace kestrova::app
