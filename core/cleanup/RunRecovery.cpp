#include "cleanup/RunRecovery.h"

#include "cleanup/BatchPace.h"
#include "cleanup/CleanupService.h"
#include "Error.h"
#include "SafePath.h"
#include "UniqueFd.h"
#include "removal/GroupTotals.h"
#include "removal/Remeasured.h"
#include "removal/RemovalTarget.h"
#include "database/AppDatabase.h"
#include "files/DirectoryWalker.h"
#include "models/CleanupLog.h"
#include "models/Finding.h"
#include "platform/Clock.h"
#include "platform/CopyOnWrite.h"
#include "platform/FileInfo.h"
#include "platform/RunningApps.h"
#include "platform/SystemFolders.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "removal/RunJournal.h"
#include "removal/MustStay.h"
#include "files/IgnoreList.h"
#include "models/AppResource.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <functional>
#include <future>
#include <fcntl.h>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

// The counts a run's own log rows give, as the run would have stored them.
void recount(Connection& connection, CleanupRun& run) {
    run.itemsRemoved =
        connection.scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE run_id = ? AND ok = 1", run.id)
            .value_or(0);
    run.itemsSkipped =
        connection
            .scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE run_id = ? AND action = ?", run.id,
                             std::string(CleanupLog::skipped))
            .value_or(0);
    run.itemsFailed = connection
                          .scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE run_id = ? AND ok = 0 "
                                           "AND action <> ?",
                                           run.id, std::string(CleanupLog::skipped))
                          .value_or(0);
    run.bytesFreed =
        connection.scalar<int64_t>("SELECT COALESCE(SUM(bytes), 0) FROM cleanup_log WHERE run_id = ?", run.id)
            .value_or(0);
}

std::vector<std::string> categoryKeys(const CleanupRun& run) {
    std::vector<std::string> keys;
    auto parsed = nlohmann::json::parse(run.categories, nullptr, false);
    if (parsed.is_array())
        for (const auto& key : parsed)
            if (key.is_string())
                keys.push_back(key.get<std::string>());
    return keys;
}

// The private folders a removal made in `parent` (only ours: a folder of this user's, by that
// name) with the names they hold.
struct Staged {
    std::string folder;
    std::vector<std::string> names;
};

std::vector<Staged> stagedIn(int parentFd) {
    std::vector<Staged> found;
    for (const auto& name : DirectoryWalker::entryNames(parentFd)) {
        if (!name.starts_with(RemovalTarget::stagingPrefix))
            continue;
        struct stat st {};
        if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != SystemFolders::uid())
            continue;
        UniqueFd folder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder)
            found.push_back({name, DirectoryWalker::entryNames(folder.get())});
    }
    return found;
}

// Only an item known to be missing counts as gone: one that cannot be read for another reason
// (no rights, an unmounted volume) is not taken for removed.
bool isGone(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
        return false;
    return errno == ENOENT || errno == ENOTDIR;
}

// The mount points of this moment.
std::set<std::string> currentMounts() {
    auto points = Volumes::mountPoints();
    return {std::make_move_iterator(points.begin()), std::make_move_iterator(points.end())};
}

bool holds(const std::string& mountPoint, const std::string& path) {
    return mountPoint == "/" || path == mountPoint ||
           (path.starts_with(mountPoint) && path.size() > mountPoint.size() &&
            path[mountPoint.size()] == '/');
}

// Whether the file system `path` lay on when the run started (the deepest of `then` holding it) is
// mounted now.
bool stillMounted(const std::string& path, const std::vector<std::string>& then,
                  const std::set<std::string>& now) {
    const std::string* deepest = nullptr;
    for (const auto& point : then)
        if (holds(point, path) && (!deepest || point.size() > deepest->size()))
            deepest = &point;
    return !deepest || now.contains(*deepest);
}

// What was moved to the user's Trash since a run started, by the path it had: the home trash and
// the trash at the top of an item's own mount, each read once when first asked about.
class TrashIndex {
public:
    explicit TrashIndex(const std::string& startedAt) {
        // A Trash record holds local time to the second.
        if (auto date = Clock::date(startedAt)) {
            const std::time_t start = std::chrono::system_clock::to_time_t(*date) - 1;
            start_ = start;
            std::tm local{};
            localtime_r(&start, &local);
            char text[32];
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
            since_ = text;
        }
    }

    bool holds(const std::string& path) {
        if (read(Trash::homeTrashLocation()).contains(path))
            return true;
        const std::string top = Trash::mountTop(path);
        if (top.empty())
            return false;
        return read((top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(SystemFolders::uid()))
            .contains(path);
    }

    // Takes away the records a move cut short left without their entry (the record is written
    // first): those written since the run started that name one of `paths` or what lay below one.
    // The Trash would otherwise list as trashed an item that is where it was.
    int64_t clearOrphans(const std::vector<std::string>& paths) {
        std::set<std::string> trashes{Trash::homeTrashLocation()};
        for (const auto& path : paths) {
            const std::string top = Trash::mountTop(path);
            if (!top.empty())
                trashes.insert((top == "/" ? std::string() : top) + "/.Trash-" +
                               std::to_string(SystemFolders::uid()));
        }
        auto ofRun = [&](const std::string& original) {
            return std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
                return original == path || (original.starts_with(path) && original.size() > path.size() &&
                                            original[path.size()] == '/');
            });
        };
        int64_t cleared = 0;
        constexpr std::string_view suffix = ".trashinfo";
        for (const auto& trash : trashes) {
            const std::string info = trash + "/info";
            for (const auto& name : DirectoryWalker::entryNames(info).value_or(std::vector<std::string>{})) {
                if (!name.ends_with(suffix))
                    continue;
                const std::string entry = trash + "/files/" + name.substr(0, name.size() - suffix.size());
                struct stat st {};
                if (::lstat(entry.c_str(), &st) == 0 || errno != ENOENT)
                    continue;
                auto record = Trash::recordOf(entry);
                if (!record) {
                    // A kill between a record's making and its writing leaves it empty: it names
                    // nothing and only holds its name.
                    struct stat infoSt {};
                    const std::string file = info + "/" + name;
                    if (::lstat(file.c_str(), &infoSt) == 0 && S_ISREG(infoSt.st_mode) &&
                        infoSt.st_size == 0 && start_ && infoSt.st_mtime >= *start_ &&
                        ::unlink(file.c_str()) == 0)
                        ++cleared;
                    continue;
                }
                if (record && !since_.empty() && record->deletedAt >= since_ && ofRun(record->originalPath) &&
                    ::unlink((info + "/" + name).c_str()) == 0)
                    ++cleared;
            }
        }
        return cleared;
    }

