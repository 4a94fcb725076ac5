#include "database/AppDatabase.h"

#include "database/Migrations.h"
#include "UniqueFd.h"
#include "platform/CopyOnWrite.h"
#include "database/DatabaseFolder.h"
#include "platform/FolderLock.h"
#include "platform/OpenFiles.h"
#include "platform/SystemFolders.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrova {
namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Once the whole log is in the file, what lies past `keep` bytes of it is no longer read: cut there,
// the log keeps the blocks it holds up to that, which a cut to nothing would give to whatever else
// fills the disk meanwhile (on btrfs, taking them again afterwards needs new room).
void cutLogTo(DatabasePool& writer, const std::filesystem::path& file, int64_t keep) {
    if (!writer.restartLog())
        return;
    const int log = OpenFiles::heldHere(file, true);
    struct stat st {};
    if (log >= 0 && ::fstat(log, &st) == 0 && st.st_size > keep)
        (void)!::ftruncate(log, keep);
}

// The database holds what the user has on disk; nobody else may list or read it. The folder is
// brought back to 0700 even when it already existed with wider rights.
void prepareFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder.parent_path());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throwErrno(folder.string());
    // Before anything in the folder changes: where another process of the program has the database
    // open (one still ending, another session of the user's), this one leaves it alone rather than
    // run a second program over the same records (on btrfs, beside a log index kept in the other's
    // memory); the start asks again until it is let go.
    if (!FolderLock::holdForLife(folder / AppDatabase::lockFileName))
        throw AppDatabase::InUse(AppDatabase::inUseText);
    if (chmod(folder.c_str(), 0700) != 0)
        throwErrno(folder.string());
    // On a copy-on-write disk the database, its log, the reserve and the runs' journals are written
    // in place: copied, every page the log puts back would take new room, and the room they hold
    // would be no room at all once the disk fills. Files made before keep their way.
    CopyOnWrite::writeInPlaceBelow(folder);
}

// SQLite creates its -wal and -shm files with the main file's mode, so the main file is made
// 0600 before SQLite first opens it; leftovers from an older open are narrowed too. Returns whether
// writes into the file are copied (CopyOnWrite::copiesWritesTo), which is read here because once
// SQLite has the file open nothing else may open it: closing any descriptor of a file drops every
// lock the process holds on it, SQLite's included. Where this process has it open already (a second
// handle of the same file), SQLite's descriptor is used.
bool restrictFiles(const std::filesystem::path& file) {
    UniqueFd own;
    int fd = OpenFiles::heldHere(file);
    if (fd < 0) {
        own.reset(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        fd = own.get();
    }
    if (fd < 0 || fchmod(fd, 0600) != 0)
        throwErrno(file.string());
    for (const char* suffix : {"-wal", "-shm"}) {
        auto companion = file.string() + suffix;
        if (chmod(companion.c_str(), 0600) != 0 && errno != ENOENT)
            throwErrno(companion);
    }
    return CopyOnWrite::copiesWritesTo(fd);
}

} // namespace

AppDatabase::AppDatabase(std::unique_ptr<DatabasePool> writer, std::optional<DiskReserve> reserve,
                         bool copiesWrites)
    : writer_(std::move(writer)), reserve_(std::move(reserve)), copiesWrites_(copiesWrites) {
    // The log stays from start to start, with the blocks it holds: a disk whose metadata is full
    // (btrfs) takes no new file, and without its log the database could not be opened there.
    if (reserve_)
        writer_->keepLogOnClose();
    Migrations::migrate(*writer_);
    keepReserve();
    if (reserve_)
        DatabaseFolder::opened();
}

AppDatabase::~AppDatabase() {
    writesLeftDone();
    // A log grown past the room it holds keeps its blocks through the close, and from start to
    // start: it is copied into the file and cut back to nothing where the disk can take its pages.
    if (reserve_) {
        struct stat log {};
        if (::stat(logFile().c_str(), &log) == 0 && log.st_size > logRoom_ && roomToCheckpoint())
            writer_->truncateLog();
    }
    writer_.reset();
    keepReserve();
    if (reserve_)
        DatabaseFolder::closed();
}

