#include "removal/RunJournal.h"
#include "platform/CopyOnWrite.h"

#include "database/AppDatabase.h"
#include "database/DiskReserve.h"
#include "platform/Volumes.h"

#include <algorithm>
#include <array>
#include <charconv>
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

// A whole 64-bit number, nothing else.
std::optional<int64_t> number(std::string_view field) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size() || field.empty())
        return std::nullopt;
    return value;
}

// A finding's id as the program makes them (a UUID in lower-case hex, 36 characters) is most of an
// item's line in the plan of a scan held in memory: written as its 16 bytes in base64url, it takes
// 22. Any other id is written as it is, after "=".
constexpr std::string_view base64url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr size_t uuidTextSize = 36;
constexpr size_t packedIdSize = 22;

std::string idField(const std::string& id) {
    auto isDash = [](size_t at) { return at == 8 || at == 13 || at == 18 || at == 23; };
    std::array<uint8_t, 16> bytes{};
    bool uuid = id.size() == uuidTextSize;
    for (size_t at = 0, nibble = 0; uuid && at < id.size(); ++at) {
        const char c = id[at];
        if (isDash(at)) {
            uuid = c == '-';
            continue;
        }
        const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        uuid = value >= 0;
        bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] << 4 | (value & 0xf));
        ++nibble;
    }
    if (!uuid)
        return "=" + escaped(id);
    std::string packed;
    uint32_t bits = 0;
    int held = 0;
    for (const uint8_t byte : bytes) {
        bits = (bits << 8 | byte) & 0x3fff;
        for (held += 8; held >= 6; held -= 6)
            packed += base64url[(bits >> (held - 6)) & 0x3f];
    }
    packed += base64url[(bits << (6 - held)) & 0x3f];
    return packed;
}

std::optional<std::string> idOf(std::string_view field) {
    if (field.starts_with('='))
        return unescaped(field.substr(1));
    if (field.size() != packedIdSize)
        return std::nullopt;
    std::array<uint8_t, 16> bytes{};
    uint32_t bits = 0;
    int held = 0;
    size_t filled = 0;
    for (const char c : field) {
        const auto value = base64url.find(c);
        if (value == std::string_view::npos)
            return std::nullopt;
        bits = (bits << 6 | static_cast<uint32_t>(value)) & 0x3fff;
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes[filled++] = static_cast<uint8_t>(bits >> held);
        }
    }
    // The last character's bits past the 16 bytes are zero in what idField() writes.
    if ((bits & ((1u << held) - 1)) != 0)
        return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    id.reserve(uuidTextSize);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += hex[bytes[i] >> 4];
        id += hex[bytes[i] & 0xf];
    }
    return id;
}

// What the journal says of the findings of a scan held in memory before the run touches any, in
// the order the run takes them: each item's line, after the line of its folder, category and kind
// where it is the first of them there. An item is named after by its place (its key, below
// zero), a folder by its own. `upTo[n]` is where the lines of the first n items end: those the
// room taken holds are written, and the run stops before the next.
struct HeldLines {
    std::string text;
    std::vector<size_t> upTo{0};
};

// An item's flags, one digit: it needs the helper (1), its folder is kept and emptied (2).
constexpr int needsHelperFlag = 1;
constexpr int keepsFolderFlag = 2;

