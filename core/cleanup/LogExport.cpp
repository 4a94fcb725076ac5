/*
 * Renders a run and its log rows as plain text and stores that as a file. write() reads both from
 * the database, fills a temporary file in the target folder, renames it to a name that is free or
 * already the run's own, and only then records the path in the run's row. That recorded path is
 * how a later export of the same run recognises its earlier file and replaces it.
 */
#include "cleanup/LogExport.h"

#include "Error.h"
#include "database/AppDatabase.h"
#include "platform/SystemFolders.h"
#include "UniqueFd.h"
#include "cleanup/Format.h"
#include "startup/PerformanceScanner.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

// Pads with spaces, but also cuts: a text longer than the width loses its end, which keeps the
// columns aligned.
std::string column(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

// Refused for room (or the user's quota), the failure says so: room made later mends it.
[[noreturn]] void fail(int code) {
    if (code == ENOSPC || code == EDQUOT)
        throw AppDatabase::DiskFull(std::strerror(code));
    throw Error(std::strerror(code));
}

// Writes the text to a fresh temporary file in the folder; the caller renames it into place.
std::string writeTemporary(const std::filesystem::path& folder, const std::string& text) {
    // Created in the target folder itself so that the later rename stays on one file system.
    // mkstemp writes the name it chose back into the pattern, which is why the pattern is what
    // gets unlinked or returned.
    std::string pattern = (folder / ".run-log-XXXXXX").string();
    UniqueFd fd(mkstemp(pattern.data()));
    if (!fd)
        fail(errno);
    size_t written = 0;
    // One write may take only part of the text, so the loop goes on from where the last one ended.
    while (written < text.size()) {
        ssize_t count = ::write(fd.get(), text.data() + written, text.size() - written);
        if (count < 0) {
            // Saved first, since unlink may overwrite errno.
            int code = errno;
            unlink(pattern.c_str());
            fail(code);
        }
        written += static_cast<size_t>(count);
    }
    // mkstemp creates the file readable by its owner alone; this lets others read the log too.
    fchmod(fd.get(), 0644);
    return pattern;
}

} // namespace

std::filesystem::path LogExport::folder() {
    return SystemFolders::logs();
}

std::string LogExport::baseName(const CleanupRun& run) {
    std::string stamp = run.startedAt;
    // The colons of the time stamp become dashes in the file name.
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return stamp + "-" + std::string(rawValue(run.action));
}

std::string LogExport::text(const CleanupRun& run, std::span<const CleanupLog> rows) {
    std::string out = std::string(productName) + " " + std::string(rawValue(run.action)) + " " +
                      run.startedAt + " \u2192 " + run.finishedAt.value_or("") + "\n";
    out += "status " + std::string(rawValue(run.status)) + " \u00b7 removed " +
           std::to_string(run.itemsRemoved) + " \u00b7 skipped " + std::to_string(run.itemsSkipped) +
           " \u00b7 failed " + std::to_string(run.itemsFailed) + " \u00b7 freed " +
           Format::bytes(run.bytesFreed) + "\n\n";
    for (const auto& row : rows) {
        out += row.ok ? "ok  " : "FAIL";
        out += ' ';
        out += column(row.action, 8);
        out += ' ';
        out += column(Format::bytes(row.bytes), 10);
        out += ' ';
        out += PerformanceScanner::shownPath(row.path);
        if (row.error)
            out += "  (" + *row.error + ")";
        out += '\n';
    }
    return out;
}

std::filesystem::path LogExport::write(AppDatabase& db, const std::string& runId,
                                       const std::filesystem::path& target) {
    std::optional<CleanupRun> run;
    std::vector<CleanupLog> rows;
    db.read([&](Connection& connection) {
        run = connection.fetchOne<CleanupRun>(runId);
        rows = connection.fetchAll<CleanupLog>("WHERE run_id = ? ORDER BY at ASC", runId);
    });
    // Checked before anything touches the disk, so an unknown run leaves neither folder nor file
    // behind.
    if (!run)
        throw SQLite::Exception("run " + runId + " not found", SQLITE_ERROR);

    std::error_code error;
    std::filesystem::create_directories(target, error);
    if (error)
        fail(error.value());

    std::string content = text(*run, rows);
    std::string base = baseName(*run);
    std::string temporary = writeTemporary(target, content);
    std::filesystem::path written;
    // Tries base.log, then base-2.log, base-3.log and so on. Only a name already taken leads to
    // another try; any other error, or the 10,000th attempt, removes the temporary file and fails.
    for (int attempt = 1;; ++attempt) {
        auto candidate =
            target / (attempt == 1 ? base + ".log" : base + "-" + std::to_string(attempt) + ".log");
        // The run's own earlier file is replaced whole; any other file of that name is kept.
        bool own = run->logPath && *run->logPath == candidate.string();
        // RENAME_NOREPLACE makes the test for a free name and the rename one step, so a file
        // appearing in between is not overwritten.
        int result =
            own ? rename(temporary.c_str(), candidate.c_str())
                : renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE);
        if (result == 0) {
            written = candidate;
            break;
        }
        int code = errno;
        if (code != EEXIST || attempt >= 10000) {
            unlink(temporary.c_str());
            fail(code);
        }
    }

    // A file its run does not name would be taken for another run's at the next try, which would
    // then write a second one beside it.
    try {
        db.write({}, [&](Connection& connection) {
            connection.execute("UPDATE cleanup_run SET log_path = ? WHERE id = ?", written.string(), runId);
        });
    } catch (...) {
        // A replaced file is still the one the run's row names, so it stays; only a file under a
        // newly taken name is removed.
        if (!(run->logPath && *run->logPath == written.string()))
            unlink(written.c_str());
        throw;
    }
    return written;
}

} // namespace kestrova