bool AppDatabase::writesLeftDone(std::optional<std::chrono::steady_clock::time_point> until) {
    std::lock_guard lock(goingMutex_);
    std::erase_if(going_, [&](const auto& done) { return done(until); });
    return going_.empty();
}

void AppDatabase::keepReserve() const {
    if (!reserve_)
        return;
    reserve_->keep();
    if (writer_) {
        try {
            logRoom_ = DiskReserve::logBytesFor(writer_->read(identifiersFor));
        } catch (const std::exception&) {
            // Unread, the room stays as it was last told.
        }
    }
    // While SQLite has the log open, through its descriptor (see restrictFiles); closed, the file is
    // made for the next start to write into.
    if (const int log = OpenFiles::heldHere(logFile(), true); log >= 0)
        reserve_->keepPastEnd(log, logRoom_);
    else if (!writer_)
        reserve_->keepPastEnd(logFile(), logRoom_);
    keepFileRoom();
}

void AppDatabase::keepFileRoom() const {
    // A file whose writes are copied takes new room for every page it writes, free or not. The
    // pages are written twice, to the log and then the file.
    if (!writer_ || copiesWrites_ || !reserve_->roomToSpare(2 * DiskReserve::fileBytes))
        return;
    try {
        const int64_t free = writer_->read([](Connection& connection) {
            return connection.scalar<int64_t>("PRAGMA freelist_count").value_or(0) *
                   connection.scalar<int64_t>("PRAGMA page_size").value_or(0);
        });
        if (free >= DiskReserve::fileBytes / 2)
            return;
        // A row written and removed again leaves its pages free for the next rows. Its table is
        // made here rather than by a migration: opening the database on a full disk writes nothing.
        writer_->write({}, [&](Connection& connection) {
            connection.execute("CREATE TABLE IF NOT EXISTS file_room (body BLOB)");
            connection.execute("INSERT INTO file_room (body) VALUES (zeroblob(?))",
                               DiskReserve::fileBytes - free);
            connection.execute("DELETE FROM file_room");
        });
        // Into the file now, while the disk has the room: in the log, the pages would still need it.
        writer_->restartLog();
    } catch (const std::exception&) {
        // Best effort, as the reserve: the room is kept the next time.
    }
}

int64_t AppDatabase::identifiersFor(Connection& connection) {
    // Rows are numbered as they come: the span of the numbers bounds how many there are without
    // reading a table through.
    auto rows = [&](const char* table) {
        return connection
            .scalar<int64_t>(std::string("SELECT coalesce(max(rowid) - min(rowid) + 1, 0) FROM ") + table)
            .value_or(0);
    };
    return 2 * rows("finding") + rows("cleanup_log");
}

void AppDatabase::giveWayWhereWritesWait() const {
    if (!reserve_ || !CopyOnWrite::under(reserve_->file().parent_path()))
        return;
    // Only once the disk could not take even one of the database's pages for a while: one still
    // filling (another program writing to its last block) would take the loan's room as well.
    constexpr int64_t page = 65536;
    const auto free = reserve_->freeBytes();
    const auto now = std::chrono::steady_clock::now();
    if (!free || *free >= page)
        fullSince_.reset();
    else if (!fullSince_)
        fullSince_ = now;
    else if (now - *fullSince_ >= fullFor)
        reserve_->lend();
}

bool AppDatabase::isDiskFull(const std::exception& error, const DiskReserve* reserve) {
    if (dynamic_cast<const DiskFull*>(&error))
        return true;
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    if (!sqlite)
        return false;
    // The primary code, whether or not the connection reports extended ones.
    const int code = sqlite->getErrorCode() & 0xff;
    if (code == SQLITE_FULL)
        return true;
    return code == SQLITE_IOERR && reserve && reserve->diskFull();
}