HeldLines heldLines(std::span<const Finding* const> held) {
    HeldLines lines;
    std::map<std::string, size_t, std::less<>> folders;
    for (const auto* finding : held) {
        const auto slash = finding->path.rfind('/');
        const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
        auto [folder, made] = folders.try_emplace(
            std::string(rawValue(finding->category)) + "\t" + optionalField(finding->kind) + "\t" +
                escaped(std::string_view(finding->path).substr(0, nameAt)),
            folders.size());
        if (made)
            lines.text += "D\t" + folder->first + "\n";
        const int flags =
            (finding->needsHelper ? needsHelperFlag : 0) | (finding->keepsFolder() ? keepsFolderFlag : 0);
        lines.text += "u\t" + std::to_string(folder->second) + "\t" + idField(finding->id) + "\t" +
                      std::to_string(finding->bytes) + "\t" +
                      (finding->inode ? std::to_string(*finding->inode) : std::string()) + "\t" +
                      static_cast<char>('0' + flags) + "\t" +
                      escaped(std::string_view(finding->path).substr(nameAt)) + "\n";
        lines.upTo.push_back(lines.text.size());
    }
    return lines;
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

int RunJournal::openIn(const std::filesystem::path& runs, int64_t room) {
    madeFiles_ = false;
    if (::mkdir(runs.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    UniqueFd fd(::open(file_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    madeFiles_ = static_cast<bool>(fd);
    if (!fd)
        return errno;
    if (const int error = allocate(fd.get(), 0, room); error != 0) {
        ::unlink(file_.c_str());
        return error;
    }
    fd_ = std::move(fd);
    taken_ = room;
    return 0;
}

int RunJournal::openReserve(const std::filesystem::path& reserve, int64_t room) {
    UniqueFd fd(::open(reserve.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ENOSPC;
    // Given up already, or the journal of another run (one the start could not store yet).
    if (st.st_blocks == 0 || DiskReserve::holdsJournal(fd.get()))
        return ENOSPC;
    // Whatever it held before reads as ended where the lines do.
    highest_ = st.st_size;
    taken_ = std::max<int64_t>(st.st_size, st.st_blocks * 512);
    if (taken_ < room && ::posix_fallocate(fd.get(), 0, room) == 0)
        taken_ = room;
    file_ = reserve;
    fd_ = std::move(fd);
    return 0;
}

int RunJournal::allocate(int fd, int64_t offset, int64_t length) {
    // Once more after a commit of the disk (CopyOnWrite): the room may be there then.
    int error = ::posix_fallocate(fd, offset, length);
    if (roomRefused(error) && CopyOnWrite::commit(fd))
        error = ::posix_fallocate(fd, offset, length);
    return error;
}

bool RunJournal::roomRefused(int error) {
    return error == ENOSPC || error == EDQUOT;
}

RunJournal RunJournal::begin(AppDatabase& db, CleanupRun& run, Plan plan,
                             std::span<const Finding* const> held) {
    RunJournal journal;
    const auto folder = db.fileFolder();
    if (!folder)
        return journal;
    const auto runs = *folder / folderName;
    const auto points = Volumes::mountPoints();
    std::string header = "R\t" + escaped(run.id) + "\t" + optionalField(run.owner) + "\n";
    for (const auto& point : points)
        header += "M\t" + escaped(point) + "\n";
    const auto described = heldLines(held);
    // How many of the items held in memory the room taken holds, each with room for its marks, and
    // the least a run needs besides.
    auto heldFitting = [&](int64_t taken) {
        const int64_t rest = taken - leastBytes - static_cast<int64_t>(header.size()) -
                             static_cast<int64_t>(plan.size()) * plannedItemBytes;
        size_t items = held.size();
        while (items > 0 && static_cast<int64_t>(described.upTo[items] + items * plannedItemBytes) > rest)
            --items;
        return items;
    };
    const auto room = chunkBytes + static_cast<int64_t>(plan.size() + held.size()) * plannedItemBytes +
                      static_cast<int64_t>(described.text.size());
    size_t heldPlanned = 0;
    // Room held is no promise that a write lands: a place counts once the header is in it, and with
    // it the plan of the items held in memory, for none may be touched before.
    auto landed = [&](int error) {
        if (error != 0)
            return false;
        // The plan must be whole before the first item is touched, and each item past the room
        // held is one the run cannot take: the room the disk still has a chunk at a time (the room
        // tried last is up to a quarter less than it has).
        if (!held.empty())
            journal.grow(static_cast<size_t>(room));
        heldPlanned = heldFitting(journal.taken_);
        if (held.empty() || heldPlanned > 0) {
            journal.pending_ = header;
            journal.pending_.append(described.text, 0, described.upTo[heldPlanned]);
            if (journal.flush())
                return true;
        }
        const auto file = journal.file_;
        const bool made = journal.madeFiles_;
        journal = RunJournal();
        journal.madeFiles_ = made;
        if (!isReserve(file))
            ::unlink(file.c_str());
        else if (UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
                 fd && DiskReserve::holdsJournal(fd.get()))
            discard(file);
        return false;
    };
    auto fresh = [&](int64_t bytes) {
        journal.file_ = runs / (run.id + suffix);
        return journal.openIn(runs, bytes);
    };
    int error = fresh(room);
    if (!roomRefused(error) && error != 0)
        throwErrno(error, runs / (run.id + suffix));
    bool ok = landed(error);
    // Without room for every item, what room the disk has, for as many items as it holds: the run
    // stops where the journal takes no more. A quarter less each time: halving left a third of the
    // room the reserve gave up unused, and a run of 100,000 items stopped short of its last ones.
    // Only where the file could be made: a disk whose metadata is full refuses it whatever its
    // size, each time after a commit of the whole disk.
    auto asMuchAsThereIs = [&] {
        for (int64_t less = room * 3 / 4; !ok && journal.madeFiles_ && less >= leastBytes;
             less = less * 3 / 4)
            ok = landed(fresh(less));
    };
    asMuchAsThereIs();
    // The disk has none: the room the program holds for its records, the reserve, is the run's
    // journal, which must be on the disk before anything is touched. Its file is written in place:
    // its blocks given up and asked for again could go to whatever fills the disk meanwhile
    // (root's own writes, another program's), and the next run would find no room to start on; a
    // disk whose metadata is full makes no new file nor name.
    const bool roomless = !ok;
    if (!ok && (ok = landed(journal.openReserve(*folder / DiskReserve::fileName, room))))
        journal.ofReserve_ = true;
    // Nowhere on the disk: the run touches nothing, as nothing it did could be told.
    if (!ok)
        throw AppDatabase::DiskFull(DiskReserve::fullText);
    for (size_t at = 0; at < heldPlanned; ++at)
        plan.emplace(held[at]->id, Planned{-static_cast<int64_t>(at) - 1, held[at]->bytes});
    // A copy-on-write disk whose data is full still asks for free room before each write: the
    // loan goes to the database's pages and the Trash's records of the items the run takes. Not
    // where no file can be made (its metadata full), which that room would not change.
    if (roomless && journal.madeFiles_ && CopyOnWrite::under(*folder))
        db.lendRoom();
    journal.plan_ = std::move(plan);
    journal.held_ = !held.empty();
    journal.headerEnd_ = journal.written_;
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
    // A row holds its path and an error text that may name it again, besides a few short fields;
    // an item of the plan has its room held since the run began.
    if (items == 0)
        return true;
    return grow(pending_.size() + items * 1024 + pathBytes * 3);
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
    if (written_ + static_cast<int64_t>(lines.size()) > taken_ && (lost_ || !grow(lines.size()))) {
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
    // A disk that makes no new file has its metadata full: each write of a line, however quick
    // itself, has the disk find room for its metadata, and every removal there waits for that (a
    // line an item made a run of small files three times as slow as the user's own removal).
    slow_ = !madeFiles_ || std::chrono::steady_clock::now() - start >= slowWrite;
    // Every row so far is in the lines written, unless some were lost before.
    if (!lost_)
        rowsOnDisk_ = rowsLogged_;
    written_ += size;
    highest_ = std::max(highest_, written_ + static_cast<int64_t>(lines.size()) - size);
    return true;
}

bool RunJournal::grow(size_t bytes) {
    while (taken_ - written_ < static_cast<int64_t>(bytes)) {
        if (allocate(fd_.get(), taken_, chunkBytes) != 0)
            return false;
        taken_ += chunkBytes;
    }
    return true;
}

void RunJournal::stored(int64_t upTo) {
    if (!fd_ || lost_ || !flush())
        return;
    upTo = std::clamp(upTo < 0 ? written_ : upTo, headerEnd_, written_);
    // Every line is stored: the next ones go over them, in room the journal holds already. Lines
    // that came while the batch was stored keep the journal as it is.
    if (upTo == written_)
        written_ = headerEnd_;
}

bool RunJournal::taking(std::span<const std::string> findingIds) {
    if (!fd_)
        return true;
    // An item held in memory that the plan could not hold: the next start would know nothing of it.
    if (held_ && std::any_of(findingIds.begin(), findingIds.end(),
                             [&](const std::string& id) { return !plan_.contains(id); }))
        return false;
    // Untouched as yet: the batch stored next does not hold their rows.
    if (untouched_.empty())
        untouchedFrom_ = written_ + static_cast<int64_t>(pending_.size());
    for (const auto& id : findingIds) {
        if (auto planned = plan_.find(id); planned != plan_.end())
            append("t\t" + std::to_string(planned->second.key));
        else
            append("T\t" + escaped(id));
        untouched_.insert(id);
    }
    return flush() && !lost_;
}

bool RunJournal::taking(std::span<const Finding* const> findings) {
    std::vector<std::string> ids;
    ids.reserve(findings.size());
    for (const auto* finding : findings)
        ids.push_back(finding->id);
    return taking(ids);
}

bool RunJournal::takingFile(const std::string& findingId, const std::string& path) {
    append("F\t" + escaped(findingId) + "\t" + escaped(path));
    return flush() && !lost_;
}

namespace {

// An action of a row of an item of the plan that went whole, as one letter.
constexpr std::pair<char, const char*> goneActions[] = {
    {'d', CleanupLog::deleted}, {'t', CleanupLog::trashed}, {'e', CleanupLog::emptied}};

} // namespace

void RunJournal::logged(const CleanupLog& row) {
    if (row.findingId)
        untouched_.erase(*row.findingId);
    // Counted before its line goes: a write of it at once counts it as on the disk.
    ++rowsLogged_;
    // An item of the plan gone whole, as planned, with nothing to say: its number and action (and
    // its size where another than measured) are its row. The row's own id and time are made anew
    // when the start stores it.
    if (auto planned = row.findingId ? plan_.find(*row.findingId) : plan_.end();
        planned != plan_.end() && row.ok && !row.error && !row.viaHelper) {
        for (const auto& [letter, action] : goneActions)
            if (row.action == action) {
                std::string line = "g\t" + std::to_string(planned->second.key) + "\t" + letter;
                if (row.bytes != planned->second.bytes)
                    line += "\t" + std::to_string(row.bytes);
                append(line);
                return;
            }
    }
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
    // The reserve's blocks stay the program's: given back to the disk, they may go to root.
    if (ofReserve_)
        return;
    if (fd_ && ::ftruncate(fd_.get(), written_) == 0)
        taken_ = written_;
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
    // The reserve's blocks stay the program's.
    if (isReserve(file))
        return false;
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
    discard(file_);
}

bool RunJournal::isReserve(const std::filesystem::path& file) {
    return file.filename() == DiskReserve::fileName;
}

void RunJournal::discard(const std::filesystem::path& file) {
    // The reserve's file reads as empty again, its blocks kept. Never unlinked: its blocks would go
    // to the disk. A copy-on-write disk may refuse the write into them once, and take it after a
    // commit; refused even then, the journal stays, and its run is set right again (which finds its
    // rows stored) before it is let go.
    if (isReserve(file)) {
        UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd && ::pwrite(fd.get(), "", 1, 0) != 1 && roomRefused(errno) && CopyOnWrite::commit(fd.get()))
            (void)!::pwrite(fd.get(), "", 1, 0);
        return;
    }
    ::unlink(file.c_str());
}

std::string RunJournal::runOf(const std::filesystem::path& file) {
    if (!isReserve(file))
        return file.stem().string();
    const auto contents = read(file);
    return contents ? contents->runId : std::string();
}

std::vector<std::filesystem::path> RunJournal::in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> folders{folder / folderName};
    if (auto runtime = runtimeFolder())
        folders.push_back(std::move(*runtime));
    // The reserve, where it is a run's journal.
    if (UniqueFd reserve(::open((folder / DiskReserve::fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        reserve && DiskReserve::holdsJournal(reserve.get()))
        files.push_back(folder / DiskReserve::fileName);
    for (const auto& runs : folders) {
        std::error_code error;
        for (std::filesystem::directory_iterator entry(runs, error), end; !error && entry != end;
             entry.increment(error))
            if (entry->path().extension() == suffix && entry->is_regular_file(error))
                files.push_back(entry->path());
    }
    return files;
}

std::set<std::string> RunJournal::Contents::named(const std::map<int64_t, std::string>& idOf) const {
    std::set<std::string> ids = taken;
    auto byKey = [&](int64_t key) {
        if (auto id = idOf.find(key); id != idOf.end())
            ids.insert(id->second);
    };
    for (const auto key : takenKeys)
        byKey(key);
    for (const auto& item : gone) {
        if (item.findingId)
            ids.insert(*item.findingId);
        else
            byKey(item.key);
    }
    for (const auto& row : rows)
        if (row.findingId)
            ids.insert(*row.findingId);
    return ids;
}

std::map<std::string, int64_t, std::less<>> RunJournal::findingKeys(AppDatabase& db,
                                                                    const std::string& sessionId) {
    return db.read([&](Connection& connection) {
        std::map<std::string, int64_t, std::less<>> keys;
        auto statement = connection.prepare("SELECT id, rowid FROM finding WHERE session_id = ?");
        sql::bind(*statement, 1, sessionId);
        while (statement->executeStep())
            keys.emplace(statement->getColumn(0).getString(), statement->getColumn(1).getInt64());
        return keys;
    });
}

std::optional<RunJournal::Contents> RunJournal::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    Contents contents;
    // The plan of the items of a scan held in memory: their folders (with their category and kind)
    // by place, and their findings' ids by key. A line that cannot be read keeps its place.
    struct HeldFolder {
        std::optional<FindingCategory> category;
        std::optional<std::string> kind;
        std::string path;
    };
    std::vector<std::optional<HeldFolder>> heldFolders;
    std::map<int64_t, std::string> heldIds;
    int64_t heldItems = 0;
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
        } else if (kind == "D") {
            auto& folder = heldFolders.emplace_back();
            if (const auto category =
                    fields.size() == 4 ? fromRawValue<FindingCategory>(fields[1]) : std::nullopt)
                folder = HeldFolder{category, optionalValue(fields[2]), unescaped(fields[3])};
        } else if (kind == "u") {
            const int64_t key = -++heldItems;
            const auto place = fields.size() == 7 ? number(fields[1]) : std::nullopt;
            const auto* folder = place && *place >= 0 && *place < static_cast<int64_t>(heldFolders.size()) &&
                                         heldFolders[static_cast<size_t>(*place)]
                                     ? &*heldFolders[static_cast<size_t>(*place)]
                                     : nullptr;
            auto id = folder ? idOf(fields[2]) : std::nullopt;
            const auto bytes = folder ? number(fields[3]) : std::nullopt;
            const auto inode = folder && !fields[4].empty() ? number(fields[4]) : std::nullopt;
            const int flags = folder && fields[5].size() == 1 ? fields[5][0] - '0' : -1;
            if (!id || !bytes || (!fields[4].empty() && !inode) || flags < 0 ||
                flags > (needsHelperFlag | keepsFolderFlag)) {
                contents.unreadable.push_back(line);
                continue;
            }
            Finding finding;
            finding.id = std::move(*id);
            finding.category = *folder->category;
            finding.kind = folder->kind;
            finding.bytes = *bytes;
            finding.inode = inode;
            finding.needsHelper = (flags & needsHelperFlag) != 0;
            // All the next start reads of its metadata.
            if ((flags & keepsFolderFlag) != 0)
                finding.metadata = R"({"keep_folder":true})";
            finding.displayName = unescaped(fields[6]);
            finding.path = folder->path + finding.displayName;
            finding.selected = true;
            heldIds.emplace(key, finding.id);
            contents.described.push_back(std::move(finding));
        } else if (kind == "t" && fields.size() == 2) {
            if (auto key = number(fields[1])) {
                if (auto held = heldIds.find(*key); held != heldIds.end())
                    contents.taken.insert(held->second);
                else
                    contents.takenKeys.insert(*key);
            }
        } else if (kind == "g" && (fields.size() == 3 || fields.size() == 4)) {
            const auto key = number(fields[1]);
            const auto bytes = fields.size() == 4 ? number(fields[3]) : std::nullopt;
            const auto* action =
                std::find_if(std::begin(goneActions), std::end(goneActions),
                             [&](const auto& gone) { return fields[2] == std::string_view(&gone.first, 1); });
            // A key below zero is of the plan of a scan held in memory, and names nothing outside it.
            const auto held = key ? heldIds.find(*key) : heldIds.end();
            if (!key || action == std::end(goneActions) || (fields.size() == 4 && !bytes) ||
                (*key < 0 && held == heldIds.end()))
                contents.unreadable.push_back(line);
            else
                contents.gone.push_back({*key, action->second, bytes,
                                         held != heldIds.end() ? std::optional(held->second) : std::nullopt});
        } else if (kind == "U" && fields.size() == 9) {
            Finding finding;
            finding.id = unescaped(fields[1]);
            const auto category = fromRawValue<FindingCategory>(fields[2]);
            const auto bytes = number(fields[3]);
            const auto inode = optionalValue(fields[4]);
            const auto inodeNumber = inode ? number(*inode) : std::nullopt;
            if (!category || !bytes || (inode && !inodeNumber)) {
                contents.unreadable.push_back(unescaped(fields[1]) + " " + unescaped(fields[8]));
                continue;
            }
            finding.category = *category;
            finding.bytes = *bytes;
            finding.inode = inodeNumber;
            finding.needsHelper = fields[5] == "1";
            finding.kind = optionalValue(fields[6]);
            finding.metadata = unescaped(fields[7]);
            finding.path = unescaped(fields[8]);
            finding.selected = true;
            contents.taken.insert(finding.id);
            contents.described.push_back(std::move(finding));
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
