#include "removal/RunJournal.h"
#include "platform/CopyOnWrite.h"

#include "database/AppDatabase.h"
#include "database/DiskReserve.h"
#include "platform/Volumes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace kestrova {
namespace {

// One entry a line, its fields apart by tabs. A field is any text, a path included (not always
// UTF-8): the few bytes that would break a line or a field, and the escape itself, are written %XX.
std::string escaped(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r' || c == '\0') {
            static constexpr char hex[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescaped(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && i + 2 < field.size() && digit(field[i + 1]) >= 0 && digit(field[i + 2]) >= 0) {
            out += static_cast<char>(digit(field[i + 1]) * 16 + digit(field[i + 2]));
            i += 2;
        } else {
            out += field[i];
        }
    }
    return out;
}

// An absent value is "-", a present one "+" and the value.
std::string optionalField(const std::optional<std::string>& value) {
    return value ? "+" + escaped(*value) : "-";
}

std::optional<std::string> optionalValue(std::string_view field) {
    if (field.starts_with('+'))
        return unescaped(field.substr(1));
    return std::nullopt;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

[[noreturn]] void throwErrno(int error, const std::filesystem::path& file) {
    throw std::system_error(error, std::generic_category(), file.string());
}

} // namespace

std::optional<std::filesystem::path> RunJournal::runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/')
        return std::nullopt;
    return std::filesystem::path(runtime) / AppDatabase::folderName / folderName;
}