void AppDatabase::writeInBatchesOnDisk(std::stop_token stop, size_t count, size_t batchRows,
                                       const std::function<void(Connection&, size_t, size_t)>& insert) {
    const std::filesystem::path file = reserve_ ? reserve_->file().parent_path() / fileName : "";
    auto blocksOf = [](const std::filesystem::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? std::pair<int64_t, int64_t>(st.st_size, st.st_blocks * 512)
                                              : std::pair<int64_t, int64_t>(0, 0);
    };
    // What the log holds before the scan: a scan refused leaves it just that.
    const int64_t logBefore = reserve_ ? blocksOf(logFile()).second : 0;
    // The room held past the file's end for its growth, given back where the scan is refused.
    struct Held {
        int fd = -1;
        int64_t from = 0, length = 0;
    } held;
    try {
        restartLogWhereRoom();
        writer_->write(stop, [&](Connection& connection) {
            const int64_t pageSize = connection.scalar<int64_t>("PRAGMA page_size").value_or(0);
            auto fileGrowth = [&] {
                const int64_t pages = connection.scalar<int64_t>("PRAGMA page_count").value_or(0);
                return std::max<int64_t>(0, pages * pageSize - blocksOf(file).first);
            };
            // What the rest of the scan will take of the disk, read from what the rows so far took:
            // the log holds every page they wrote until the commit, the new ones and those the
            // batches write over again (the index pages the rows go into), and the file grows by
            // the new ones when the log is copied into it (a file whose writes are copied takes new
            // room for each page put back). The log's pages come back once it is cut back, but for
            // the room it keeps.
            sqlite3* handle = connection.database().getHandle();
            // The room the log keeps once the scan is stored, for a run over what it found; the
            // rest of its growth is given back.
            const int64_t keptLog =
                reserve_
                    ? DiskReserve::logBytesFor(identifiersFor(connection) + 2 * static_cast<int64_t>(count))
                    : 0;
            int written = 0, highest = 0;
            sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_WRITE, &written, &highest, 1);
            auto check = [&](size_t done, int64_t growth, int64_t growthHeld) {
                sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_WRITE, &written, &highest, 1);
                const int64_t logHeld = blocksOf(logFile()).second;
                const int64_t all = growth * static_cast<int64_t>(count) / static_cast<int64_t>(done);
                const int64_t log = all + written * pageSize;
                const int64_t more = std::max<int64_t>(0, log - logHeld) +
                                     std::max<int64_t>(0, all - growthHeld) + (copiesWrites_ ? log : 0);
                if (!leavesRoom(more, std::max<int64_t>(0, log - keptLog)))
                    throw DiskFull(DiskReserve::fullScanText);
            };
            size_t stored = 0;
            do {
                const size_t end = std::min(count, stored + batchRows);
                insert(connection, stored, end);
                stored = end;
                if (!reserve_ || end == 0 || end == count)
                    continue;
                // Its pages go to the log now, so that the disk shows what they took.
                sqlite3_db_cacheflush(handle);
                check(end, fileGrowth(), 0);
            } while (stored < count);
            if (!reserve_ || count == 0)
                return;
            sqlite3_db_cacheflush(handle);
            // The file's growth is held before the commit: once the log is copied into it, the rows
            // are the user's, and a disk filled meanwhile must not leave them half in the file. A
            // file system that cannot hold blocks ahead has the copy find its room as before.
            const int64_t growth = fileGrowth();
            const int fd = OpenFiles::heldHere(file, true);
            const int64_t size = blocksOf(file).first;
            if (growth > 0 && fd >= 0) {
                if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, size, growth) == 0)
                    held = Held{fd, size, growth};
                else if (errno == ENOSPC)
                    throw DiskFull(DiskReserve::fullScanText);
            }
            check(count, growth, growth);
        });
    } catch (const std::exception& error) {
        // Nothing was committed: the room the scan took is given back, the file's as it was, and
        // the log cut back to what it held before.
        if (held.fd >= 0)
            ::fallocate(held.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, held.from, held.length);
        if (reserve_ && reserve_->nearlyFull()) {
            cutLogTo(*writer_, logFile(), logBefore);
        } else if (reserve_) {
            writer_->truncateLog();
            keepReserve();
        }
        if (!isDiskFull(error))
            throw;
        throw DiskFull(DiskReserve::fullScanText);
    }
    if (reserve_) {
        cutLogBack();
        keepReserve();
    }
}

