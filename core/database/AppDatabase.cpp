#include "database/AppDatabase.h"

#include "database/Migrations.h"
#include "UniqueFd.h"
#include "platform/CopyOnWrite.h"
#include "platform/FolderLock.h"
#include "platform/OpenFiles.h"
#include "platform/SystemFolders.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrova {
namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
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
}

AppDatabase::~AppDatabase() {
    // A log grown past the room it holds keeps its blocks through the close, and from start to
    // start: it is copied into the file and cut back to nothing where the disk can take its pages.
    if (reserve_) {
        struct stat log {};
        if (::stat(logFile().c_str(), &log) == 0 && log.st_size > DiskReserve::logBytes && roomToCheckpoint())
            writer_->truncateLog();
    }
    writer_.reset();
    keepReserve();
}

void AppDatabase::keepReserve() const {
    if (!reserve_)
        return;
    reserve_->keep();
    // While SQLite has the log open, through its descriptor (see restrictFiles); closed, the file is
    // made for the next start to write into.
    if (const int log = OpenFiles::heldHere(logFile(), true); log >= 0)
        reserve_->keepPastEnd(log, DiskReserve::logBytes);
    else if (!writer_)
        reserve_->keepPastEnd(logFile(), DiskReserve::logBytes);
}

void AppDatabase::giveWayWhereWritesWait() const {
    if (!reserve_ || !CopyOnWrite::under(reserve_->file().parent_path()))
        return;
    // Only once the disk could not take even one of the database's pages for a while: one still
    // filling (another program writing to its last block) would take the reserve's room as well.
    constexpr int64_t page = 65536;
    const auto free = reserve_->freeBytes();
    const auto now = std::chrono::steady_clock::now();
    if (!free || *free >= page)
        fullSince_.reset();
    else if (!fullSince_)
        fullSince_ = now;
    else if (now - *fullSince_ >= fullFor)
        reserve_->release();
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

void AppDatabase::writeInBatches(std::stop_token stop, size_t count, size_t batchRows,
                                 const std::function<void(Connection&, size_t, size_t)>& insert,
                                 const std::function<void(Connection&)>& undo) {
    struct Pages {
        int64_t count = 0, free = 0;
    };
    auto pagesOf = [](Connection& connection) {
        return Pages{connection.scalar<int64_t>("PRAGMA page_count").value_or(0),
                     connection.scalar<int64_t>("PRAGMA freelist_count").value_or(0)};
    };
    size_t stored = 0;
    try {
        restartLogWhereRoom();
        do {
            const size_t end = std::min(count, stored + batchRows);
            // A log that could not be copied into the file would grow by every batch after it.
            if (stored > 0 && !roomToCheckpoint())
                throw DiskFull(DiskReserve::fullScanText);
            writer_->write(stop, [&](Connection& connection) {
                const Pages before = stored == 0 && reserve_ ? pagesOf(connection) : Pages{};
                insert(connection, stored, end);
                if (stored > 0 || !reserve_ || end == 0)
                    return;
                // Free pages are taken first; the file grows by the rest, in the database's pages.
                const Pages after = pagesOf(connection);
                const int64_t used = (after.count - before.count) + (before.free - after.free);
                const int64_t all = (used * static_cast<int64_t>(count) + static_cast<int64_t>(end) - 1) /
                                    static_cast<int64_t>(end);
                const int64_t pageSize = connection.scalar<int64_t>("PRAGMA page_size").value_or(0);
                int64_t growth = std::max<int64_t>(0, all - before.free) * pageSize;
                // A file whose writes are copied takes new room for every page put back from the
                // log, and its old blocks stay held while their extent is still partly in use.
                if (copiesWrites_)
                    growth += all * pageSize;
                const auto free = reserve_->freeBytes();
                // A batch's pages besides, for the log where it outgrows the room it holds.
                if (free && *free < growth + (used + 1) * pageSize)
                    throw DiskFull(DiskReserve::fullScanText);
            });
            stored = end;
            restartLogWhereRoom();
        } while (stored < count);
    } catch (const std::exception& error) {
        if (!isDiskFull(error))
            throw;
        // Taking rows out writes too; the reserve gives way for it as for a run's rows.
        try {
            writeUsingReserve(undo);
        } catch (const std::exception&) {
        }
        throw DiskFull(DiskReserve::fullScanText);
    }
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
    // kept for a run's writes (given up, its room would go to root where root filled the disk);
    // only where even that open fails does it give way. The database makes the reserve again once
    // it is open.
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
    // Where the disk plainly has no room, the shared index is tried only after the file alone: the
    // page SQLite maps can be refused only when first touched, and that ends the program (SIGBUS).
    // The file alone is refused as busy while another connection has it open, whose index is there.
    const bool full = reserve.diskFull();
    auto busy = [](const std::exception& error) {
        const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
        return sqlite && (sqlite->getErrorCode() & 0xff) == SQLITE_BUSY;
    };
    for (bool retried = false; !retried || reserve.release(); retried = true) {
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
