#include "cleanup/CleanupService.h"

#include "Error.h"
#include "SafePath.h"
#include "cleanup/BatchPace.h"
#include "cleanup/Format.h"
#include "SystemdUnits.h"
#include "UniqueFd.h"
#include "database/AppDatabase.h"
#include "models/CleanupLog.h"
#include "files/DirectoryWalker.h"
#include "files/IgnoreList.h"
#include "files/SafetyRules.h"
#include "removal/FindingClaims.h"
#include "removal/GroupTotals.h"
#include "removal/Remeasured.h"
#include "removal/RemovalTarget.h"
#include "removal/RunJournal.h"
#include "helperclient/HelperAccess.h"
#include "helperclient/HelperClient.h"
#include "junk/CleanupScanner.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <cstring>
#include <sys/stat.h>
#include <set>

namespace kestrova {
namespace {

using Policy = CleanupRun::Policy;

std::vector<Finding> readSelected(AppDatabase& db, const std::string& sessionId,
                                  std::span<const FindingCategory> categories) {
    if (categories.empty())
        return {};
    std::string sql = codec::selectSql<Finding>() + " WHERE session_id = ? AND category IN (";
    for (size_t i = 0; i < categories.size(); ++i)
        sql += i ? ",?" : "?";
    sql += ") AND selected = 1 AND locked = 0 ORDER BY bytes DESC";
    return db.read([&](Connection& connection) {
        auto statement = connection.prepare(sql);
        int index = 1;
        sql::bind(*statement, index++, sessionId);
        for (auto category : categories)
            sql::bind(*statement, index++, rawValue(category));
        std::vector<Finding> findings;
        while (statement->executeStep())
            findings.push_back(Connection::decode<Finding>(*statement));
        return findings;
    });
}

// The findings a run takes as its journal names them: by their row number in the database, which
// holds them before the run touches anything. Findings of a scan held in memory have no lasting
// number: the journal describes them itself (RunJournal::begin).
RunJournal::Plan planOf(const std::map<std::string, int64_t, std::less<>>& keys, std::span<const Finding> findings) {
    RunJournal::Plan plan;
    for (const auto& finding : findings)
        if (auto key = keys.find(finding.id); key != keys.end())
            plan.emplace(finding.id, RunJournal::Planned{key->second, finding.bytes});
    return plan;
}

// Items a run cut short may have removed, whose record waits in its journal for the disk to take it
// (the start could not store it there): a run leaves them to that record rather than fail them as
// gone, and they stay listed until it is stored.
std::set<std::string> awaitingRecord(const AppDatabase& db, const std::map<std::string, int64_t, std::less<>>& keys) {
    std::set<std::string> named;
    const auto folder = db.fileFolder();
    const auto files = folder ? RunJournal::in(*folder) : std::vector<std::filesystem::path>{};
    if (files.empty())
        return named;
    std::map<int64_t, std::string> idOf;
    for (const auto& [id, key] : keys)
        idOf.emplace(key, id);
    for (const auto& file : files)
        if (const auto contents = RunJournal::read(file))
            named.merge(contents->named(idOf));
    return named;
}

// A startup item (an autostart entry or a unit) as the scan judged it.
bool isLaunchItem(const Finding& finding) {
    auto launchItem = finding.metaValue("launch_item");
    return launchItem && launchItem->is_boolean() && launchItem->get<bool>();
}

std::optional<double> secondsSince1970(const std::optional<std::string>& stamp) {
    auto date = Clock::date(stamp);
    if (!date)
        return std::nullopt;
    return std::chrono::duration<double>(date->time_since_epoch()).count();
}

void storeRemaining(Connection& connection, std::span<const Remeasured> remaining) {
    for (const auto& finding : remaining)
        finding.store(connection);
}

// A batch of a run's rows and the removed findings' deletion, with the run's counts so far.
void storeBatch(AppDatabase& db, const CleanupRun& run, std::span<const CleanupLog> logs,
                std::span<const std::string> removed) {
    db.writeUsingReserve([&](Connection& connection) {
        connection.update(run);
        CleanupLog::insertAll(logs, connection);
        for (const auto& id : removed)
            connection.execute("DELETE FROM finding WHERE id = ?", id);
    });
}

// Everything of one run not yet stored, written at its end in one transaction.
void storeRun(AppDatabase& db, const CleanupRun& run, std::span<const CleanupLog> logs,
              std::span<const std::string> removed, std::span<const Remeasured> remaining) {
    db.writeUsingReserve([&](Connection& connection) {
        connection.update(run);
        CleanupLog::insertAll(logs, connection);
        for (const auto& id : removed)
            connection.execute("DELETE FROM finding WHERE id = ?", id);
        storeRemaining(connection, remaining);
        GroupTotals::recomputeSession(connection, run.sessionId);
    });
}

// What went of an item the helper was sent and never answered for: the helper may have removed
// all of it, some or none before it stopped, so the item is looked at again.
struct WentUnanswered {
    bool whole = false;
    int64_t bytes = 0;
};

WentUnanswered wentUnanswered(const Finding& finding, bool keptFolder) {
    const RemovalTarget target(finding.path);
    // Gone, or another item under its name: the one sent is gone whole.
    if (target.check(RemovalTarget::Recorded::of(finding)) != RemovalTarget::State::present)
        return {true, finding.bytes};
    // What went is what du no longer finds, measured as the scan measured the item: a kept folder
    // emptied whole still holds its own blocks.
    const int64_t went = std::max<int64_t>(0, finding.bytes - target.sizeOr(finding.bytes));
    if (keptFolder && target.info() && target.info()->isDirectory()) {
        auto names = DirectoryWalker::entryNames(finding.path);
        if (names && names->empty())
            return {true, went};
    }
    return {false, went};
}

// When the one final transaction cannot land, what already happened on disk is still recorded:
// the run with its counts and status, its log rows and the removed findings' deletion, then the
// group totals; each on its own, so one refusal loses no more than itself.
void keepWhatHappened(AppDatabase& db, const CleanupRun& run, std::span<const CleanupLog> logs,
                      std::span<const std::string> removed, std::span<const Remeasured> remaining) {
    auto attempt = [&](const std::function<void(Connection&)>& step) {
        try {
            db.writeUsingReserve(step);
        } catch (const std::exception&) {
        }
    };
    attempt([&](Connection& connection) { connection.update(run); });
    attempt([&](Connection& connection) { CleanupLog::insertAll(logs, connection); });
    attempt([&](Connection& connection) {
        for (const auto& id : removed)
            connection.execute("DELETE FROM finding WHERE id = ?", id);
    });
    attempt([&](Connection& connection) { storeRemaining(connection, remaining); });
    attempt([&](Connection& connection) { GroupTotals::recomputeSession(connection, run.sessionId); });
}

} // namespace

CleanupService::CleanupService(std::shared_ptr<AppDatabase> db, std::shared_ptr<HelperClient> helper,
                               Trash trash, std::optional<PerformanceService::Environment> startupItems)
    : db_(std::move(db)), helper_(std::move(helper)), trash_(std::move(trash)),
      startupItems_(std::move(startupItems)) {}

CleanupRun CleanupService::clean(std::stop_token stop, const ScanSession& session,
                                 std::span<const FindingCategory> categories, Policy policy,
                                 const Progress& progress, const Progress& underWay) {
    auto selected = readSelected(*db_, session.id, categories);
    // The findings' row numbers: what the run's journal and those still waiting name them by. A
    // scan held in memory has none that last.
    const auto keys = selected.empty() || !db_->fileFolder() || db_->scansInMemory()
                          ? std::map<std::string, int64_t, std::less<>>{}
                          : RunJournal::findingKeys(*db_, session.id);
    if (const auto waiting = awaitingRecord(*db_, keys); !waiting.empty())
        std::erase_if(selected, [&](const Finding& finding) { return waiting.contains(finding.id); });
    ClaimGuard claim(FindingClaims::shared(), FindingClaims::shared().claim(selected));
    const auto& claimed = claim.findings();
    // Read with the findings: a run that cannot tell what the user keeps removes nothing.
    for (const auto& finding : claimed)
        mustStay(finding);

    std::vector<const Finding*> local;
    std::vector<const Finding*> batch;
    // The administrator's startup items lie below /etc, where the manifest removal never goes: the
    // startup-item service disables and removes each through the helper's launch-item call.
    for (const auto& finding : claimed)
        (finding.needsHelper && !isLaunchItem(finding) ? batch : local).push_back(&finding);
    std::optional<PerformanceService> startupItems;

    CleanupRun run(session.id, categories, CleanupRun::Action::clean, policy);
    // A run that cannot record itself removes nothing: what it did could not be told afterwards.
    RunJournal journal;
    try {
        // Findings held in memory go into the journal's plan in the order the run takes them: where
        // it holds only some, the run removes those and stops before the rest.
        std::vector<const Finding*> held;
        if (db_->scansInMemory()) {
            held = batch;
            held.insert(held.end(), local.begin(), local.end());
        }
        journal = RunJournal::begin(*db_, run, planOf(keys, claimed), held);
        db_->writeUsingReserve([&](Connection& connection) { connection.insert(run); });
    } catch (const AppDatabase::DiskFull&) {
        journal.remove();
        throw Error(diskFullText);
    } catch (...) {
        journal.remove();
        throw;
    }

    std::vector<CleanupLog> logs;
    std::vector<std::string> removed;
    // For each log row, how many findings were removed by then (a row follows its removal).
    std::vector<size_t> removedAt;
    // The findings that stay after part of their item went.
    std::vector<Remeasured> remaining;
    auto log = [&](const Finding& finding, const char* action, int64_t bytes, bool ok,
                   std::optional<std::string> error, bool viaHelper = false) {
        logs.emplace_back(run.id, finding.id, finding.path, action, bytes, ok, std::move(error));
        logs.back().viaHelper = viaHelper;
        removedAt.push_back(removed.size());
        journal.logged(logs.back());
    };
    auto report = [&](const std::string& path, int64_t done, int64_t total) {
        if (progress)
            progress(CleanProgressEvent{path, run.bytesFreed, done, total});
    };
    // What happened reaches the database as the run goes, a batch at a time, as the bulk writes
    // of the scans do: a run killed half-way keeps the record of what it removed (its row stays
    // "running" until the next start finds its process gone). A batch that cannot be written
    // stays for a later one, and for the final transaction, tried again a second later. A batch
    // holds at most `mostBatchRows` rows: the write-ahead log keeps room for a batch, and a batch
    // that grew with each refusal would outgrow it and be refused for good.
    // A batch the disk refuses waits in the journal like any other; only a journal that can take
    // no more (RunJournal decides where it goes) stops the run: nothing more is removed, and what
    // the database could not take waits in the journal for the next start.
    bool outOfRoom = false;
    // Items were left untouched for want of room. A refusal that comes after the last item (its
    // batch stored alongside) stops nothing: the final transaction stores those rows again.
    bool stopped = false;
    // What stopped it was the Trash, not the records: said as such.
    bool trashRefused = false;
    size_t storedLogs = 0;
    size_t storedRemoved = 0;
    bool refused = false;
    auto lastStored = std::chrono::steady_clock::now();
    // A disk the items lie on refused them a new name for want of room (RemovalTarget::Staging).
    bool metadataFull = false;
    // A batch is stored on a thread of its own while the removals go on: its rows cost a run of
    // many small items about as much as the removals themselves, and on a disk with no room left
    // (another program filling it) each page of them waits for the disk to find room, seconds a
    // batch. Telling whether there is room waits for the disk as well, so the removals never ask:
    // the journal holds every row until its batch lands. One batch at a time, in order.
    enum class Stored { yes, notNow };
    struct Storing {
        std::future<Stored> outcome;
        size_t logs = 0;
        size_t removed = 0;
        // Where the journal's lines ended when the batch was taken.
        int64_t journalMark = 0;
    } storing;
    // Whether the disk was far from full when last asked, and how long the last batch took to
    // store, both told by the storing thread.
    auto roomy = std::make_shared<std::atomic<bool>>(db_->roomToSpare());
    auto storeSeconds = std::make_shared<std::atomic<double>>(0.0);
    auto storeRows = std::make_shared<std::atomic<size_t>>(0);
    // The removals' pace, for how long the items not yet touched will take.
    const auto removalsStart = std::chrono::steady_clock::now();
    size_t itemsDone = 0;
    size_t itemsLeft = 0;
    auto secondsSince = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // On a nearly full disk that refuses the rows (another program filling it), a batch can take
    // many times as long as the removals it records, each page waiting for room: the run does not
    // wait for one at its end. No batch is started that would outlast the items left, and the
    // rows of the end are stored only where that takes no longer than the removals did; the rest
    // waits in the journal for the disk to have room. A disk that takes the batches, however
    // slowly, has the run's rows stored by its end.
    auto outlasts = [&](double seconds, double budget) { return refused && !*roomy && seconds > budget; };
    auto settle = [&](bool wait) {
        if (!storing.outcome.valid() ||
            (!wait && storing.outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready))
            return;
        switch (storing.outcome.get()) {
        case Stored::yes:
            storedLogs = storing.logs;
            storedRemoved = storing.removed;
            // The journal's lines up to the batch are in the database now: their room serves the
            // next batch's, and a disk that gives no room for more (small files on btrfs free none
            // for data) still takes the whole run.
            journal.stored(storing.journalMark);
            refused = false;
            break;
        case Stored::notNow:
            refused = true;
            break;
        }
    };
    auto storeSoFar = [&] {
        settle(false);
        const auto now = std::chrono::steady_clock::now();
        auto due = [&] {
            // Not counting the rows of a batch being stored.
            const size_t unstored = logs.size() - (storing.outcome.valid() ? storing.logs : storedLogs);
            // Where a disk's metadata is full, every write waits for it to find room, the
            // removals' as well as the batch's: a run that stored as often as elsewhere took three
            // times as long as the user's own removal. Fewer, larger batches write each page of the
            // database fewer times.
            const auto paced = std::chrono::duration<double>(metadataFull ? batchPace * *storeSeconds : 0.0);
            return !outOfRoom && unstored > 0 && now - lastStored >= paced &&
                   (now - lastStored >= batchInterval || (!refused && unstored >= batchRows));
        };
        if (!due())
            return;
        if (storing.outcome.valid()) {
            // Far from full, a run that outpaces the store waits for the batch before, so no more
            // than that batch and the one under way are left to the journal. Where the disk is
            // nearly full the rows wait in the journal instead, for as long as the batch takes.
            if (!*roomy)
                return;
            settle(true);
            if (!due())
                return;
        }
        if (itemsDone > 0 &&
            outlasts(*storeSeconds, secondsSince(removalsStart) / static_cast<double>(itemsDone) *
                                        static_cast<double>(itemsLeft)))
            return;
        lastStored = now;
        const size_t end = std::min(logs.size(), storedLogs + mostBatchRows);
        storing.logs = end;
        storing.removed = std::max(storedRemoved, removedAt[end - 1]);
        // The journal's lines reach past a batch cut short: none of them is let go for it.
        storing.journalMark = end == logs.size() ? journal.mark() : 0;
        // The database waits for a batch left going before it closes (AppDatabase::leaveGoing).
        auto store = [db = db_.get(), roomy, storeSeconds, storeRows, metadataFull, snapshot = run,
                      rows = std::vector<CleanupLog>(logs.begin() + static_cast<std::ptrdiff_t>(storedLogs),
                                                     logs.begin() + static_cast<std::ptrdiff_t>(end)),
                      gone = std::vector<std::string>(
                          removed.begin() + static_cast<std::ptrdiff_t>(storedRemoved),
                          removed.begin() + static_cast<std::ptrdiff_t>(storing.removed))] {
            // A log the disk has no room to copy into the database only grows with every batch: the
            // batches wait (the journal holds their rows) until the removals have freed that room.
            const auto start = std::chrono::steady_clock::now();
            struct Timed {
                std::atomic<double>& seconds;
                std::chrono::steady_clock::time_point start;
                ~Timed() {
                    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                }
            } timed{*storeSeconds, start};
            *storeRows = rows.size();
            // Reading a copy-on-write disk's room commits it first, and where its metadata is full
            // each commit stalls every write there, the removals' too: the batch is tried, and a
            // refusal is seen as any other.
            if (metadataFull) {
                *roomy = false;
            } else {
                *roomy = db->roomToSpare();
                if (!db->roomToCheckpoint())
                    return Stored::notNow;
            }
            try {
                storeBatch(*db, snapshot, rows, gone);
                return Stored::yes;
            } catch (const std::exception&) {
                return Stored::notNow;
            }
        };
        storing.outcome = std::async(std::launch::async, std::move(store));
    };
    // Room in the journal for the items about to be touched, and their lines in it; a journal that
    // could not take them, or lost a line before, stops the run before them.
    auto roomFor = [&](std::span<const Finding* const> findings) {
        size_t unplanned = 0;
        size_t pathBytes = 0;
        for (const auto* finding : findings)
            if (!journal.planned(finding->id)) {
                ++unplanned;
                pathBytes += finding->path.size();
            }
        if (!outOfRoom && !journal.makeRoom(unplanned, pathBytes))
            outOfRoom = true;
        if (!outOfRoom && !journal.taking(findings))
            outOfRoom = true;
        return !outOfRoom;
    };

    // A stop that came before the run started leaves everything alone, the helper's part included:
    // once the batch is sent, root removes it whatever happens here.
    bool cancelled = stop.stop_requested();
    if (!cancelled && helper_ && !batch.empty())
        roomFor(batch);
    // The helper is told only what stays below its items: an item a rule names since the scan is
    // kept here, whole, before anything is sent.
    if (!cancelled && !outOfRoom && helper_)
        std::erase_if(batch, [&](const Finding* finding) {
            if (!mustStay(*finding).keeps(finding->path))
                return false;
            ++run.itemsSkipped;
            log(*finding, CleanupLog::skipped, 0, false, MustStay::keptNote(1, finding->path));
            return true;
        });
    if (cancelled || outOfRoom || batch.empty()) {
        // Nothing for the helper.
        stopped = outOfRoom && !cancelled && !batch.empty();
    } else if (!helper_) {
        for (const auto* finding : batch) {
            ++run.itemsSkipped;
            log(*finding, CleanupLog::skipped, 0, false, CleanupLog::needsHelperReason);
        }
    } else {
        std::vector<ManifestEntry> manifest;
        for (const auto* finding : batch)
            manifest.push_back(ManifestEntry{finding->path, finding->inode, finding->bytes,
                                             secondsSince1970(finding->mtime), finding->keepsFolder(),
                                             mustStay(*finding).pathsBelow(finding->path)});
        std::vector<RemoveResult> results;
        bool answered = true;
        // Root's part may take minutes (a large cache): meanwhile the run's view says what it is.
        if (progress) {
            CleanProgressEvent working{batch.front()->path, run.bytesFreed, 0,
                                       static_cast<int64_t>(claimed.size())};
            working.helper =
                batch.size() == 1 && std::string_view(helperAction(*batch.front())) == CleanupLog::emptied
                    ? CleanProgressEvent::HelperStep::emptying
                    : CleanProgressEvent::HelperStep::removing;
            working.helperItems = static_cast<int64_t>(batch.size());
            for (const auto* finding : batch)
                working.helperBytes += finding->bytes;
            progress(working);
        }
        try {
            results = helper_->remove(manifest);
        } catch (const std::exception& error) {
            answered = false;
            results.clear();
            for (const auto* finding : batch)
                results.push_back(RemoveResult{finding->path, false, 0, std::string(error.what())});
        }
        for (size_t i = 0; i < batch.size(); ++i) {
            const Finding& finding = *batch[i];
            // The helper answers one result per entry, in order; an entry left without one, or
            // whose result names another path, was not answered for.
            if (i >= results.size() || results[i].path != finding.path) {
                ++run.itemsFailed;
                log(finding, CleanupLog::failed, 0, false, std::string(HelperClient::noReply));
                continue;
            }
            const auto& result = results[i];
            // The helper's own answer, unless the client stood in for one it never got.
            const bool viaHelper =
                answered && result.error != HelperError::unreachableText &&
                result.error != HelperError::timeoutText && result.error != HelperError::stoppedText &&
                result.error != HelperError::endedText && result.error != HelperClient::noReply;
            // What the helper freed is what it counted as gone, not what the scan measured.
            const char* gone = helperAction(finding);
            const bool keptFolder = std::string_view(gone) == CleanupLog::emptied;
            if (!result.ok && result.error && HelperError::mayHaveActed(*result.error)) {
                // Sent and never answered for: nothing says nothing happened. What went is what
                // is no longer there, and the finding keeps what is left.
                std::string why = *result.error;
                if (why.ends_with('.'))
                    why.pop_back();
                const auto went = wentUnanswered(finding, keptFolder);
                const std::string note = why + ": " + Format::bytes(went.bytes) + " went";
                run.bytesFreed += went.bytes;
                if (went.whole) {
                    ++run.itemsRemoved;
                    removed.push_back(finding.id);
                    log(finding, gone, went.bytes, true, note, true);
                } else if (went.bytes > 0) {
                    ++run.itemsFailed;
                    remaining.push_back(Remeasured::of(finding, finding.bytes - went.bytes));
                    log(finding, gone, went.bytes, false, note, true);
                } else {
                    ++run.itemsFailed;
                    log(finding, CleanupLog::failed, 0, false, result.error);
                }
                continue;
            }
            if (result.ok) {
                ++run.itemsRemoved;
                run.bytesFreed += result.bytes;
                removed.push_back(finding.id);
                // The helper left what the ignore list keeps; the row says so.
                const auto& kept = manifest[i].keep;
                log(finding, gone, result.bytes, true,
                    kept.empty()
                        ? std::nullopt
                        : std::optional(MustStay::keptNote(static_cast<int64_t>(kept.size()), kept[0])),
                    viaHelper);
            } else if (result.removed.value_or(0) > 0) {
                // Some of it went: the row says how much, the finding stays for what is left,
                // measured there now as an item the helper never answered for is: the scan's size
                // less what went misses what came in meanwhile (a cache still written to).
                ++run.itemsFailed;
                run.bytesFreed += result.bytes;
                remaining.push_back(Remeasured::of(
                    finding,
                    RemovalTarget(finding.path).sizeOr(std::max<int64_t>(0, finding.bytes - result.bytes))));
                log(finding, gone, result.bytes, false,
                    partlyRemovedText + std::to_string(*result.removed) + " entries went (" +
                        result.error.value_or("") + ")",
                    viaHelper);
            } else if (result.error == CleanupLog::changedSinceScanReason ||
                       result.error == CleanupLog::protectedPathReason ||
                       result.error == HelperAccess::notAdministratorReason) {
                ++run.itemsSkipped;
                log(finding, CleanupLog::skipped, 0, false, result.error, viaHelper);
            } else {
                ++run.itemsFailed;
                log(finding, CleanupLog::failed, 0, false, result.error, viaHelper);
            }
        }
        storeSoFar();
        report(batch.back()->path, static_cast<int64_t>(claimed.size() - local.size()),
               static_cast<int64_t>(claimed.size()));
    }

    const auto batchCount = static_cast<int64_t>(claimed.size() - local.size());
    const auto total = batchCount + static_cast<int64_t>(local.size());
    // The folder of the last item stays open for the next one in it: a folder of thousands of
    // items (a full Trash) is walked to once, not once per item with an open for each component
    // of its path, which cost the run more than the removals themselves.
    // The folder is taken again only while its path still leads to it: a folder moved or swapped
    // since is walked to afresh, so nothing is removed from where the user no longer sees it.
    std::string heldFolder;
    UniqueFd heldParent;
    // One private folder for all the items deleted from one folder, gone when the run is.
    RemovalTarget::Staging staging;
    RemovalTarget::Folder held;
    auto stillHeld = [&](const std::string& folder) {
        struct stat now {};
        return heldParent && held.mount.known && folder == heldFolder && ::lstat(folder.c_str(), &now) == 0 &&
               now.st_dev == held.device && now.st_ino == held.inode;
    };
    auto targetOf = [&](const std::string& path) {
        auto folder = SafePath::split(path).parent;
        if (!stillHeld(folder)) {
            RemovalTarget walked(path);
            heldParent = walked.parentCopy();
            held = walked.folder();
            held.fd = heldParent.get();
            heldFolder = std::move(folder);
            return walked;
        }
        return RemovalTarget(path, folder, held);
    };
    // The local items named in the journal so far.
    size_t namedTo = 0;
    auto aFile = [](const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    };
    for (size_t i = 0; i < local.size() && !cancelled; ++i) {
        const Finding& finding = *local[i];
        itemsDone = i;
        itemsLeft = local.size() - i;
        if (stop.stop_requested()) {
            cancelled = true;
            break;
        }
        if (i >= namedTo) {
            // Where each of the journal's writes waits for the disk, the items after this one are
            // named with it, as long as they are files: one named and left untouched by a kill is
            // still there for the next start to see, where a folder would be measured again and
            // anything that changed in it taken for what the run removed. Nor past the last item the
            // plan holds, where the journal held only some: that one is named alone.
            const size_t most = std::min(local.size(), i + journal.itemsAtOnce());
            namedTo = i + 1;
            while (namedTo < most && aFile(local[namedTo]->path) &&
                   journal.planned(local[namedTo]->id) == journal.planned(finding.id))
                ++namedTo;
            if (!roomFor(std::span(local).subspan(i, namedTo - i))) {
                stopped = true;
                break;
            }
        }
        if (finding.needsHelper) {
            if (!startupItems)
                startupItems.emplace(
                    db_, helper_, startupItems_ ? *startupItems_ : PerformanceService::systemEnvironment());
            auto outcome = startupItems->removeSystemItem(finding);
            // As Performance records them: nothing counted as freed, a refusal left alone unreported.
            log(finding, outcome.action, 0, outcome.ok, std::move(outcome.error), outcome.viaHelper);
            if (outcome.ok) {
                ++run.itemsRemoved;
                removed.push_back(finding.id);
            } else if (std::string_view(outcome.action) == CleanupLog::skipped) {
                ++run.itemsSkipped;
                continue;
            } else {
                ++run.itemsFailed;
            }
            storeSoFar();
            report(finding.path, batchCount + static_cast<int64_t>(i) + 1, total);
            continue;
        }
        if (SafetyRules::isDenied(finding.path)) {
            ++run.itemsSkipped;
            log(finding, CleanupLog::skipped, 0, false, CleanupLog::protectedPathReason);
            continue;
        }
        // Everything from here on goes through the parent folder opened now: nothing on the way can
        // be swapped for a link between the check and the removal.
        const RemovalTarget target = targetOf(finding.path);
        if (target.check(RemovalTarget::Recorded::of(finding)) == RemovalTarget::State::changed) {
            ++run.itemsSkipped;
            log(finding, CleanupLog::skipped, 0, false, CleanupLog::changedSinceScanReason);
            continue;
        }
        // A file system mounted as the item itself (a bind mount, a tmpfs) is not the user's to
        // empty from here, whatever the policy and whether the folder is kept: it is left whole,
        // as a mount found inside an item is.
        if (target.onAnotherFileSystem()) {
            ++run.itemsFailed;
            log(finding, CleanupLog::failed, 0, false, RemovalTarget::mountedItemText);
            storeSoFar();
            report(finding.path, batchCount + static_cast<int64_t>(i) + 1, total);
            continue;
        }
        if (isLaunchItem(finding))
            disableUserUnit(finding.path);
        // One item may be a folder of many thousand files: the view names it from its start on,
        // not only once it is gone.
        if (underWay) {
            CleanProgressEvent begun{finding.path, run.bytesFreed, batchCount + static_cast<int64_t>(i),
                                     total};
            begun.underWay = true;
            underWay(begun);
        }
        try {
            const Removal removal = remove(target, finding, policy, staging, stop);
            metadataFull = metadataFull || staging.refusedRoom();
            bool deleted = policy == Policy::delete_ || finding.category == FindingCategory::trash;
            const char* action = deleted ? CleanupLog::deleted : CleanupLog::trashed;
            run.bytesFreed += removal.bytes;
            if (removal.stopped) {
                // Stopped between two files: the run ends here, as before the next item. What went
                // is recorded and the finding keeps what is left; an item of which nothing went yet
                // is left as the items after it are, with no row.
                cancelled = true;
                if (removal.bytes > 0) {
                    ++run.itemsFailed;
                    remaining.push_back(Remeasured::of(finding, removal.left));
                    log(finding, action, removal.bytes, false, std::string(RemovalTarget::stoppedText));
                    storeSoFar();
                    report(finding.path, batchCount + static_cast<int64_t>(i) + 1, total);
                }
                break;
            }
            if (removal.entriesLeft == 0 && removal.kept > 0 && removal.bytes == 0) {
                // All of it is on the ignore list: nothing was touched.
                ++run.itemsSkipped;
                log(finding, CleanupLog::skipped, 0, false,
                    MustStay::keptNote(removal.kept, removal.firstKept));
            } else if (removal.entriesLeft == 0) {
                ++run.itemsRemoved;
                removed.push_back(finding.id);
                // Emptied around what the ignore list keeps: the row says what stayed.
                log(finding, action, removal.bytes, true,
                    removal.kept > 0 ? std::optional(MustStay::keptNote(removal.kept, removal.firstKept))
                                     : std::nullopt);
            } else if (removal.bytes > 0) {
                // Some of it went: the row says how much and what stayed; the finding stays too,
                // with what is left, measured there now (a cache written to meanwhile holds more
                // than the scan's size less what went).
                ++run.itemsFailed;
                remaining.push_back(Remeasured::of(
                    finding,
                    RemovalTarget(finding.path).sizeOr(std::max<int64_t>(0, finding.bytes - removal.bytes))));
                log(finding, action, removal.bytes, false,
                    entriesLeftText + std::to_string(removal.entriesLeft) + " (" + removal.firstError + ")");
            } else if (removal.firstError == CleanupLog::changedSinceScanReason) {
                // One reason, one outcome: as when the check before the removal finds it.
                ++run.itemsSkipped;
                log(finding, CleanupLog::skipped, 0, false, CleanupLog::changedSinceScanReason);
            } else {
                // Nothing went; a mount in the way is named with what it kept.
                ++run.itemsFailed;
                log(finding, CleanupLog::failed, 0, false,
                    removal.firstError == RemovalTarget::otherFileSystemText
                        ? entriesLeftText + std::to_string(removal.entriesLeft) + " (" + removal.firstError +
                              ")"
                        : removal.firstError);
            }
        } catch (const Trash::NoRoom&) {
            // The Trash's disk has no room for the item's record: the item is where it was, and
            // every move after it would be refused the same way.
            outOfRoom = true;
            stopped = true;
            trashRefused = true;
            break;
        } catch (const RemovalTarget::Changed&) {
            // Another entry took the name after the check: it was left, or put back, where it was.
            ++run.itemsSkipped;
            log(finding, CleanupLog::skipped, 0, false, CleanupLog::changedSinceScanReason);
        } catch (const std::exception& error) {
            ++run.itemsFailed;
            log(finding, CleanupLog::failed, 0, false, std::string(error.what()));
        }
        storeSoFar();
        report(finding.path, batchCount + static_cast<int64_t>(i) + 1, total);
    }
    staging.retire();
    // On a nearly full disk the run's end waits for the database a few seconds at most: where
    // another program keeps the disk full, each page of the rows waits for the disk to look for
    // room, refused or not, and a run of 100,000 small files took minutes to store what it removed
    // in half a minute. What is not stored by then waits in the journal, on the disk already, and
    // is stored alongside. A run stopped for want of room may have lost its journal's last lines:
    // the rows of those (the last ones) are stored as it ends, and the rows before them wait in
    // the journal as any run's do.
    const auto endBy = std::chrono::steady_clock::now() + endWait;
    const bool journalHolds = !stopped || journal.writesEveryLine();
    const size_t rowsOnDisk = journalHolds ? logs.size() : std::min(journal.rowsOnDisk(), logs.size());
    // As the last batch found it: asking again commits a copy-on-write disk, which waits for every
    // write there where its metadata is full.
    const bool nearlyFull = !*roomy;
    // A batch still going by then goes on alone where the journal holds its rows too.
    if (nearlyFull && storing.outcome.valid() && storing.logs <= rowsOnDisk)
        db_->doneBy(storing.outcome, endBy);
    settle(true);
    bool rowsInJournal = journalHolds;
    if (nearlyFull && !journalHolds) {
        const size_t from = std::max(rowsOnDisk, storedLogs);
        const size_t goneFrom = std::max(storedRemoved, from == 0 ? size_t(0) : removedAt[from - 1]);
        // That one write waits some 10 seconds for a disk another program keeps full, whatever
        // its size: past the end's time it goes on alone. Should the program end before it lands,
        // the journal still names each of those items as taken, before the line the disk refused,
        // and the next start records each that is gone once, with its size.
        try {
            if (from < logs.size()) {
                auto lost = std::async(
                    std::launch::async,
                    [&db = *db_, run,
                     rows = std::vector(logs.begin() + static_cast<std::ptrdiff_t>(from), logs.end()),
                     gone = std::vector(removed.begin() + static_cast<std::ptrdiff_t>(goneFrom),
                                        removed.end())] { storeBatch(db, run, rows, gone); });
                if (db_->doneBy(lost, endBy))
                    lost.get();
            }
            logs.resize(from);
            removedAt.resize(from);
            removed.resize(goneFrom);
            rowsInJournal = true;
        } catch (const std::exception&) {
            // Not even those: every row is stored below, however long it takes.
        }
    }
    const bool bounded = nearlyFull && rowsInJournal;
    auto pastEnd = [&] { return nearlyFull && std::chrono::steady_clock::now() >= endBy; };

    if (stopped)
        run.status = CleanupRun::Status::failed;
    else if (cancelled)
        run.status = CleanupRun::Status::cancelled;
    else
        run.status = run.itemsSkipped > 0 || run.itemsFailed > 0 ? CleanupRun::Status::partial
                                                                 : CleanupRun::Status::done;
    run.finishedAt = Clock::now();
    run.updatedAt = *run.finishedAt;

    journal.ended(run.status);
    const bool unstored = logs.size() > storedLogs || removed.size() > storedRemoved || !remaining.empty();
    // No batch is begun that the pace of those before says would end past that time; the rows of
    // the end go with the run's row in the last one.
    BatchPace pace(mostBatchRows, firstEndRows);
    if (*storeRows > 0)
        pace.took(*storeRows, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(*storeSeconds)));
    const auto until = bounded ? endBy : BatchPace::noBound;
    bool leaveToJournal = false;
    auto restRows = [&] { return logs.size() - storedLogs; };
    while (unstored && (restRows() > mostBatchRows || !pace.fitsBy(restRows(), until))) {
        const size_t rows = std::min(pace.rowsBy(until), restRows());
        if (rows == 0) {
            leaveToJournal = true;
            break;
        }
        const size_t end = storedLogs + rows;
        const size_t gone = std::max(storedRemoved, removedAt[end - 1]);
        const auto batchStart = std::chrono::steady_clock::now();
        try {
            storeBatch(*db_, run, std::span(logs).subspan(storedLogs, end - storedLogs),
                       std::span(removed).subspan(storedRemoved, gone - storedRemoved));
        } catch (const std::exception&) {
            break;
        }
        pace.took(rows, std::chrono::steady_clock::now() - batchStart);
        storedLogs = end;
        storedRemoved = gone;
    }
    const auto restLogs = std::span(logs).subspan(storedLogs);
    const auto restRemoved = std::span(removed).subspan(storedRemoved);
    // A run that took every item did what the user asked; where only its record waits, in the
    // journal, for the disk to have room (RunRecovery stores it then), it ends as it went, not as
    // failed, and waits no longer on the disk. Its row says how it ended where the disk takes that.
    auto stoppedText = [&] { return trashRefused ? trashFullText : DiskReserve::fullDuringRunText; };
    auto recordWaits = [&] {
        // Past its time, how it ended is in the journal alone, until the rows are stored.
        try {
            if (!pastEnd())
                db_->writeUsingReserve([&](Connection& connection) { connection.update(run); });
        } catch (const std::exception&) {
        }
        db_->keepReserve();
        // Only a run that stopped for want of room says it stopped.
        if (stopped)
            throw RunFailed(run.id, stoppedText());
        return run;
    };
    if (leaveToJournal)
        return recordWaits();
    for (bool retried = false;; retried = true) {
        try {
            storeRun(*db_, run, restLogs, restRemoved, remaining);
            break;
        } catch (const std::exception& error) {
            // The loan gave way for the write already: a disk that still has no room is being
            // filled by another program.
            if (rowsInJournal && db_->isDiskFull(error))
                return recordWaits();
            // Any other refusal is tried once more, with whatever room the journal holds beyond its
            // lines; then what happened is kept piece by piece, the run recorded as failed, and the
            // journal stays for the next start to complete the record.
            if (!retried) {
                journal.spare();
                continue;
            }
            CleanupRun failed = run;
            failed.status = CleanupRun::Status::failed;
            keepWhatHappened(*db_, failed, restLogs, restRemoved, remaining);
            // Only a run that stopped for want of room says it stopped.
            throw RunFailed(run.id, stopped ? stoppedText() : error.what());
        }
    }
    journal.remove();
    // What the run freed holds the loan again for the next one.
    db_->keepReserve();
    if (stopped)
        throw RunFailed(run.id, stoppedText());
    return run;
}