void AppDatabase::writeInBatches(std::stop_token stop, size_t count, size_t batchRows,
                                 const std::function<void(Connection&, size_t, size_t)>& insert) {
    if (!scansInMemory_) {
        try {
            writeInBatchesOnDisk(stop, count, batchRows, insert);
            return;
        } catch (const DiskFull&) {
            if (!reserve_)
                throw;
        }
        holdScansInMemory();
    }
    writer_->write(std::move(stop), [&](Connection& connection) {
        size_t stored = 0;
        do {
            const size_t end = std::min(count, stored + batchRows);
            insert(connection, stored, end);
            stored = end;
        } while (stored < count);
    });
}

void AppDatabase::cutLogBack() const {
    // Far from full, the room is held past the log's end again at once (keepReserve).
    if (!reserve_->nearlyFull()) {
        writer_->truncateLog();
        return;
    }
    cutLogTo(*writer_, logFile(), logRoom_);
}

namespace {

// The statement that made a table or index of the file, made again among the temporary ones.
std::string inTemp(const std::string& sql) {
    constexpr std::string_view table = "CREATE TABLE ";
    if (sql.starts_with(table))
        return "CREATE TEMP TABLE " + sql.substr(table.size());
    // The index's name, after "CREATE [UNIQUE] INDEX [IF NOT EXISTS] ", goes into the temporary
    // schema, and its table with it.
    auto name = sql.find("INDEX ");
    if (!sql.starts_with("CREATE ") || name == std::string::npos)
        throw Error("Unexpected schema statement: " + sql);
    name += 6;
    constexpr std::string_view ifNew = "IF NOT EXISTS ";
    if (sql.compare(name, ifNew.size(), ifNew) == 0)
        name += ifNew.size();
    return sql.substr(0, name) + "temp." + sql.substr(name);
}

// The key column of one of the scans' tables.
std::string keyOf(Connection& connection, const std::string& table) {
    auto key = connection.scalar<std::string>("SELECT name FROM pragma_table_info(?) WHERE pk = 1", table);
    if (!key)
        throw Error("No key in " + table);
    return *key;
}

} // namespace

void AppDatabase::holdScansInMemory() {
    if (!reserve_ || scansInMemory_)
        return;
    writer_->onWriter([&](Connection& connection) {
        auto& database = connection.database();
        // Temporary tables in memory, never in a file of their own; only outside a transaction.
        database.exec("PRAGMA temp_store = MEMORY");
        // The rows come over as they are, parents and children in whatever order.
        database.exec("PRAGMA foreign_keys = OFF");
        database.exec("BEGIN IMMEDIATE");
        try {
            std::vector<std::pair<std::string, std::string>> statements;
            for (const char* table : scanTables)
                connection.each(
                    "SELECT type, sql FROM main.sqlite_master WHERE tbl_name = ? AND sql IS NOT NULL "
                    "ORDER BY type = 'index'",
                    [&](const SQLite::Statement& row) {
                        statements.emplace_back(row.getColumn(0).getString(), row.getColumn(1).getString());
                    },
                    std::string(table));
            for (const auto& [type, sql] : statements)
                if (type == "table")
                    database.exec(inTemp(sql));
            for (const char* table : scanTables)
                database.exec(std::string("INSERT INTO temp.") + table + " SELECT * FROM main." + table);
            for (const auto& [type, sql] : statements)
                if (type == "index")
                    database.exec(inTemp(sql));
            database.exec("COMMIT");
        } catch (...) {
            try {
                database.exec("ROLLBACK");
            } catch (const std::exception&) {
            }
            database.exec("PRAGMA foreign_keys = ON");
            throw;
        }
        database.exec("PRAGMA foreign_keys = ON");
    });
    scansInMemory_ = true;
    writer_->readThroughWriter(true);
}