private:
    const std::set<std::string>& read(const std::string& trash) {
        auto [entry, made] = trashes_.try_emplace(trash);
        if (!made)
            return entry->second;
        const std::string files = trash + "/files";
        for (const auto& name : DirectoryWalker::entryNames(files).value_or(std::vector<std::string>{}))
            if (auto record = Trash::recordOf(files + "/" + name); record && record->deletedAt >= since_)
                entry->second.insert(record->originalPath);
        return entry->second;
    }

    std::string since_;
    std::optional<std::time_t> start_;
    std::map<std::string, std::set<std::string>> trashes_;
};

// An item a row names: its finding, where it has one, and its path.
struct ItemKey {
    std::optional<std::string> findingId;
    std::string path;
    bool operator==(const ItemKey&) const = default;
    struct Hash {
        size_t operator()(const ItemKey& key) const {
            return std::hash<std::optional<std::string>>{}(key.findingId) * 31 +
                   std::hash<std::string>{}(key.path);
        }
    };
};

// What a line of a run's journal may say of that run: only what its items can bear out.
class JournalFits {
public:
    JournalFits(AppDatabase& db, const CleanupRun& run, const std::vector<Finding>& findings)
        : db_(db), uninstall_(run.action == CleanupRun::Action::uninstall),
          startedAt_(secondsOf(run.startedAt)) {
        for (const auto& finding : findings) {
            byId_.emplace(finding.id, &finding);
            paths_.insert(finding.path);
        }
    }

    // Why a row the database does not hold yet cannot be stored as the run's; nothing when it can.
    // A row made here from the journal's mark (`made`) has an id of its own.
    std::optional<std::string> unfit(const CleanupLog& row, bool made = false) const {
        if (row.bytes < 0)
            return "a negative size";
        const bool claimsSomething = row.ok || row.bytes > 0;
        const Finding* finding = nullptr;
        if (row.findingId) {
            auto found = byId_.find(*row.findingId);
            if (found == byId_.end())
                return "a finding that is not its run's";
            finding = found->second;
        } else if (!uninstall_ || claimsSomething) {
            return "no finding of its run";
        }
        const bool itemsOwnPath = finding && row.path == finding->path;
        if (!itemsOwnPath && !(uninstall_ && isAppFile(row.path)))
            return "a path that is not its item's";
        // An application's files were measured with it: no one of them frees more than it.
        if (finding && row.bytes > finding->bytes)
            return "more bytes than its item measured";
        if (row.ok && !isGone(row.path) &&
            !emptiedAround(row.path, std::max(startedAt_, secondsOf(row.at)), finding))
            return "an item still on disk recorded as removed";
        if (made)
            return std::nullopt;
        // Another run's row by that id: the line was not written by this run.
        const bool elsewhere = db_.read([&](Connection& connection) {
            return connection.scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE id = ?", row.id)
                       .value_or(0) > 0;
        });
        if (elsewhere)
            return "a row id another run uses";
        return std::nullopt;
    }

    // An application's file recorded gone: only an uninstall removes those, and only when gone.
    std::optional<std::string> unfitGonePath(const std::string& path) const {
        if (!uninstall_)
            return "an application's file in a run that removes none";
        if (!paths_.contains(path) && !isAppFile(path))
            return "a path that is not its run's";
        if (!isGone(path) && !emptiedAround(path, startedAt_, nullptr))
            return "an item still on disk recorded as removed";
        return std::nullopt;
    }

    // An application whose record goes: one the uninstall run took, no longer where it was.
    std::optional<std::string> unfitGoneApp(const std::string& bundleId) const {
        if (!uninstall_)
            return "an application in a run that removes none";
        auto path = db_.read([&](Connection& connection) {
            return connection.scalar<std::string>("SELECT path FROM installed_app WHERE bundle_id = ?",
                                                  bundleId);
        });
        if (!path)
            return std::nullopt;
        if (!paths_.contains(*path))
            return "an application that is not its run's";
        if (!isGone(*path))
            return "an application still on disk recorded as removed";
        return std::nullopt;
    }

    // The application's file an uninstall was about to move when it ended: one of its app's
    // recorded files, which the journal names by the app's finding. Nothing when it is not.
    std::optional<AppResource> takenFile(const std::string& findingId, const std::string& path) const {
        auto finding = byId_.find(findingId);
        if (!uninstall_ || finding == byId_.end() || finding->second->category != FindingCategory::app)
            return std::nullopt;
        auto rows = db_.read(
            [&](Connection& connection) { return connection.fetchAll<AppResource>("WHERE path = ?", path); });
        if (rows.empty())
            return std::nullopt;
        return rows.front();
    }

private:
    // Whether an item still on disk may be recorded as removed the way the run records a folder
    // it empties rather than takes (a kept folder, one holding what the ignore list keeps): it
    // is a folder, and whatever it holds now is kept by the ignore list or was made after
    // `since` (the application writing its cache again). A file, or a folder still holding what
    // was there then, was not removed.
    bool emptiedAround(const std::string& path, std::time_t since, const Finding* finding) const {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        auto names = DirectoryWalker::entryNames(path);
        if (!names)
            return false;
        const MustStay& stay = stayFor(finding);
        for (const auto& name : *names) {
            const std::string entry = path + "/" + name;
            if (stay.keeps(entry))
                continue;
            struct stat entrySt {};
            if (::lstat(entry.c_str(), &entrySt) != 0)
                continue;
            if (S_ISDIR(entrySt.st_mode) && stay.mayKeepBelow(entry))
                continue;
            if (entrySt.st_ctim.tv_sec > since)
                continue;
            return false;
        }
        return true;
    }

