// The handle of the program's one database: opened once at start-up (a file in the user's
// data folder, or a private in-memory database for scripted runs), migrated to the current
// schema, then shared by every scanner, service and screen.
#pragma once

#include "Error.h"
#include "database/DatabasePool.h"
#include "database/DiskReserve.h"

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace kestrova {

class AppDatabase {
public:
    static constexpr const char* folderName = "Kestrova";
    static constexpr const char* fileName = "kestrova.sqlite";
    // Held (flock) by the process that has the database open, for the rest of its life.
    static constexpr const char* lockFileName = "kestrova.lock";
    // What a start is told where another process of the program holds the database folder and is
    // not this session's program finishing its close; the start waits for it meanwhile.
    static constexpr const char* inUseText =
        "Wox Quorvanel is already open for this user, in another session or on another display. Quit it "
        "there to use it here.";

    // Opens (creating when needed) XDG_DATA_HOME/Kestrova/kestrova.sqlite and migrates it. Where
    // another process holds the folder, throws InUse having changed nothing there. On a
    // full disk the file is opened by one connection alone (DatabasePool::openFileAlone), first
    // where the disk plainly has no room; only where no open finds room does the reserve give way,
    // and where none does even then, throws DiskFull with DiskReserve::fullText.
    static std::shared_ptr<AppDatabase> onDisk();
    static std::shared_ptr<AppDatabase> inMemory();
    // The write-ahead log stays when the database closes, cut back to its room where the disk can
    // take its pages, for the next start to write into.
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    // The folder onDisk() uses.
    static std::filesystem::path folder();

    DatabasePool& writer() { return *writer_; }

    template <class F> auto read(F&& f) { return writer_->read(std::forward<F>(f)); }
    template <class F> auto write(std::stop_token stop, F&& f) {
        return writer_->write(std::move(stop), std::forward<F>(f));
    }
    template <class F> auto writeWithoutForeignKeyChecks(std::stop_token stop, F&& f) {
        return writer_->writeWithoutForeignKeyChecks(std::move(stop), std::forward<F>(f));
    }
    // For the final write of a run, which must land even after the user pressed Stop.
    template <class F> auto writeEvenIfCancelled(F&& f) { return writer_->write({}, std::forward<F>(f)); }

    // The database folder is held by another process of the program.
    class InUse : public Error {
    public:
        using Error::Error;
    };

    // A write refused because the disk holding the database is full.
    class DiskFull : public Error {
    public:
        using Error::Error;
    };

    // The same for the rows of a removal run, which frees space and must say what it did: when the
    // disk is full, the loan held beside the reserve is given to it and the write tried once more;
    // the reserve itself stays for the runs' journals. Throws DiskFull when it still finds no room:
    // the rows wait in the run's journal.
    // Each such write has the write-ahead log start again before and behind it: a run on a nearly
    // full disk writes a batch of rows for every few hundred small files it removes, and a log kept
    // growing until SQLite's own checkpoint would take more room than the files free. Started
    // again before, rows that waited for room go over the log's pages rather than after them.
    template <class F> auto writeUsingReserve(F&& f) {
        giveWayWhereWritesWait();
        for (bool retried = false;; retried = true) {
            try {
                struct Restart {
                    const AppDatabase& db;
                    ~Restart() { db.restartLogWhereRoom(); }
                } restart{*this};
                restartLogWhereRoom();
                return writer_->write({}, f);
            } catch (const std::exception& error) {
                if (!isDiskFull(error))
                    throw;
                if (retried || !reserve_ || !reserve_->lend())
                    throw DiskFull(error.what());
            }
        }
    }
    // Stores `count` rows a scan found, `batchRows` at a time (`insert` writes those from `begin` to
    // `end`), all of them in one transaction. After each batch its pages go to the write-ahead log
    // and the disk is read again: where what the rest would take leaves the user no room to save a
    // file or make a folder (on btrfs, where new data chunks would take the room metadata grows
    // into), or another program took that room meanwhile, the disk refuses the scan. Before the
    // commit the file's growth is held on the disk, so that copying the log into the file finds
    // its room; the log is then cut back to its room. Refused wherever in the scan, the disk keeps
    // nothing of it (the file as it was, the log cut back to its room) and the rows are stored in
    // memory instead (holdScansInMemory), as they are straight away while scans are held there.
    // DiskFull only for a database that cannot hold scans in memory.
    void writeInBatches(std::stop_token stop, size_t count, size_t batchRows,
                        const std::function<void(Connection&, size_t begin, size_t end)>& insert);
    // Where the disk has no room for what a scan finds, the scan keeps it in memory for the session
    // and takes none of the user's room: the tables scans fill move to memory, as the writer's
    // temporary tables (which SQLite reads before the file's), with what the file held of them,
    // and reads go through the writer meanwhile. Runs' records stay in the file. storeScansHeld()
    // puts them back once the disk has room; what is still held when the database closes goes
    // with it, findings and never records.
    static constexpr std::array<const char*, 7> scanTables{
        "scan_session", "finding_group", "finding", "space_node", "installed_app", "app_resource",
        "maintenance_task"};
    void holdScansInMemory();
    // Holds scans in memory where the disk holding the database is nearly full (DiskReserve), so
    // that no scan takes the room the user has left; true when they are held.
    bool holdScansInMemoryWhereFull();
    bool scansInMemory() const { return scansInMemory_; }
    // Stores what the scans held in memory hold, where the disk takes it and still leaves the user
    // room to save a file; nothing may scan or run meanwhile. True when nothing is held any more.
    bool storeScansHeld();
    // Replaces what this database holds with what `other` holds: a database the program kept in
    // memory while the disk had no room for it, copied into its file once there is.
    void copyFrom(AppDatabase& other) { writer_->copyFrom(*other.writer_); }

    // Whether the disk has room to copy the write-ahead log into the database file, so that the
    // log can start again rather than grow. The copy overwrites the file's pages in place and needs
    // room only for the pages the file grows by (what the last commit made it, beyond what it is),
    // far less than the log when a run's deletions leave free pages for its new rows. A database
    // in memory, or a disk whose room cannot be told, has room.
    bool roomToCheckpoint() const;
    // Whether the disk holding the database is far from full (a database in memory is): a write
    // there may wait without a refusal going unseen for long.
    bool roomToSpare() const { return !reserve_ || !reserve_->nearlyFull(); }
    // Makes the reserve, its loan and the write-ahead log's room again where there is room (after a
    // run has freed some); best effort.
    void keepReserve() const;
    // Gives the reserve's room up to the disk, as a start that could not open the database
    // otherwise does (DiskReserve::release); true when there was some.
    bool releaseReserve() const { return reserve_ && reserve_->release(); }
    // Gives the loan's room to the disk for the writes of a run (DiskReserve::lend); true when there
    // was some.
    bool lendRoom() const { return reserve_ && reserve_->lend(); }
    // After runs cut short (a kill, a power cut), which had lent the loan for their writes: it is
    // taken again from the room they left (DiskReserve::retake).
    void retakeReserve() const {
        if (reserve_)
            reserve_->retake();
    }
    // The folder holding the database file; none for a database in memory.
    std::optional<std::filesystem::path> fileFolder() const {
        if (!reserve_)
            return std::nullopt;
        return reserve_->file().parent_path();
    }

    // A write a run leaves going when it ends, on a disk that takes its pages too slowly to wait
    // for (another program keeping it full): what sets runs right waits for it first, so that the
    // rows it stores are found stored, and the database closes only once it is done.
    template <class T> void leaveGoing(std::future<T> write) {
        auto held = std::make_shared<std::future<T>>(std::move(write));
        std::lock_guard lock(goingMutex_);
        going_.push_back([held](std::optional<std::chrono::steady_clock::time_point> until) {
            if (!until) {
                held->wait();
                return true;
            }
            return held->wait_until(*until) == std::future_status::ready;
        });
    }
    // Waits for a write until `until`; past that it goes on alone (leaveGoing). True when it is done
    // by then, for the caller to get().
    template <class T> bool doneBy(std::future<T>& write, std::chrono::steady_clock::time_point until) {
        if (write.wait_until(until) == std::future_status::ready)
            return true;
        leaveGoing(std::move(write));
        return false;
    }
    // Waits for the writes left going until `until` (without one, until they are done); true when
    // none is left going.
    bool writesLeftDone(std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);

    // Whether a write failed for want of space: SQLite says so, or it met an I/O error on a disk
    // with no room left, or the write was one using the reserve that found none (DiskFull).
    bool isDiskFull(const std::exception& error) const {
        return isDiskFull(error, reserve_ ? &*reserve_ : nullptr);
    }
    static bool isDiskFull(const std::exception& error, const DiskReserve* reserve);

private:
    // btrfs finds room for a write before it writes the file's blocks in place; on a disk with
    // none left, each write of a page waits for a commit of the whole disk first (a run's batch of
    // rows took minutes). There the loan is lent before the write rather than after a refusal: its
    // room lets the writes go at once, and is taken again when the run ends.
    void giveWayWhereWritesWait() const;
    // Whether the disk can take `more` bytes of data besides what it holds now, `givenBack` of
    // them coming back after, and still leave the user room to save a file and make a folder.
    bool leavesRoom(int64_t more, int64_t givenBack) const;
    // How long a disk stays full before it counts as left so.
    static constexpr std::chrono::milliseconds fullFor{1000};

    // Keeps DiskReserve::fileBytes of free pages inside the file where the disk has room: SQLite
    // fills them before it grows the file, and copying the log into the file never gives them up
    // (it cuts the file to its pages, and with them any room held past its end). On a disk with
    // none left the pages a run's rows add land there, and the log can still be copied into the
    // file and start again rather than grow with every batch until the rows are refused.
    void keepFileRoom() const;
    // Copies the log into the file and cuts it back to the room it keeps, never below: cut to
    // nothing, its blocks would go to whatever else fills the disk meanwhile.
    void cutLogBack() const;
    // writeInBatches() where the scans are not held in memory; DiskFull where the disk refuses.
    void writeInBatchesOnDisk(std::stop_token stop, size_t count, size_t batchRows,
                              const std::function<void(Connection&, size_t begin, size_t end)>& insert);

    // Only where the disk can take the log's pages: a checkpoint cut short by a full disk keeps
    // the room it took in the database file, and the log still grows.
    void restartLogWhereRoom() const {
        if (roomToCheckpoint())
            writer_->restartLog();
    }

    // The write-ahead log beside the database file; only for a database on disk.
    std::filesystem::path logFile() const {
        return reserve_->file().parent_path() / (std::string(fileName) + "-wal");
    }

    explicit AppDatabase(std::unique_ptr<DatabasePool> writer, std::optional<DiskReserve> reserve = {},
                         bool copiesWrites = false);

    std::unique_ptr<DatabasePool> writer_;
    std::optional<DiskReserve> reserve_;
    // The writes left going (leaveGoing), each told whether it is done by a given time.
    std::mutex goingMutex_;
    std::vector<std::function<bool(std::optional<std::chrono::steady_clock::time_point>)>> going_;
    // Since when the disk has been found with no room for a page of the database.
    mutable std::optional<std::chrono::steady_clock::time_point> fullSince_;
    // Whether writes into the database file are copied (CopyOnWrite::copiesWritesTo), read before
    // SQLite opened it.
    bool copiesWrites_ = false;
    // The room the write-ahead log holds past its end (DiskReserve::logBytesFor), as the database
    // last stood when the reserve was kept.
    mutable std::atomic<int64_t> logRoom_{DiskReserve::logBytes};
    // The scans' tables are held in memory (holdScansInMemory).
    std::atomic<bool> scansInMemory_{false};
    // The entries of the findings' and the log rows' identifier indexes, and as many again for the
    // log rows the findings' removal would add.
    static int64_t identifiersFor(Connection& connection);
};

} // namespace kestrova