bool AppDatabase::holdScansInMemoryWhereFull() {
    if (reserve_ && !scansInMemory_ && reserve_->nearlyFull())
        holdScansInMemory();
    return scansInMemory_;
}

bool AppDatabase::storeScansHeld() {
    if (!scansInMemory_)
        return true;
    // All of it twice, in the log and in the file (three times where the file's writes are copied):
    // more than the rows that changed, never less.
    const int64_t held = writer_->read([](Connection& connection) {
        return connection.scalar<int64_t>("PRAGMA temp.page_count").value_or(0) *
               connection.scalar<int64_t>("PRAGMA temp.page_size").value_or(0);
    });
    if (!leavesRoom((copiesWrites_ ? 3 : 2) * held, held))
        return false;
    bool stored = false;
    writer_->onWriter([&](Connection& connection) {
        auto& database = connection.database();
        // Replaced rows take nothing with them: what the memory holds is whole already.
        database.exec("PRAGMA foreign_keys = OFF");
        database.exec("BEGIN IMMEDIATE");
        try {
            for (const char* name : scanTables) {
                const std::string table(name);
                const std::string key = keyOf(connection, table);
                database.exec("DELETE FROM main." + table + " WHERE " + key + " NOT IN (SELECT " + key +
                              " FROM temp." + table + ")");
                database.exec("INSERT OR REPLACE INTO main." + table + " SELECT * FROM temp." + table +
                              " EXCEPT SELECT * FROM main." + table);
            }
            for (const char* table : scanTables)
                database.exec(std::string("DROP TABLE temp.") + table);
            database.exec("COMMIT");
            stored = true;
        } catch (const std::exception& error) {
            try {
                database.exec("ROLLBACK");
            } catch (const std::exception&) {
            }
            database.exec("PRAGMA foreign_keys = ON");
            if (!isDiskFull(error))
                throw;
            return;
        }
        database.exec("PRAGMA foreign_keys = ON");
        database.exec("PRAGMA temp_store = DEFAULT");
    });
    if (!stored) {
        cutLogBack();
        return false;
    }
    writer_->readThroughWriter(false);
    scansInMemory_ = false;
    cutLogBack();
    keepReserve();
    return true;
}

// What the user needs of a nearly full disk once the program closes: to save a file of 1 MB and to
// make a folder. On btrfs a folder or a file made takes metadata, which grows only into the room
// no chunk holds yet; data that outgrows its chunks takes that room a whole data chunk at a time.
bool AppDatabase::leavesRoom(int64_t more, int64_t givenBack) const {
    if (!reserve_)
        return true;
    constexpr int64_t userData = 1024 * 1024;
    // btrfs sets aside metadata for a few items at every level of its trees for each change: some
    // 1.25 MB for a folder made with 16 KB nodes, as much again for a file, besides what it keeps
    // for its own commits.
    constexpr int64_t userMetadata = 4 * 1024 * 1024;
    // A few of the database's pages besides, for what the file system keeps of them.
    constexpr int64_t slack = 4 * 65536;
    // Read after the disk's last writes are committed where that matters.
    const auto free = reserve_->freeBytes();
    if (!free)
        return true;
    const std::filesystem::path folder = reserve_->file().parent_path();
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto space = fd ? CopyOnWrite::space(fd.get()) : std::nullopt;
    if (!space)
        return *free >= more + slack && *free - more + givenBack >= userData + slack;
    // Data chunks the writes would need beyond what the present ones hold free, each taking what
    // a chunk takes of the unallocated room where that much is left.
    const int64_t beyond = std::max<int64_t>(0, more + slack - space->dataFree);
    int64_t unallocated = space->unallocated;
    int64_t dataFree = space->dataFree;
    for (int64_t wanted = beyond; wanted > 0;) {
        const int64_t chunk = std::min(space->dataChunk, unallocated / space->dataCopies);
        if (chunk <= 0)
            return false;
        unallocated -= chunk * space->dataCopies;
        dataFree += chunk;
        wanted -= chunk;
    }
    dataFree += givenBack - more - slack;
    if (space->mixed)
        return dataFree + unallocated / space->dataCopies >= userData + userMetadata;
    const int64_t metadata = space->metadataFree + unallocated / space->metadataCopies;
    if (metadata < userMetadata)
        return false;
    // Data beyond its chunks only from what metadata does not need.
    const int64_t spare = std::max<int64_t>(0, unallocated - userMetadata * space->metadataCopies);
    return dataFree + spare / space->dataCopies >= userData;
}

