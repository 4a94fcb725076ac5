#include "database/AppDatabase.h"

#include "database/Migrations.h"
#include "platform/SystemFolders.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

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
    if (chmod(folder.c_str(), 0700) != 0)
        throwErrno(folder.string());
}

// SQLite creates its -wal and -shm files with the main file's mode, so the main file is made
// 0600 before SQLite first opens it; leftovers from an older open are narrowed too.
void restrictFiles(const std::filesystem::path& file) {
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throwErrno(file.string());
    int status = fchmod(fd, 0600);
    int savedErrno = errno;
    close(fd);
    if (status != 0) {
        errno = savedErrno;
        throwErrno(file.string());
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        auto companion = file.string() + suffix;
        if (chmod(companion.c_str(), 0600) != 0 && errno != ENOENT)
            throwErrno(companion);
    }
}

} // namespace

AppDatabase::AppDatabase(std::unique_ptr<DatabasePool> writer, std::optional<DiskReserve> reserve)
    : writer_(std::move(writer)), reserve_(std::move(reserve)) {
    Migrations::migrate(*writer_);
    keepReserve();
}

bool AppDatabase::isDiskFull(const std::exception& error) const {
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    if (!sqlite)
        return false;
    // The primary code, whether or not the connection reports extended ones.
    const int code = sqlite->getErrorCode() & 0xff;
    if (code == SQLITE_FULL)
        return true;
    return code == SQLITE_IOERR && reserve_ && reserve_->diskFull();
}

std::filesystem::path AppDatabase::folder() {
    return SystemFolders::applicationSupport() / folderName;
}

std::shared_ptr<AppDatabase> AppDatabase::onDisk() {
    auto directory = folder();
    prepareFolder(directory);
    auto file = directory / fileName;
    restrictFiles(file);
    auto pool = DatabasePool::openFile(file);
    if (chmod(file.c_str(), 0600) != 0)
        throwErrno(file.string());
    return std::shared_ptr<AppDatabase>(new AppDatabase(std::move(pool), DiskReserve(directory)));
}

std::shared_ptr<AppDatabase> AppDatabase::inMemory() {
    return std::shared_ptr<AppDatabase>(new AppDatabase(DatabasePool::openMemory()));
}

} // namespace kestrova