int RunJournal::openIn(const std::filesystem::path& runs, int64_t room, int64_t linesFrom) {
    // The runtime folder's own folder is made as the user's, as the database's is.
    if (!runs.parent_path().empty() && ::mkdir(runs.parent_path().c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    if (::mkdir(runs.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    const auto file = runs / file_.filename();
    // Made whole under another name and then put in place: a journal made anew in its own folder
    // replaces the old one at once, never leaving its lines half copied under its name.
    const auto making = std::filesystem::path(file.string() + ".new");
    ::unlink(making.c_str());
    UniqueFd fd(::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return errno;
    // Its header, then its lines from `linesFrom` on (those before are in the database).
    const int64_t from = linesFrom < 0 ? headerEnd_ : std::clamp(linesFrom, headerEnd_, written_);
    const int64_t written = headerEnd_ + (written_ - from);
    int error = ::posix_fallocate(fd.get(), 0, std::max({room, chunkBytes, written}));
    auto copy = [&](int64_t at, int64_t to, int64_t length) {
        for (int64_t done = 0; error == 0 && done < length;) {
            char buffer[65536];
            const ssize_t got = ::pread(fd_.get(), buffer,
                                        static_cast<size_t>(std::min<int64_t>(sizeof buffer, length - done)),
                                        at + done);
            if (got <= 0 || ::pwrite(fd.get(), buffer, static_cast<size_t>(got), to + done) != got)
                error = got < 0 ? errno : EIO;
            else
                done += got;
        }
    };
    // What is written already goes first, whole, before the journal counts as moved.
    if (fd_) {
        copy(0, 0, std::min(headerEnd_, written_));
        copy(from, headerEnd_, written_ - from);
    }
    if (error == 0 && ::rename(making.c_str(), file.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(making.c_str());
        return error;
    }
    if (fd_ && file != file_)
        ::unlink(file_.c_str());
    file_ = file;
    fd_ = std::move(fd);
    written_ = written;
    taken_ = std::max({room, chunkBytes, written_});
    highest_ = written_;
    return 0;
}

bool RunJournal::roomRefused(int error) {
    return error == ENOSPC || error == EDQUOT;
}

RunJournal RunJournal::begin(AppDatabase& db, CleanupRun& run) {
    RunJournal journal;
    const auto folder = db.fileFolder();
    if (!folder)
        return journal;
    journal.file_ = *folder / folderName / (run.id + suffix);
    // Beside the database where its disk takes the journal, in the runtime folder where it does not.
    if (const int error = journal.openIn(*folder / folderName, chunkBytes); roomRefused(error)) {
        // The disk is full: on btrfs the reserve's room goes to what only the disk can take, the
        // database's rows and the Trash's records of the items it takes. Elsewhere it is kept:
        // where root filled the disk, blocks given up would go to root.
        if (CopyOnWrite::under(*folder))
            db.releaseReserve();
        const auto runtime = runtimeFolder();
        if (!runtime || journal.openIn(*runtime, chunkBytes) != 0)
            throw AppDatabase::DiskFull(DiskReserve::fullText);
        journal.inMemory_ = true;
    } else if (error != 0) {
        throwErrno(error, journal.file_);
    }
    journal.diskFolder_ = *folder / folderName;
    journal.append("R\t" + escaped(run.id) + "\t" + optionalField(run.owner));
    const auto points = Volumes::mountPoints();
    for (const auto& point : points)
        journal.append("M\t" + escaped(point));
    journal.headerEnd_ = journal.written_;
    // Removing small files gives btrfs no room for data (they live in its metadata): a journal
    // that kept every line would need room the disk has not. Elsewhere the removals make the room
    // it grows into.
    journal.overwrites_ = journal.inMemory_ || CopyOnWrite::under(journal.diskFolder_);
    run.mounts = mountsText(points);
    return journal;
}

void RunJournal::keepFolder(const AppDatabase& db) {
    if (const auto folder = db.fileFolder()) {
        ::mkdir((*folder / folderName).c_str(), 0700);
        // Made before its folder was, it still writes new journals in place.
        CopyOnWrite::writeInPlaceBelow(*folder / folderName);
    }
}

bool RunJournal::makeRoom(size_t items, size_t pathBytes) {
    if (!fd_)
        return true;
    if (lost_)
        return false;
    // A row holds its path and an error text that may name it again, besides a few short fields.
    const auto needed = static_cast<int64_t>(items * 1024 + pathBytes * 3);
    while (taken_ - written_ - static_cast<int64_t>(pending_.size()) < needed) {
        int error = ::posix_fallocate(fd_.get(), taken_, chunkBytes);
        if (roomRefused(error) && CopyOnWrite::commit(fd_.get()))
            error = ::posix_fallocate(fd_.get(), taken_, chunkBytes);
        if (error == 0) {
            taken_ += chunkBytes;
            continue;
        }
        // The disk takes no more: the journal goes on in the runtime folder, its lines with it.
        const auto runtime = runtimeFolder();
        if (!roomRefused(error) || inMemory_ || !runtime || openIn(*runtime, written_ + needed) != 0)
            return false;
        inMemory_ = true;
        overwrites_ = true;
    }
    return true;
}

void RunJournal::append(std::string_view line) {
    if (!fd_)
        return;
    pending_ += line;
    pending_ += '\n';
    if (!slow_)
        flush();
}

bool RunJournal::flush() {
    if (!fd_ || pending_.empty())
        return true;
    std::string lines = std::move(pending_);
    pending_.clear();
    const auto size = static_cast<int64_t>(lines.size());
    // Over lines already in the database: a zero byte ends the journal there, as the room taken
    // and not yet written does.
    if (written_ + size < highest_)
        lines += '\0';
    // Lines longer than what makeRoom() foresaw take more room when there is some; never more
    // than was taken, or they could be cut short by the disk.
    if (written_ + static_cast<int64_t>(lines.size()) > taken_ && (lost_ || !makeRoom(0, lines.size()))) {
        lost_ = true;
        return false;
    }
    // What a refused or short write left of a line has no line end: the reader drops it, and the
    // next lines are written over it.
    const auto start = std::chrono::steady_clock::now();
    bool committed = false;
    for (size_t done = 0; done < lines.size();) {
        const ssize_t wrote = ::pwrite(fd_.get(), lines.data() + done, lines.size() - done,
                                       written_ + static_cast<int64_t>(done));
        if (wrote < 0 && errno == EINTR)
            continue;
        // Once, after a commit of the disk (CopyOnWrite): the room may be there then.
        if (wrote < 0 && roomRefused(errno) && !committed && (committed = CopyOnWrite::commit(fd_.get())))
            continue;
        if (wrote <= 0) {
            lost_ = true;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    slow_ = std::chrono::steady_clock::now() - start >= slowWrite;
    written_ += size;
    highest_ = std::max(highest_, written_ + static_cast<int64_t>(lines.size()) - size);
    return true;
}

void RunJournal::stored(int64_t upTo) {
    if (!fd_ || lost_ || !flush())
        return;
    upTo = std::clamp(upTo < 0 ? written_ : upTo, headerEnd_, written_);
    // What the database holds is no longer needed here: the journal goes back beside it, where the
    // removals have given the disk room for it, with its run's own lines and those written since.
    // Only where the disk shows room: a full btrfs disk asked for some commits everything first.
    struct statvfs disk {};
    if (inMemory_ && ::statvfs(diskFolder_.c_str(), &disk) == 0 &&
        static_cast<int64_t>(disk.f_bavail * disk.f_frsize) >= 2 * chunkBytes + (written_ - upTo) &&
        openIn(diskFolder_, chunkBytes + (written_ - upTo), upTo) == 0) {
        untouchedFrom_ = std::max(headerEnd_, untouchedFrom_ - (upTo - headerEnd_));
        inMemory_ = false;
        overwrites_ = CopyOnWrite::under(diskFolder_);
        return;
    }
    // Every line is stored: the next ones go over them. Lines that came while the batch was
    // stored keep the journal as it is: made anew without the stored lines, it would take room a
    // full disk needs for the database's log.
    if (overwrites_ && upTo == written_)
        written_ = headerEnd_;
}

bool RunJournal::taking(std::span<const std::string> findingIds) {
    if (!fd_)
        return true;
    // Untouched as yet: the batch stored next does not hold their rows.
    if (untouched_.empty())
        untouchedFrom_ = written_ + static_cast<int64_t>(pending_.size());
    for (const auto& id : findingIds) {
        append("T\t" + escaped(id));
        untouched_.insert(id);
    }
    return flush() && !lost_;
}

bool RunJournal::takingFile(const std::string& findingId, const std::string& path) {
    append("F\t" + escaped(findingId) + "\t" + escaped(path));
    return flush() && !lost_;
}

void RunJournal::logged(const CleanupLog& row) {
    if (row.findingId)
        untouched_.erase(*row.findingId);
    append("L\t" + escaped(row.id) + "\t" + optionalField(row.findingId) + "\t" + escaped(row.path) + "\t" +
           escaped(row.action) + "\t" + std::to_string(row.bytes) + "\t" + (row.ok ? "1" : "0") + "\t" +
           optionalField(row.error) + "\t" + (row.viaHelper ? "1" : "0") + "\t" + escaped(row.at));
}

void RunJournal::gonePath(const std::string& path) {
    append("P\t" + escaped(path));
}

void RunJournal::goneApp(const std::string& bundleId) {
    append("A\t" + escaped(bundleId));
}

void RunJournal::ended(CleanupRun::Status status) {
    // Written even after a lost line: the run touched nothing since, and the status is true.
    append("E\t" + std::string(rawValue(status)));
    spare();
}

void RunJournal::spare() {
    flush();
    if (fd_ && ::ftruncate(fd_.get(), written_) == 0)
        taken_ = written_;
}

void RunJournal::keepBesideDatabase() {
    if (fd_ && inMemory_ && !lost_ && flush() && openIn(diskFolder_, written_, headerEnd_) == 0) {
        inMemory_ = false;
        spare();
    }
}

std::string RunJournal::mountsText(const std::vector<std::string>& points) {
    std::string text;
    for (const auto& point : points)
        text += escaped(point) + "\n";
    return text;
}

std::vector<std::string> RunJournal::mountsOf(const std::string& text) {
    std::vector<std::string> points;
    size_t start = 0;
    for (size_t newline; (newline = text.find('\n', start)) != std::string::npos; start = newline + 1)
        points.push_back(unescaped(std::string_view(text).substr(start, newline - start)));
    return points;
}

bool RunJournal::trim(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The reader stops at the first zero byte: nothing after it is read.
    std::vector<char> buffer(64 * 1024);
    int64_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(fd.get(), buffer.data(), buffer.size(), at);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (const void* zero = std::memchr(buffer.data(), 0, static_cast<size_t>(got))) {
            at += static_cast<const char*>(zero) - buffer.data();
            break;
        }
        at += got;
    }
    const int64_t held = st.st_blocks * 512;
    return (at < st.st_size || held > st.st_size) && ::ftruncate(fd.get(), at) == 0 &&
           ::fstat(fd.get(), &st) == 0 && st.st_blocks * 512 < held;
}

void RunJournal::setAside(const std::filesystem::path& file, const std::vector<std::string>& reasons) {
    std::error_code ignored;
    const auto aside = file.string() + setAsideSuffix;
    std::filesystem::rename(file, aside, ignored);
    std::ofstream why(aside + ".why", std::ios::binary | std::ios::app);
    for (const auto& reason : reasons)
        why << reason << '\n';
}

void RunJournal::remove() {
    if (!fd_)
        return;
    fd_.reset();
    ::unlink(file_.c_str());
}

std::vector<std::filesystem::path> RunJournal::in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> folders{folder / folderName};
    if (auto runtime = runtimeFolder())
        folders.push_back(std::move(*runtime));
    for (const auto& runs : folders) {
        std::error_code error;
        for (std::filesystem::directory_iterator entry(runs, error), end; !error && entry != end;
             entry.increment(error))
            if (entry->path().extension() == suffix && entry->is_regular_file(error))
                files.push_back(entry->path());
    }
    return files;
}

std::optional<RunJournal::Contents> RunJournal::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    Contents contents;
    std::string line;
    // A journal may be large; it is taken a line at a time. A line without its end was cut short.
    while (std::getline(in, line) && !in.eof()) {
        // The room taken and not yet written reads as zeros: the journal ends there.
        if (auto end = line.find('\0'); end != std::string::npos)
            break;
        const auto fields = fieldsOf(line);
        const std::string_view kind = fields[0];
        if (kind == "R" && fields.size() == 3) {
            contents.runId = unescaped(fields[1]);
            contents.owner = optionalValue(fields[2]);
        } else if (kind == "M" && fields.size() == 2) {
            contents.mounts.push_back(unescaped(fields[1]));
        } else if (kind == "T" && fields.size() == 2) {
            contents.taken.insert(unescaped(fields[1]));
        } else if (kind == "F" && fields.size() == 3) {
            contents.takenFiles.emplace_back(unescaped(fields[1]), unescaped(fields[2]));
        } else if (kind == "L" && fields.size() == 10) {
            CleanupLog row;
            row.id = unescaped(fields[1]);
            row.runId = contents.runId;
            row.findingId = optionalValue(fields[2]);
            row.path = unescaped(fields[3]);
            row.action = unescaped(fields[4]);
            // Whatever stands there: a size that is no 64-bit number leaves the line out, said.
            size_t used = 0;
            try {
                row.bytes = std::stoll(std::string(fields[5]), &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != fields[5].size()) {
                contents.unreadable.push_back(unescaped(fields[1]) + " " + unescaped(fields[3]));
                continue;
            }
            row.ok = fields[6] == "1";
            row.error = optionalValue(fields[7]);
            row.viaHelper = fields[8] == "1";
            row.at = unescaped(fields[9]);
            contents.rows.push_back(std::move(row));
        } else if (kind == "P" && fields.size() == 2) {
            contents.gonePaths.push_back(unescaped(fields[1]));
        } else if (kind == "A" && fields.size() == 2) {
            contents.goneApps.push_back(unescaped(fields[1]));
        } else if (kind == "E" && fields.size() == 2) {
            contents.ended = fromRawValue<CleanupRun::Status>(fields[1]);
        }
    }
    if (contents.runId.empty())
        return std::nullopt;
    return contents;
}

} // namespace kestrova