bool AppDatabase::roomToCheckpoint() const {
    if (!reserve_)
        return true;
    const auto free = reserve_->freeBytes();
    if (!free)
        return true;
    struct stat file {};
    if (::stat((reserve_->file().parent_path() / fileName).c_str(), &file) != 0)
        return true;
    // Asked after a write too, where nothing may be thrown.
    std::pair<int64_t, int64_t> size;
    try {
        size = writer_->read([](Connection& connection) {
            return std::pair(connection.scalar<int64_t>("PRAGMA page_count").value_or(0),
                             connection.scalar<int64_t>("PRAGMA page_size").value_or(0));
        });
    } catch (const std::exception&) {
        return true;
    }
    const auto [pages, pageSize] = size;
    const int64_t growth = pages * pageSize - static_cast<int64_t>(file.st_size);
    // A page besides for what the file system keeps of the file's new blocks.
    return growth <= 0 || *free >= growth + pageSize;
}

std::filesystem::path AppDatabase::folder() {
    return SystemFolders::applicationSupport() / folderName;
}

std::shared_ptr<AppDatabase> AppDatabase::onDisk() {
    auto directory = folder();
    prepareFolder(directory);
    auto file = directory / fileName;
    // Opening writes too: SQLite grows its shared-memory index and write-ahead log before the first
    // read, and on a full disk that fails as an I/O error. A connection holding the file alone
    // keeps its index in memory and writes its log into the room the log holds, so it needs no
    // new block: the program still shows what the database holds and records runs. The reserve is
    // kept for a run's journal (given up, its room would go to root where root filled the disk, or
    // to another program filling it); only where even that open fails does the loan give way, and
    // then the reserve. The database makes them again once it is open.
    DiskReserve reserve(directory);
    auto open = [&](bool alone) {
        const bool copiesWrites = restrictFiles(file);
        auto pool = alone ? DatabasePool::openFileAlone(file) : DatabasePool::openFile(file);
        if (chmod(file.c_str(), 0600) != 0)
            throwErrno(file.string());
        return std::shared_ptr<AppDatabase>(new AppDatabase(std::move(pool), reserve, copiesWrites));
    };
    auto noRoom = [&](const std::exception& error) {
        if (const auto* system = dynamic_cast<const std::system_error*>(&error))
            return system->code() == std::errc::no_space_on_device;
        return isDiskFull(error, &reserve);
    };
    // Where the disk plainly has no room, the file is opened alone first: one connection, with no
    // readers or checkpointer to keep. The file alone is refused as busy while another connection
    // has it open.
    const bool full = reserve.diskFull();
    auto busy = [](const std::exception& error) {
        const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
        return sqlite && (sqlite->getErrorCode() & 0xff) == SQLITE_BUSY;
    };
    for (bool retried = false; !retried || reserve.lend() || reserve.release(); retried = true) {
        for (const bool alone : {full, !full}) {
            try {
                return open(alone);
            } catch (const std::exception& error) {
                if (!noRoom(error) && !(alone && busy(error)))
                    throw;
            }
        }
    }
    throw DiskFull(DiskReserve::fullText);
}

std::shared_ptr<AppDatabase> AppDatabase::inMemory() {
    return std::shared_ptr<AppDatabase>(new AppDatabase(DatabasePool::openMemory()));
}

} // namespace kestrova
