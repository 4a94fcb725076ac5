// Carries out one removal run over the findings a user ticked in one scan session: claims them,
// records the run, sends what needs root to the helper in one manifest (the administrator's startup
// items through the startup-item service instead), re-checks and removes the rest itself (to the
// Trash or for good), logs every item, and stores totals, log rows, the removed findings' deletion
// and the new group totals in one final transaction.
#pragma once

#include "models/CleanupRun.h"
#include "models/Finding.h"
#include "models/ScanSession.h"
#include "platform/Trash.h"
#include "removal/CleanProgressEvent.h"
#include "removal/MustStay.h"
#include "removal/RemovalTarget.h"
#include "database/DiskReserve.h"
#include "startup/PerformanceService.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

namespace kestrova {

class AppDatabase;
class HelperClient;

class CleanupService {
public:
    using Progress = std::function<void(const CleanProgressEvent&)>;

    // `helper` is null unless the helper is registered and enabled. It is shared because a run may
    // outlive the screen that started it. `startupItems` is where the administrator's startup items
    // may be removed from (the system's launch folders when none is given).
    CleanupService(std::shared_ptr<AppDatabase> db, std::shared_ptr<HelperClient> helper,
                   Trash trash = Trash(),
                   std::optional<PerformanceService::Environment> startupItems = std::nullopt);

    // Removes the selected, unlocked findings of the categories in the session; returns the run
    // as stored. A stop request ends it as cancelled before the next item it removes itself, or
    // between two files of the item it is removing: that item is recorded as partly removed with
    // what went, and its finding stays with what is left. The final transaction still lands.
    // Fails when reading, recording the run or storing it fails, and with RunFailed
    // (DiskReserve::fullDuringRunText) when the disk filled up so far that the run stopped removing,
    // leaving items untouched; what it did is then in the run's journal for the next start. A run
    // that took every item ends done or partial whatever the disk refused of its rows, its end
    // included: what the disk did not take waits in the run's journal and is stored by
    // RunRecovery once the disk has room.
    // The removals never wait on the database: on a disk another program keeps full, each write
    // waits for the disk to find room, and the rows are stored alongside as it lets them.
    // `progress` hears of each item once it is handled; `underWay`, where given, of each item the
    // run removes itself as its removal begins (`underWay` set, `done` not counting it), which for
    // a folder of many files may be minutes before.
    CleanupRun clean(std::stop_token stop, const ScanSession& session,
                     std::span<const FindingCategory> categories, CleanupRun::Policy policy,
                     const Progress& progress, const Progress& underWay = {});

    // Disables and stops the user's own unit a startup item stands for; never fails.
    static void disableUserUnit(const std::string& path);

    // The action of a row for what the helper removed of a finding: a folder the scan keeps is
    // emptied where it lies, anything else deleted.
    static const char* helperAction(const Finding& finding);

    // Why a run removed nothing: the disk holding the database has no room for the run's rows.
    static constexpr const char* diskFullText = DiskReserve::fullText;
    // Why a run under the Trash policy stopped: the Trash's disk had no room for an item's record.
    static constexpr const char* trashFullText =
        "The Trash has no room on this full disk, and moving items there frees none: the run stopped. "
        "Clean Up again to delete them permanently instead";

    // A run stores its log rows and removed findings at least this often while it goes.
    static constexpr size_t batchRows = 500;
    // The most rows one write stores: the write-ahead log keeps room for a few batches.
    static constexpr size_t mostBatchRows = 4 * batchRows;
    static constexpr std::chrono::milliseconds batchInterval{1000};
    // Where a disk's metadata is full, a batch starts no sooner than this many times as long as
    // the one before took, after it started: storing takes at most that share of the run's time.
    static constexpr int batchPace = 16;
    // The most a run's end waits for a database whose disk refuses its rows: what it has not
    // stored by then waits in the run's journal.
    static constexpr std::chrono::seconds endWait{3};
    // The rows of a first batch at the run's end where none was stored during the run.
    static constexpr size_t firstEndRows = 100;

    // The error of a folder emptied in place whose entries did not all go; the count follows.
    static constexpr const char* entriesLeftText = RemovalTarget::entriesLeftText;
    // A helper's entry of which some went: "Partly removed; N entries went (why the rest stayed)".
    static constexpr const char* partlyRemovedText = "Partly removed; ";

    // What removing one finding's item did: the bytes freed, and for a folder emptied in place,
    // how many of its entries stayed and the first reason why.
    struct Removal {
        int64_t bytes = 0;
        int64_t entriesLeft = 0;
        std::string firstError = {};
        // What stayed because the ignore list keeps it (the item was emptied around it).
        int64_t kept = 0;
        std::string firstKept = {};
        // A stop request ended the removal; what is left of the item, as measured then.
        bool stopped = false;
        int64_t left = 0;
    };

private:
    // Deleting goes through `staging`, the run's private folder beside the items.
    RemovalTarget::Emptied removeItem(const RemovalTarget& target, CleanupRun::Policy policy,
                                      const MustStay& stay, RemovalTarget::Staging& staging,
                                      std::stop_token stop) const;
    Removal remove(const RemovalTarget& target, const Finding& finding, CleanupRun::Policy policy,
                   RemovalTarget::Staging& staging, std::stop_token stop) const;
    // What the ignore rules of the finding's scope keep, loaded once a run.
    const MustStay& mustStay(const Finding& finding) const;

    std::shared_ptr<AppDatabase> db_;
    std::shared_ptr<HelperClient> helper_;
    Trash trash_;
    std::optional<PerformanceService::Environment> startupItems_;
    mutable std::map<std::string, MustStay, std::less<>> stays_;
};

} // namespace kestrova