RemovalTarget::Emptied CleanupService::removeItem(const RemovalTarget& target, Policy policy,
                                                  const MustStay& stay, RemovalTarget::Staging& staging,
                                                  std::stop_token stop) const {
    if (policy == Policy::trash)
        return target.moveToTrash(trash_, stay, std::move(stop));
    return target.deleteForGood(stay, &staging, std::move(stop));
}

const MustStay& CleanupService::mustStay(const Finding& finding) const {
    const std::string_view scope = IgnoreList::module(finding.category);
    auto found = stays_.find(scope);
    if (found == stays_.end())
        found =
            stays_.emplace(std::string(scope), MustStay(IgnoreList::load(*db_, std::set{std::string(scope)})))
                .first;
    return found->second;
}

CleanupService::Removal CleanupService::remove(const RemovalTarget& target, const Finding& finding,
                                               Policy policy, RemovalTarget::Staging& staging,
                                               std::stop_token stop) const {
    // Cut short by a stop: what is left is measured where it lies (back under its name), and what
    // went is what the removal counted or, where it counted nothing, what du no longer finds.
    auto stopped = [&](std::optional<int64_t> counted) {
        const int64_t left = target.sizeOr(finding.bytes);
        Removal removal;
        removal.bytes = counted ? *counted : std::max<int64_t>(0, finding.bytes - left);
        removal.stopped = true;
        removal.left = left;
        return removal;
    };
    // What stays of an item deleted in part is back under its name; only what went is freed.
    auto partly = [&](const RemovalTarget::PartlyRemoved& left) {
        const int64_t gone = left.bytesGone()
                                 ? *left.bytesGone()
                                 : std::max<int64_t>(0, finding.bytes - target.sizeOr(finding.bytes));
        return Removal{gone, left.entriesLeft(), left.reason(), 0, {}};
    };
    auto removal = [&](const RemovalTarget::Emptied& emptied) {
        return Removal{emptied.whole ? finding.bytes : emptied.bytes, emptied.entriesLeft, emptied.reason,
                       emptied.kept, emptied.firstKept};
    };
    // The ignore list keeps its paths with everything below them, whatever holds them: in the
    // Trash too, where a kept item also keeps the record that can put it back.
    const MustStay& stay = mustStay(finding);
    if (stay.keeps(finding.path))
        return {0, 0, {}, 1, finding.path};
    if (finding.category == FindingCategory::trash) {
        try {
            return removal(removeItem(target, Policy::delete_, stay, staging, stop));
        } catch (const RemovalTarget::Stopped& left) {
            return stopped(left.bytesGone());
        } catch (const RemovalTarget::PartlyRemoved& left) {
            return partly(left);
        }
    }
    const bool isFolder = target.info() && target.info()->isDirectory();
    if (isFolder && finding.keepsFolder()) {
        // Empty the folder and keep it; entries that resist are left, counted, and only what went
        // counts as freed.
        const auto emptied =
            target.emptyAround(policy == Policy::trash ? &trash_ : nullptr, stay, true, stop);
        return emptied.stopped ? stopped(emptied.bytes) : removal(emptied);
    }
    try {
        return removal(removeItem(target, policy, stay, staging, stop));
    } catch (const RemovalTarget::Stopped& left) {
        return stopped(left.bytesGone());
    } catch (const RemovalTarget::PartlyRemoved& left) {
        return partly(left);
    }
}

const char* CleanupService::helperAction(const Finding& finding) {
    // Only a folder is kept and emptied: the scan marks files kept as well, and those are deleted.
    const bool keptFolder = finding.keepsFolder() && finding.kind == CleanupScanner::folderKind;
    return keptFolder ? CleanupLog::emptied : CleanupLog::deleted;
}

void CleanupService::disableUserUnit(const std::string& path) {
    SystemdUnits::disable(SystemdUnits::Scope::user, path);
}

} // namespace kestrova