    // What the ignore list keeps for the run's kind of items, read once.
    const MustStay& stayFor(const Finding* finding) const {
        const std::string module(
            IgnoreList::module(uninstall_ || !finding ? FindingCategory::leftover : finding->category));
        auto found = stays_.find(module);
        if (found == stays_.end())
            found = stays_.emplace(module, MustStay(IgnoreList::load(db_, std::set{module}))).first;
        return found->second;
    }

    static std::time_t secondsOf(const std::string& text) {
        auto date = Clock::date(text);
        return date ? std::chrono::system_clock::to_time_t(*date) : 0;
    }

    bool isAppFile(const std::string& path) const {
        return db_.read([&](Connection& connection) {
            return connection.scalar<int64_t>("SELECT COUNT(*) FROM app_resource WHERE path = ?", path)
                       .value_or(0) > 0;
        });
    }

    AppDatabase& db_;
    bool uninstall_;
    std::time_t startedAt_;
    std::unordered_map<std::string, const Finding*> byId_;
    mutable std::map<std::string, MustStay> stays_;
    std::unordered_set<std::string> paths_;
};

JournalFits journalFits(AppDatabase& db, const CleanupRun& run, const std::vector<Finding>& findings) {
    return JournalFits(db, run, findings);
}

// What is left of an item now, measured as the scan measured it (a folder's own blocks with what it
// holds, as du counts them), so that what went is the scan's size less this; nothing when it cannot
// be measured.
std::optional<int64_t> sizeNow(const std::string& path) {
    try {
        return DirectoryWalker::size(path).bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The action of a row for what went of a finding, as the run itself records it: what the helper
// removes is deleted (a folder the scan keeps, emptied), the rest deleted or trashed by the policy.
const char* goneAction(const Finding& finding, bool deletes) {
    if (finding.needsHelper)
        return CleanupService::helperAction(finding);
    return deletes || finding.category == FindingCategory::trash ? CleanupLog::deleted : CleanupLog::trashed;
}

// An uninstall's rows keep their finding's category, as the uninstall writes them (its journal
// does not): what went of an application then counts as an application in the history, and what
// went of a leftover never does.
void keepCategories(const CleanupRun& run, const std::vector<Finding>& findings,
                    std::vector<CleanupLog>& logs) {
    if (run.action != CleanupRun::Action::uninstall)
        return;
    std::map<std::string, FindingCategory> categories;
    for (const auto& finding : findings)
        categories.emplace(finding.id, finding.category);
    for (auto& row : logs)
        if (!row.category && row.findingId)
            if (auto found = categories.find(*row.findingId); found != categories.end())
                row.category = std::string(rawValue(found->second));
}

} // namespace

bool RunRecovery::ownerGone(const std::optional<std::string>& owner) {
    if (!owner)
        return true;
    std::istringstream fields(*owner);
    RunningApps::Instance instance;
    if (!(fields >> instance.pid >> instance.startTime))
        return true;
    return instance.isTerminated();
}

int64_t RunRecovery::writeMissingLogs(AppDatabase& db, const std::filesystem::path& logFolder) {
    std::vector<std::string> ids;
    try {
        ids = db.read([](Connection& connection) {
            return connection.column<std::string>(
                "SELECT id FROM cleanup_run WHERE status = ? AND log_path IS NULL ORDER BY started_at",
                std::string(rawValue(CleanupRun::Status::interrupted)));
        });
    } catch (const std::exception&) {
    }
    int64_t written = 0;
    for (const auto& id : ids) {
        // The history counts the run without its file all the same; a full disk is no reason to
        // hold up the start.
        try {
            LogExport::write(db, id, logFolder);
            ++written;
        } catch (const std::exception&) {
        }
    }
    return written;
}

namespace {

// The time to open the window came while a run's rows were being stored: the rest waits.
struct Later {};

} // namespace

RunRecovery::Result RunRecovery::afterCrash(AppDatabase& db, const std::filesystem::path& logFolder,
                                            std::stop_token stop,
                                            std::optional<std::chrono::steady_clock::time_point> until,
                                            Keep keep) {
    auto pastUntil = [&] { return until && std::chrono::steady_clock::now() >= *until; };
    // The program is ending: what is not stored yet waits in the journals for the next start, as a
    // kill would leave it, rather than keep the end waiting for a full disk.
    auto ending = [&] { return stop.stop_requested(); };
    // A write of rows under a time to keep runs on a thread of its own: on a disk another program
    // keeps full one write waits some 10 seconds for room whatever its size, and past the time it
    // goes on alone (the next call waits for it first) while the rest waits for later.
    auto by = [&](auto work) {
        if (!until)
            return work();
        auto going = std::async(std::launch::async, std::move(work));
        if (!db.doneBy(going, *until))
            throw Later{};
        return going.get();
    };
    auto writeBy = [&](std::function<void(Connection&)> write) {
        by([&db, write = std::move(write)] { db.writeUsingReserve(write); });
    };
    // A commit of the disk waits as long as a write there does: under a time it goes as a write
    // does, and the run waits for later.
    auto commitBy = [&](const std::filesystem::path& folder) {
        return by([folder] { return CopyOnWrite::commit(folder); });
    };
    Result result;
    // A batch a run left going holds rows its journal names still. The program's end does not
    // wait for it: it is looked at every tenth of a second.
    for (;;) {
        const auto slice = until ? std::optional(std::min(*until, std::chrono::steady_clock::now() +
                                                                      std::chrono::milliseconds(100)))
                                 : std::nullopt;
        if (db.writesLeftDone(slice))
            break;
        if (ending() || pastUntil()) {
            result.unfinished = true;
            result.stopped = ending();
            return result;
        }
    }
    RunJournal::keepFolder(db);
    // The journals runs left: a run removes its own once every row of it is stored.
    std::map<std::string, std::filesystem::path> journals;
    if (auto folder = db.fileFolder())
        for (auto& file : RunJournal::in(*folder))
            journals.emplace(RunJournal::runOf(file), std::move(file));
    auto runs = db.read([](Connection& connection) {
        return connection.fetchAll<CleanupRun>("WHERE status = ?",
                                               std::string(rawValue(CleanupRun::Status::running)));
    });
    // A run of this process that has ended, its last rows refused by a full disk, whose row the
    // disk refused too: its journal says how it ended.
    auto endedHere = [&](const CleanupRun& run) {
        auto file = journals.find(run.id);
        if (!run.owner || !run.owner->starts_with(std::to_string(::getpid()) + " ") || file == journals.end())
            return false;
        const auto contents = RunJournal::read(file->second);
        return contents && contents->ended;
    };
    std::erase_if(runs, [&](const CleanupRun& run) { return !ownerGone(run.owner) && !endedHere(run); });
    // A run that ended (its disk full, say) with rows its database did not take.
    for (const auto& [id, file] : journals) {
        if (std::any_of(runs.begin(), runs.end(), [&](const CleanupRun& run) { return run.id == id; }))
            continue;
        auto stored = db.read([&](Connection& connection) { return connection.fetchOne<CleanupRun>(id); });
        if (stored && stored->status != CleanupRun::Status::running) {
            runs.push_back(std::move(*stored));
        } else if (!stored) {
            // Its run never got its row, so it removed nothing; unless it is being made right now.
            auto contents = RunJournal::read(file);
            if (!contents || ownerGone(contents->owner)) {
                RunJournal::discard(file);
            }
        }
    }
    std::optional<std::set<std::string>> mountedNow;
    // Runs tried again once the disk refused their rows: after the room their journal holds beyond
    // its lines is given back, and a commit of the disk (a run killed just now left room that may
    // come back only then, CopyOnWrite).
    std::set<std::string> committedFor;
    for (size_t at = 0; at < runs.size(); ++at) {
        // Each call sets right something: a first batch at least.
        if (((at > 0 || keep == Keep::time) && pastUntil()) || ending()) {
            result.unfinished = true;
            result.stopped = ending();
            break;
        }
        auto& run = runs[at];
        const CleanupRun asRead = run;
        // A start out of time leaves a run as it found it while nothing of it changed on disk in
        // this call (an item finished from its private folder has its row to store now); one
        // ending leaves it wherever it is, as a kill would. Reading the rows of a long run takes
        // seconds of the start's few: it is left too, a thousand items at a time.
        const int64_t finishedBefore = result.finished;
        auto mayLeave = [&] { return keep == Keep::time && result.finished == finishedBefore; };
        auto leaveIfLate = [&] {
            if (ending() || (mayLeave() && pastUntil()))
                throw Later{};
        };
        auto leaveIfLateEvery = [&, seen = size_t(0)]() mutable {
            if (++seen % 1024 == 0)
                leaveIfLate();
        };
        // One run that cannot be set right keeps its journal and does not stop the others.
        try {
            std::optional<RunJournal::Contents> journal;
            if (auto file = journals.find(run.id); file != journals.end())
                journal = RunJournal::read(file->second);
            // What the run's items lay on when it started: its row and its journal both say, and
            // either may have lost some (a journal cut or zeroed by a power cut keeps only its
            // first lines). A mount point missing from the list would take the items below it for
            // gone: both are taken.
            std::vector<std::string> mountsThen;
            if (run.mounts)
                mountsThen = RunJournal::mountsOf(*run.mounts);
            if (journal)
                for (const auto& point : journal->mounts)
                    if (std::find(mountsThen.begin(), mountsThen.end(), point) == mountsThen.end())
                        mountsThen.push_back(point);
            // The findings the run may have been working on: those of its session and categories that
            // it did not record as removed.
            std::vector<Finding> findings;
            if (run.action == CleanupRun::Action::clean || run.action == CleanupRun::Action::uninstall) {
                const auto keys = categoryKeys(run);
                findings = db.read([&](Connection& connection) {
                    std::vector<Finding> all;
                    for (const auto& key : keys) {
                        auto some = connection.fetchAll<Finding>("WHERE session_id = ? AND category = ?",
                                                                 run.sessionId, key);
                        all.insert(all.end(), some.begin(), some.end());
                    }
                    return all;
                });
            }
            leaveIfLate();
            // Findings of a scan held in memory, gone with the process: the journal described them
            // (those the process still holds are read above).
            if (journal) {
                std::set<std::string> read;
                for (const auto& finding : findings)
                    read.insert(finding.id);
                for (auto& described : journal->described)
                    if (read.insert(described.id).second) {
                        described.sessionId = run.sessionId;
                        findings.push_back(std::move(described));
                    }
            }
            // The items of the run's plan its journal names by their finding's row number (or, held
            // in memory, by their place in its own plan): those taken, and the rows of those that
            // went whole. A number no finding of the run has any more was stored with its row (the
            // finding went in the same write); an item whose row the run stored is not recorded
            // twice.
            std::unordered_set<std::string> madeRows;
            if (journal && (!journal->takenKeys.empty() || !journal->gone.empty())) {
                std::unordered_map<int64_t, const Finding*> byKey;
                std::unordered_map<std::string_view, const Finding*> byId;
                for (const auto& finding : findings)
                    byId.emplace(finding.id, &finding);
                for (const auto& [id, key] : RunJournal::findingKeys(db, run.sessionId))
                    if (auto found = byId.find(std::string_view(id)); found != byId.end())
                        byKey.emplace(key, found->second);
                for (const auto key : journal->takenKeys)
                    if (auto found = byKey.find(key); found != byKey.end())
                        journal->taken.insert(found->second->id);
                const auto storedFor = db.read([&](Connection& connection) {
                    auto ids = connection.column<std::string>(
                        "SELECT finding_id FROM cleanup_log WHERE run_id = ? AND finding_id IS NOT NULL",
                        run.id);
                    return std::set<std::string>(ids.begin(), ids.end());
                });
                const auto madeAt = run.finishedAt.value_or(Clock::now());
                for (const auto& gone : journal->gone) {
                    leaveIfLateEvery();
                    const Finding* found = nullptr;
                    if (gone.findingId) {
                        if (auto held = byId.find(std::string_view(*gone.findingId)); held != byId.end())
                            found = held->second;
                    } else if (auto planned = byKey.find(gone.key); planned != byKey.end()) {
                        found = planned->second;
                    }
                    if (!found || storedFor.contains(found->id))
                        continue;
                    const Finding& finding = *found;
                    CleanupLog row(run.id, finding.id, finding.path, gone.action,
                                   gone.bytes.value_or(finding.bytes), true, std::nullopt);
                    row.at = madeAt;
                    madeRows.insert(row.id);
                    journal->rows.push_back(std::move(row));
                }
            }
            leaveIfLate();
            std::map<std::string, std::vector<const Finding*>> byParent;
            for (const auto& finding : findings) {
                auto [parent, name] = SafePath::split(finding.path);
                if (!parent.empty())
                    byParent[parent].push_back(&finding);
            }
            // A run keeps its private folder in a folder until it leaves it: where every item of a
            // folder went, the folder may still hold it, empty.
            auto removedFrom = [&](const std::string& path) {
                if (auto parent = SafePath::split(path).parent; !parent.empty())
                    byParent[parent];
            };
            if (journal)
                for (const auto& row : journal->rows)
                    removedFrom(row.path);
            for (const auto& path : db.read([&](Connection& connection) {
                     return connection.column<std::string>(
                         "SELECT DISTINCT path FROM cleanup_log WHERE run_id = ? AND ok = 1", run.id);
                 }))
                removedFrom(path);
            std::vector<CleanupLog> logs;
            std::vector<std::string> removed;
            std::vector<Remeasured> remeasured;
            for (const auto& [parentPath, inParent] : byParent) {
                UniqueFd parent = SafePath::openDirectory(parentPath, SafePath::Links::rootPlacedFollowed);
                if (!parent)
                    continue;
                for (const auto& staged : stagedIn(parent.get())) {
                    UniqueFd folder(::openat(parent.get(), staged.folder.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    if (!folder)
                        continue;
                    for (const auto& name : staged.names) {
                        const std::string path = parentPath == "/" ? "/" + name : parentPath + "/" + name;
                        const Finding* finding = nullptr;
                        for (const auto* candidate : inParent)
                            if (candidate->path == path)
                                finding = candidate;
                        auto info = FileInfo::readAt(folder.get(), name.c_str());
                        // Only the entry the run had checked is finished: the one the finding names,
                        // with the inode it recorded. Anything else goes back where it came from.
                        bool checked = finding && info && finding->inode && *finding->inode == info->inode;
                        if (checked) {
                            try {
                                RemovalTarget::deleteAt(folder.get(), name, path, stop);
                                ++result.finished;
                                removed.push_back(finding->id);
                                logs.emplace_back(run.id, finding->id, path, CleanupLog::deleted,
                                                  finding->bytes, true, std::nullopt);
                                continue;
                            } catch (const RemovalTarget::Stopped&) {
                                // Not put back: the item was on its way out, and the next start
                                // finishes it and records it whole, as its run would have.
                                throw;
                            } catch (const Error&) {
                                // What could not go is put back, as a run would have.
                            }
                        }
                        if (::renameat2(folder.get(), name.c_str(), parent.get(), name.c_str(),
                                        RENAME_NOREPLACE) == 0)
                            ++result.putBack;
                    }
                    folder.reset();
                    ::unlinkat(parent.get(), staged.folder.c_str(), AT_REMOVEDIR);
                }
            }
            std::unordered_set<std::string> recorded(removed.begin(), removed.end());
            std::set<std::string> removedElsewhere;
            // The rows the run stored, by id; the items (finding and path) one of them says went,
            // and the paths they name; the bytes they freed together.
            std::unordered_map<std::string, CleanupLog> storedRows;
            std::unordered_set<ItemKey, ItemKey::Hash> removedItems;
            std::unordered_set<std::string> rowPaths;
            int64_t freed = 0;
            auto counted = [&](const CleanupLog& row) {
                if (row.ok)
                    removedItems.emplace(row.findingId, row.path);
                rowPaths.insert(row.path);
                if (__builtin_add_overflow(freed, row.bytes, &freed))
                    freed = std::numeric_limits<int64_t>::max();
            };
            for (const auto& log : logs)
                counted(log);
            db.read([&](Connection& connection) {
                for (auto& row : connection.fetchAll<CleanupLog>("WHERE run_id = ?", run.id)) {
                    counted(row);
                    if (row.findingId)
                        recorded.insert(*row.findingId);
                    storedRows.emplace(row.id, std::move(row));
                }
                // Another session's run may have taken the same item meanwhile and said so.
                if (!findings.empty())
                    for (auto& path : connection.column<std::string>(
                             "SELECT path FROM cleanup_log WHERE run_id <> ? AND ok = 1 AND at >= ?", run.id,
                             run.startedAt))
                        removedElsewhere.insert(std::move(path));
            });
            // What the run wrote in its journal and not in the database: its rows, as it made them.
            // The journal is input like any file: a line that does not fit the run it claims is left
            // out, with why, and the journal set aside for it.
            std::vector<std::string> leftOut;
            std::vector<std::string> gonePaths;
            std::vector<std::string> goneApps;
            // A run whose last write landed (it ended, and holds every row its journal names) was
            // killed before it removed its journal: what the journal says is stored already, the
            // files and applications it names as gone included.
            const bool allStored =
                journal && run.status != CleanupRun::Status::running && journal->unreadable.empty() &&
                std::all_of(journal->rows.begin(), journal->rows.end(),
                            [&](const CleanupLog& row) { return storedRows.contains(row.id); });
            const auto fits = journalFits(db, run, findings);
            if (journal) {
                for (const auto& line : journal->unreadable)
                    leftOut.push_back("a number that is not one: " + line);
                std::unordered_set<std::string> lineIds;
                for (auto& row : journal->rows) {
                    leaveIfLateEvery();
                    // Every line is checked, whatever its id: one the run stored says no more than
                    // its stored row, and an id comes once.
                    auto why = [&]() -> std::optional<std::string> {
                        if (!lineIds.insert(row.id).second)
                            return "a row id used twice";
                        // (A stored row may have lost its finding: one removed meanwhile is not named.)
                        if (auto stored = storedRows.find(row.id); stored != storedRows.end()) {
                            const auto& same = stored->second;
                            if ((same.findingId && same.findingId != row.findingId) ||
                                same.path != row.path || same.ok != row.ok)
                                return "a row id its run stored for another item";
                            return std::nullopt;
                        }
                        if (auto unfit = fits.unfit(row, madeRows.contains(row.id)))
                            return unfit;
                        if (row.ok && removedItems.contains(ItemKey{row.findingId, row.path}))
                            return "a second row of an item removed";
                        int64_t sum = 0;
                        if (__builtin_add_overflow(freed, row.bytes, &sum))
                            return "a size the run's total cannot hold";
                        return std::nullopt;
                    }();
                    if (why) {
                        leftOut.push_back(*why + ": " + row.id + " " + row.path);
                        continue;
                    }
                    if (row.findingId) {
                        recorded.insert(*row.findingId);
                        if (row.ok)
                            removed.push_back(*row.findingId);
                    }
                    if (!storedRows.contains(row.id)) {
                        row.runId = run.id;
                        counted(row);
                        logs.push_back(std::move(row));
                        ++result.journaled;
                    }
                }
            }
            if (journal && !allStored) {
                for (auto& path : journal->gonePaths) {
                    if (auto why = fits.unfitGonePath(path))
                        leftOut.push_back(*why + ": " + path);
                    else
                        gonePaths.push_back(std::move(path));
                }
                for (auto& bundleId : journal->goneApps) {
                    if (auto why = fits.unfitGoneApp(bundleId))
                        leftOut.push_back(*why + ": " + bundleId);
                    else
                        goneApps.push_back(std::move(bundleId));
                }
            }
            // What the run took and left no row for is checked on disk now. An item still there stays
            // listed, as a run leaves what it did not reach; a kept folder it was emptying is measured.
            // One that is gone counts as removed by it only where that can be shown.
            // An item another run's journal names (a run after this one, whose record waits too) is
            // that run's to record, unless this one took it as well.
            std::set<std::string> namedElsewhere;
            if (std::any_of(journals.begin(), journals.end(),
                            [&](const auto& other) { return other.first != run.id; })) {
                std::map<int64_t, std::string> idOf;
                for (const auto& [id, key] : RunJournal::findingKeys(db, run.sessionId))
                    idOf.emplace(key, id);
                for (const auto& [id, file] : journals)
                    if (id != run.id)
                        if (const auto other = RunJournal::read(file))
                            namedElsewhere.merge(other->named(idOf));
            }
            const bool deletes = run.policy == CleanupRun::Policy::delete_;
            TrashIndex trash(run.startedAt);
            for (const auto& finding : findings) {
                leaveIfLateEvery();
                if (!finding.selected || finding.locked || recorded.contains(finding.id) ||
                    !finding.path.starts_with('/'))
                    continue;
                const bool taken = journal && journal->taken.contains(finding.id);
                if (!taken && namedElsewhere.contains(finding.id))
                    continue;
                const bool deleted =
                    deletes || finding.category == FindingCategory::trash || finding.needsHelper;
                const char* action = goneAction(finding, deletes);
                if (!isGone(finding.path)) {
                    if (!taken)
                        continue;
                    // A folder deleted where it lies (one that could not be moved aside first, as a
                    // Trash entry from an overlay's lower layer) loses its entries one by one: it
                    // is measured again like a kept folder the run was emptying.
                    const bool keptFolder = finding.keepsFolder();
                    if (!keptFolder) {
                        struct stat st {};
                        if (::lstat(finding.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
                            (finding.inode && *finding.inode != static_cast<int64_t>(st.st_ino)))
                            continue;
                    }
                    auto left = DirectoryWalker::entryNames(finding.path);
                    if (!left)
                        continue;
                    const auto stays = sizeNow(finding.path);
                    if (!stays)
                        continue;
                    const int64_t went = std::max<int64_t>(0, finding.bytes - *stays);
                    if (keptFolder && left->empty()) {
                        removed.push_back(finding.id);
                        logs.emplace_back(run.id, finding.id, finding.path, action, went, true, std::nullopt);
                    } else if (went > 0) {
                        remeasured.push_back(Remeasured::of(finding, *stays));
                        logs.emplace_back(run.id, finding.id, finding.path, action, went, false,
                                          std::string(partlyEmptiedText));
                    } else {
                        continue;
                    }
                    ++result.partlyEmptied;
                    continue;
                }
                // The file system it lay on is not mounted now: whether it is gone is not known.
                if (!mountsThen.empty() && !mountedNow)
                    mountedNow = currentMounts();
                if (!mountsThen.empty() && !stillMounted(finding.path, mountsThen, *mountedNow))
                    continue;
                removed.push_back(finding.id);
                if (removedElsewhere.contains(finding.path))
                    continue;
                const bool shown = deleted ? taken : trash.holds(finding.path);
                if (shown) {
                    logs.emplace_back(run.id, finding.id, finding.path, action, finding.bytes, true,
                                      std::string(foundGoneText));
                    ++result.foundGone;
                } else {
                    logs.emplace_back(run.id, finding.id, finding.path, CleanupLog::skipped, 0, false,
                                      std::string(notFoundText));
                    ++result.notFound;
                }
            }
            // The application's files an uninstall was moving when it ended, with no row: what is
            // left of one is measured again and stays, offered as what is left of its app; one
            // gone counts as removed by the run where its Trash shows it.
            std::vector<std::string> appFiles;
            std::vector<std::pair<std::string, int64_t>> leftOfApps;
            for (const auto& [findingId, path] :
                 journal ? journal->takenFiles : std::vector<std::pair<std::string, std::string>>{}) {
                appFiles.push_back(path);
                if (rowPaths.contains(path) ||
                    std::find(gonePaths.begin(), gonePaths.end(), path) != gonePaths.end())
                    continue;
                const auto resource = fits.takenFile(findingId, path);
                if (!resource)
                    continue;
                if (!isGone(path)) {
                    int64_t stays = resource->bytes;
                    try {
                        stays = DirectoryWalker::size(path).bytes;
                    } catch (const std::exception&) {
                        continue;
                    }
                    leftOfApps.emplace_back(path, stays);
                    const int64_t went = std::max<int64_t>(0, resource->bytes - stays);
                    if (went > 0) {
                        logs.emplace_back(run.id, findingId, path, CleanupLog::trashed, went, false,
                                          std::string(partlyEmptiedText));
                        rowPaths.insert(path);
                        ++result.partlyEmptied;
                    }
                    continue;
                }
                if (!mountsThen.empty() && !mountedNow)
                    mountedNow = currentMounts();
                if (!mountsThen.empty() && !stillMounted(path, mountsThen, *mountedNow))
                    continue;
                gonePaths.push_back(path);
                rowPaths.insert(path);
                if (trash.holds(path)) {
                    logs.emplace_back(run.id, findingId, path, CleanupLog::trashed, resource->bytes, true,
                                      std::string(foundGoneText));
                    ++result.foundGone;
                } else {
                    logs.emplace_back(run.id, findingId, path, CleanupLog::skipped, 0, false,
                                      std::string(notFoundText));
                    ++result.notFound;
                }
            }
            if (!deletes) {
                std::vector<std::string> paths = appFiles;
                for (const auto& finding : findings)
                    if (finding.selected && !finding.locked && finding.path.starts_with('/'))
                        paths.push_back(finding.path);
                result.orphanRecords += trash.clearOrphans(paths);
            }
            // A Trash entry deleted for good keeps its record until the removal's last step: a kill
            // before that leaves a record of an entry that is gone.
            for (const auto& finding : findings)
                if (finding.category == FindingCategory::trash && finding.selected && !finding.locked &&
                    finding.path.starts_with('/') && isGone(finding.path))
                    Trash::forgetInfo(finding.path);
            leaveIfLate();
            keepCategories(run, findings, logs);
            // Rows of removals, like a run's: on a full disk the loan gives way for them. A batch
            // at a time, as the run stores them: the rows of a long run in one transaction would
            // outgrow the room the write-ahead log keeps, and be refused on a full disk however
            // often the program starts. What one batch stored the next start counts as stored.
            // A finding goes in the batch that stores its row, or in one after it: cut between two
            // batches, no finding is gone whose row was still to come, which nothing could name
            // again. Those whose row is stored already (or is another run's) go first.
            std::unordered_map<std::string_view, size_t> rowsUpTo;
            for (size_t i = 0; i < logs.size(); ++i)
                if (logs[i].findingId)
                    rowsUpTo[*logs[i].findingId] = i + 1;
            // Each removal with the rows it needs, found once: a run of 100,000 items sorted by
            // looking them up at every comparison took seconds of the start's few.
            std::vector<size_t> needs(removed.size());
            {
                std::vector<std::pair<size_t, std::string>> keyed;
                keyed.reserve(removed.size());
                for (auto& id : removed) {
                    const auto row = rowsUpTo.find(id);
                    keyed.emplace_back(row == rowsUpTo.end() ? size_t(0) : row->second, std::move(id));
                }
                std::stable_sort(keyed.begin(), keyed.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                for (size_t i = 0; i < keyed.size(); ++i) {
                    needs[i] = keyed[i].first;
                    removed[i] = std::move(keyed[i].second);
                }
            }
            size_t storedLogs = 0;
            size_t storedRemoved = 0;
            size_t batches = 0;
            // Each batch as large as the time left allows at the pace of those before it, so that
            // a store alongside on a disk another program keeps full ends about when it was to;
            // the last one goes with the run's row. The first is whole: there each write waits
            // seconds for the disk whatever its size, and smaller ones would only store less.
            BatchPace pace(CleanupService::batchRows, CleanupService::batchRows);
            const auto bound = until.value_or(BatchPace::noBound);
            auto rest = [&] { return std::max(logs.size() - storedLogs, removed.size() - storedRemoved); };
            while (rest() > CleanupService::batchRows || !pace.fitsBy(rest(), bound)) {
                if (((batches > 0 || mayLeave()) && pastUntil()) || ending())
                    throw Later{};
                size_t rows = pace.rowsBy(bound);
                if (rows == 0) {
                    if (batches > 0 || mayLeave())
                        throw Later{};
                    rows = CleanupService::batchRows;
                }
                const size_t logsTo = std::min(logs.size(), storedLogs + rows);
                size_t removedTo = storedRemoved;
                while (removedTo < removed.size() && removedTo - storedRemoved < rows &&
                       needs[removedTo] <= logsTo)
                    ++removedTo;
                const auto batchStart = std::chrono::steady_clock::now();
                writeBy(
                    [rows = std::vector<CleanupLog>(logs.begin() + static_cast<std::ptrdiff_t>(storedLogs),
                                                    logs.begin() + static_cast<std::ptrdiff_t>(logsTo)),
                     gone = std::vector<std::string>(
                         removed.begin() + static_cast<std::ptrdiff_t>(storedRemoved),
                         removed.begin() + static_cast<std::ptrdiff_t>(removedTo))](Connection& connection) {
                        CleanupLog::insertAll(rows, connection);
                        for (const auto& id : gone)
                            connection.execute("DELETE FROM finding WHERE id = ?", id);
                    });
                pace.took(std::max(logsTo - storedLogs, removedTo - storedRemoved),
                          std::chrono::steady_clock::now() - batchStart);
                storedLogs = logsTo;
                storedRemoved = removedTo;
                ++batches;
            }
            leaveIfLate();
            logs.erase(logs.begin(), logs.begin() + static_cast<std::ptrdiff_t>(storedLogs));
            removed.erase(removed.begin(), removed.begin() + static_cast<std::ptrdiff_t>(storedRemoved));
            const std::optional<CleanupRun::Status> ended =
                journal && journal->ended ? std::optional(*journal->ended) : std::nullopt;
            writeBy([logs = std::move(logs), removed = std::move(removed), remeasured = std::move(remeasured),
                     gonePaths = std::move(gonePaths), leftOfApps = std::move(leftOfApps),
                     goneApps = std::move(goneApps), run, ended](Connection& connection) mutable {
                CleanupLog::insertAll(logs, connection);
                for (const auto& id : removed)
                    connection.execute("DELETE FROM finding WHERE id = ?", id);
                for (const auto& finding : remeasured)
                    finding.store(connection);
                for (const auto& path : gonePaths)
                    connection.execute("DELETE FROM app_resource WHERE path = ?", path);
                for (const auto& [path, bytes] : leftOfApps)
                    connection.execute("UPDATE app_resource SET bytes = ? WHERE path = ?", bytes, path);
                // What stays of an application whose record goes is left over, as when the
                // inventory finds an application gone.
                for (const auto& bundleId : goneApps) {
                    connection.execute("UPDATE app_resource SET is_leftover = 1 WHERE app_bundle_id = ?",
                                       bundleId);
                    connection.execute("DELETE FROM installed_app WHERE bundle_id = ?", bundleId);
                }
                // The run stored its removals a batch at a time, without the totals of their groups.
                GroupTotals::recomputeSession(connection, run.sessionId);
                recount(connection, run);
                if (run.status == CleanupRun::Status::running)
                    run.status = ended ? *ended : CleanupRun::Status::interrupted;
                if (!run.finishedAt)
                    run.finishedAt = Clock::now();
                run.updatedAt = Clock::now();
                connection.update(run);
            });
            if (auto file = journals.find(run.id); file != journals.end()) {
                if (!leftOut.empty()) {
                    RunJournal::setAside(file->second, leftOut);
                    result.setAside.push_back(file->second.string() + RunJournal::setAsideSuffix);
                } else {
                    RunJournal::discard(file->second);
                }
            }
            result.interrupted.push_back(run.id);
        } catch (const Later&) {
            // What its batches stored is found stored when it is set right alongside.
            result.unfinished = true;
            result.stopped = ending();
            break;
        } catch (const RemovalTarget::Stopped&) {
            // The program is ending. Nothing of this run is written and the rest of its item stays
            // in the private folder: the state a kill here leaves, which the next start sets right
            // in full, finishing the item the user asked to remove and recording it once, whole.
            // Quitting is no reason to give back half of an item its run had taken.
            result.stopped = true;
            break;
        } catch (const std::exception& error) {
            // Setting a run right may be done again: what it stored is found stored.
            if (db.isDiskFull(error) && !committedFor.contains(run.id)) {
                // Not the journal of a run of this process still ending: its lines may still grow.
                if (auto file = journals.find(run.id); file != journals.end() && ownerGone(run.owner))
                    RunJournal::trim(file->second);
                const auto folder = db.fileFolder();
                bool committed = false;
                try {
                    committed = folder && commitBy(*folder);
                } catch (const Later&) {
                    // Its time ran out: the run is set right alongside, the commit done by then.
                    result.unfinished = true;
                    result.stopped = ending();
                    break;
                }
                if (committed) {
                    committedFor.insert(run.id);
                    run = asRead;
                    --at;
                    continue;
                }
            }
            // The start says it: on a full disk, with what the user can do about it.
            result.failures.push_back(db.isDiskFull(error) ? DiskReserve::fullText : error.what());
        }
    }
    // The runs cut short had lent the loan for their writes: the next run on a full disk
    // needs it as much as they did.
    if (!result.interrupted.empty())
        db.retakeReserve();
    // The program is ending: the files wait for the next start. Its time up, a write of rows may
    // still be going, which reading the runs would wait for: the files wait for the next call.
    if (!result.stopped && !result.unfinished)
        writeMissingLogs(db, logFolder);
    return result;
}

} // namespace kestrova
