/*
 * Plants files of known size, date and content under folders the caller names, so that scans and
 * removals can be checked against fixed numbers. rebuildHome and rebuildClutter wipe their folder
 * before filling it, while the write functions add to what is there, so a home must be rebuilt
 * before they run on it. File content goes through writeFile, which throws std::system_error when
 * a write fails. insertLeftoverRows and leaveKilledRun also store database rows that describe
 * files on disk, so those files must exist before the call.
 */
#include "e2e/E2EFixtures.h"

#include "e2e/E2EGuard.h"
#include "e2e/E2ESystemApps.h"

#include "database/AppDatabase.h"
#include "files/DirectoryWalker.h"
#include "models/CleanupLog.h"
#include "models/CleanupRun.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/ScanSession.h"
#include "platform/Clock.h"
#include "platform/Sha256.h"
#include "protection/DefinitionsPack.h"
#include "protection/MockDefinitionsClient.h"
#include "removal/RunJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace kestrova::app::E2EFixtures {
namespace fs = std::filesystem;
namespace {

// Both spans are in seconds: 10 and 90 times 86,400.
constexpr int64_t tenDays = 864'000;
constexpr int64_t ninetyDays = 7'776'000;

// Takes the error code from errno, so a caller must reach it before another system call can
// overwrite the value.
[[noreturn]] void fail(const std::string& what, const fs::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// A plain (not atomic) write of `size` bytes taken from `content` repeated, in large pieces.
void writeFile(const fs::path& path, std::string_view content) {
    // O_TRUNC drops the old content, so writing a shorter text over a longer file leaves no tail
    // behind.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("couldn't create", path);
    size_t written = 0;
    // write() may accept fewer bytes than it was given, so the loop goes on from the first byte
    // not yet written. Empty content skips it and leaves an empty file, as the home marker is.
    while (written < content.size()) {
        ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // close() can set errno itself, so the write's error is kept across it for fail() to
            // report.
            int saved = errno;
            ::close(fd);
            errno = saved;
            fail("couldn't write", path);
        }
        written += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0)
        fail("couldn't write", path);
}

// Builds the whole content in memory and writes each byte, zeros included, instead of only setting
// a length: the file gets no hole that would make its allocated space smaller than its size.
void writeFilled(const fs::path& path, size_t size, char byte) {
    writeFile(path, std::string(size, byte));
}

void createFolders(const fs::path& folder) {
    fs::create_directories(folder); // throws on failure
}

void removeAll(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Uses the wall clock, the one file dates are kept in; the nanoseconds stay as they are now.
timespec secondsAgo(int64_t seconds) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= seconds;
    return now;
}

// Modification time, and access time unless it is UTIME_OMIT'd.
void setTimes(const fs::path& path, timespec modified, std::optional<timespec> accessed) {
    // utimensat takes the access time first and the modification time second. UTIME_OMIT in the
    // nanoseconds field leaves the stored access time as it is.
    timespec times[2] = {accessed ? *accessed : timespec{0, UTIME_OMIT}, modified};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        fail("couldn't set the dates of", path);
}

} // namespace

// In UTF-8 the accented prefix takes 13 bytes, so the name is 213 bytes long and stays under the
// 255 that common Linux file systems allow for one name.
std::string longFolderName() {
    return "Caf\u00e9 \u2615\ufe0f " + std::string(200, 'x');
}

fs::path cacheFolder(std::string_view name) {
    return fs::path(".cache") / std::string(name);
}

fs::path agentPath() {
    return fs::path(".config/autostart") / (std::string(agentLabel) + ".desktop");
}

bool exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void saveOver(const fs::path& path, std::string_view content) {
    // The new file lies beside the old one, so the rename stays within one file system and
    // replaces the old name in a single step.
    const fs::path fresh = path.string() + ".saving";
    writeFile(fresh, content);
    fs::rename(fresh, path); // throws on failure
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that can't be opened leaves the stream failed. An empty file sets the fail bit of
    // text, not of in, and gives an empty string as well.
    return in ? text.str() : std::string();
}

int64_t duBytes(const fs::path& path) {
    std::set<std::pair<dev_t, ino_t>> linked;
    auto space = [&](const fs::path& entry) -> int64_t {
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0)
            return 0;
        // The first name met of a multiply linked file enters its device and inode in the set and
        // is counted; a later name finds the pair there and adds 0. Folders are left out of this,
        // because their link count can exceed 1 merely through their subfolders.
        if (!S_ISDIR(st.st_mode) && st.st_nlink > 1 && !linked.insert({st.st_dev, st.st_ino}).second)
            return 0;
        // st_blocks counts units of 512 bytes whatever the file system's block size: a 1,000-byte
        // file held in one 4 KiB block has 8 of them and counts as 4,096.
        return static_cast<int64_t>(st.st_blocks) * 512;
    };
    int64_t total = space(path);
    std::error_code error;
    // symlink_status looks at the path itself, so a link to a folder counts only its own space and
    // isn't walked.
    if (!fs::is_directory(fs::symlink_status(path, error)))
        return total;
    // The iterator doesn't enter linked folders by default and passes over those it may not read.
    // Another error ends the walk, and the sum so far is returned.
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error))
        total += space(it->path());
    return total;
}

void rebuildHome(const fs::path& home) {
    removeAll(home);
    // Marked first: a run cut short leaves a folder the next run may take as its own.
    createFolders(home);
    // E2EGuard accepts a scan home that isn't empty only when this regular file is in it.
    // removeAll took the earlier marker away, so it has to be written anew.
    writeFile(home / std::string(E2EGuard::homeMarker), {});
    // The sizes are file lengths, 131,000 bytes together. The space duBytes() finds is larger
    // wherever a file doesn't fill its last block.
    const struct {
        fs::path path;
        size_t bytes;
    } fixtures[] = {
        {cacheFolder(fixtureAppId) / "blob.bin", 100'000},
        {cacheFolder(keptAppId) / "blob.bin", 20'000},
        {cloudKitCache, 5'000},
        {cacheFolder(longFolderName()) / "a.bin", 1'000},
        {userLog, 2'000},
        {trashItem, 3'000},
    };
    for (const auto& fixture : fixtures) {
        auto path = home / fixture.path;
        createFolders(path.parent_path());
        writeFilled(path, fixture.bytes, '\x01');
    }
    // The Trash's record of the item, as a file manager writes it when it trashes one.
    const auto info =
        home / ".local/share/Trash/info" / (fs::path(trashItem).filename().string() + ".trashinfo");
    createFolders(info.parent_path());
    // The Trash pairs files/old.zip with info/old.zip.trashinfo by name. Path is the place the
    // item would be restored to; nothing is created there.
    const std::string record = "[Trash Info]\nPath=" + (home / "Downloads/old.zip").string() +
                               "\nDeletionDate=2026-12-01T09:30:00\n";
    writeFile(info, record);
}

// The bytes depend on nothing but their position, so separate calls give identical content. For
// example, position 97 holds 97, and position 291 holds 291 - 251 = 40.
std::string photoPattern() {
    std::string photo(200'000, '\0');
    for (size_t p = 0; p < photo.size(); p += 97)
        photo[p] = static_cast<char>(p % 251);
    return photo;
}

void rebuildClutter(const fs::path& clutter) {
    removeAll(clutter);
    auto photo = photoPattern();
    createFolders(clutter / "Downloads");
    writeFile(clutter / "photo copy.jpg", photo);
    writeFile(clutter / "photo.jpg", photo);
    // The dates are set after the writing, which would bring the modification date back to now.
    // photo.jpg keeps its fresh date, so two files with equal bytes differ in age.
    setTimes(clutter / "photo copy.jpg", secondsAgo(tenDays), std::nullopt);
    writeFilled(clutter / "big.dat", 60'000'000, '\0');
    auto longAgo = secondsAgo(ninetyDays);
    // Both dates go back 90 days, so the file looks neither changed nor opened since.
    setTimes(clutter / "big.dat", longAgo, longAgo);
    writeFilled(clutter / "Downloads/a.dmg", 1'024, '\x07');
    // One file under two names: its space is counted once, as du counts it. Both names lie in the
    // top folder, so whichever the map meets first, every folder's own total stays the same.
    writeFilled(clutter / "notes.txt", 20'000, '\x05');
    std::error_code linked;
    // A hard link can't be made over an existing name; removeAll at the start has freed this one.
    fs::create_hard_link(clutter / "notes.txt", clutter / "notes link.txt", linked);
    if (linked)
        throw std::system_error(linked, "couldn't link " + (clutter / "notes link.txt").string());
}

// The file lands in the same cache folder as blob.bin from rebuildHome, which would delete it if
// called afterwards.
fs::path writePinned(const fs::path& home) {
    auto path = home / cacheFolder(fixtureAppId) / "pinned/keep.bin";
    createFolders(path.parent_path());
    writeFilled(path, 7'000, '\x03');
    return path;
}

// The two files differ in size, so the result shows which one went: 5,000 bytes can be removed and
// 3,000 must stay.
fs::path writePinnedInWholeItem(const fs::path& home) {
    const auto other = home / std::string(wholeItemOther);
    createFolders(other.parent_path());
    writeFilled(other, 5'000, '\x04');
    auto kept = home / std::string(wholeItemPath) / "pinned/keep.json";
    createFolders(kept.parent_path());
    writeFilled(kept, 3'000, '\x03');
    return kept;
}

fs::path writeLeftover(const fs::path& home) {
    auto folder = home / std::string(leftoverFolderPath);
    createFolders(folder);
    // insertLeftoverRows records the same 4,000 bytes, so the two numbers must change together.
    writeFilled(folder / "state.db", 4'000, '\x01');
    return folder;
}

ScanSession insertLeftoverRows(AppDatabase& database, const fs::path& leftoverFolder) {
    ScanSession session(Module::applications, std::nullopt, false);
    FindingGroup group(session.id, FindingCategory::leftover, std::string(removedAppId), std::nullopt, 0);
    group.totalBytes = 4'000;
    group.itemCount = 1;
    // The inode and dates are read from the real folder, so writeLeftover must come first, and a
    // change to the folder afterwards makes the stored row differ from the disk.
    auto facts = DirectoryWalker::attributes(leftoverFolder.string());
    Finding finding(session.id, group.id, FindingCategory::leftover, leftoverFolder.string(),
                    "kestrova-e2e-leftover", std::string("folder"), 4'000, facts.inode, facts.mtime,
                    facts.atime, facts.ctime, true, Finding::SelectionReason::smart, false);
    // The session goes in first, then the group that carries its id, then the finding that carries
    // both ids.
    database.write({}, [&](Connection& connection) {
        connection.insert(session);
        connection.insert(group);
        connection.insert(finding);
    });
    return session;
}

namespace {

// The "PID START" of a process that has ended: a child that exits at once. No process running now
// can have that number and a start 0 clock ticks after boot.
std::string endedProcess() {
    const pid_t child = ::fork();
    if (child < 0)
        fail("couldn't start a process for", "the killed run");
    // _exit skips the exit handlers and stream buffers the child has copied from its parent, which
    // would otherwise run or be flushed twice.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // waitpid has collected the child by now, so its number doesn't linger as a zombie. Child 4321
    // gives "4321 0".
    return std::to_string(child) + " 0";
}

} // namespace

std::string leaveKilledRun(AppDatabase& database, const ScanSession& session, const Finding& removed,
                           const Finding& emptying) {
    const FindingCategory categories[] = {FindingCategory::systemJunk};
    CleanupRun run(session.id, categories, CleanupRun::Action::clean, CleanupRun::Policy::delete_);
    // The owner is set before the journal and the row are made from the run, so both are given the
    // ended process.
    run.owner = endedProcess();
    // As CleanupService begins a run: the journal first, then the run's row.
    RunJournal journal = RunJournal::begin(database, run);
    database.write({}, [&](Connection& connection) { connection.insert(run); });
    // Each item is announced with taking() before its files are touched and settled with logged()
    // afterwards. This one gets both calls, so the journal knows its outcome.
    journal.taking(removed.id);
    fs::remove(removed.path); // throws on failure
    journal.logged(
        CleanupLog(run.id, removed.id, removed.path, CleanupLog::deleted, removed.bytes, true, std::nullopt));
    // No logged() follows for this item: the journal shows it as begun and without a result. The
    // loop removes what is in the folder and leaves the folder itself.
    journal.taking(emptying.id);
    for (const auto& entry : fs::directory_iterator(emptying.path))
        fs::remove_all(entry.path());
    // Killed here: nothing removes the journal nor stores the rows.
    return run.id;
}

// Only the text of the entry is made; the program its Exec line names isn't created here.
std::string agentPropertyList() {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           std::string(agentLabel) +
           "\n"
           "Exec=/tmp/.hidden/run --quiet\n";
}

void writeProtection(const fs::path& home) {
    // The industry's harmless test file, which every scanner must report; kept in two halves so
    // this source file is not itself flagged.
    static const std::string eicar =
        std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
    createFolders(home / "Downloads");
    writeFile(home / std::string(eicarPath), eicar);
    createFolders((home / std::string(elfThreatPath)).parent_path());
    // These are the very bytes mockDefinitions() hashes, so the file matches its one signature.
    writeFile(home / std::string(elfThreatPath), elfThreatBytes());
    createFolders((home / agentPath()).parent_path());
    writeFile(home / agentPath(), agentPropertyList());
}

// The length 8 is given because the last header byte is zero, where a plain C string would end.
// "\x7f" stands apart from "ELF" because E is a hex digit and would be read as part of the escape.
std::string elfThreatBytes() {
    // An ELF identification (64-bit, little-endian) and bytes no real program holds.
    return std::string("\x7f"
                       "ELF\x02\x01\x01\x00",
                       8) +
           "kestrova end-to-end fixture payload";
}

DefinitionsPack mockDefinitions() {
    // The hash is computed from elfThreatBytes() and not written out, so changed fixture bytes
    // still match.
    return {
        MockDefinitionsClient::mockLabel,
        Clock::now(),
        MockDefinitionsClient::mockLabel,
        {{Sha256::hex(Sha256::of(elfThreatBytes())), std::string(elfThreatSignature), "elf", std::nullopt}}};
}

void writeStartup(const fs::path& home) {
    createFolders(home / ".config/autostart");
    writeFile(home / std::string(startupEntryPath),
              "[Desktop Entry]\nType=Application\nName=Notes\nExec=sh -c true\n");
    // Nothing is created at this absolute path, so the entry points to a missing program.
    writeFile(home / std::string(brokenEntryPath),
              "[Desktop Entry]\nType=Application\nName=Gone App\nExec=/opt/kestrova-e2e-gone/app %U\n");
    // The two entries are switched off by different keys, this one by
    // X-GNOME-Autostart-enabled=false and the next by Hidden=true.
    writeFile(home / std::string(turnedOffEntryPaths[0]),
              "[Desktop Entry]\nType=Application\nName=Tray Clock\nExec=sh -c true\n"
              "X-GNOME-Autostart-enabled=false\n");
    writeFile(home / std::string(turnedOffEntryPaths[1]),
              "[Desktop Entry]\nType=Application\nName=Updater\nExec=sh -c true\nHidden=true\n");
    createFolders(home / ".config/systemd/user");
    // Only the unit file is written. No link in default.target.wants is made, so the unit is
    // present but not enabled.
    writeFile(
        home / std::string(userUnitPath),
        "[Unit]\nDescription=Sync\n[Service]\nExecStart=/bin/true\n[Install]\nWantedBy=default.target\n");
}

} // namespace kestrova::app::E2EFixtures

namespace kestrova::app::E2EFixtures {

std::string appImageBytes() {
    // An ELF identification with the AppImage type 2 marker in its padding, then filler: the
    // inventory reads no more than the header.
    std::string bytes("\x7f"
                      "ELF\x02\x01\x01\x00"
                      "AI\x02\x00\x00\x00\x00\x00",
                      16);
    // The header takes 16 bytes, so 65,536 - 16 = 65,520 zeros follow.
    bytes += std::string(64 * 1024 - bytes.size(), '\0');
    return bytes;
}

void writeApplications(const fs::path& dataHome, const fs::path& home) {
    const fs::path entries = dataHome / "applications";
    createFolders(entries);
    writeFile(entries / (std::string(notesAppId) + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=Fixture Notes\nExec=true %U\n");
    // A helper's entry that opens files for its program and is kept out of the desktop's menus.
    writeFile(entries / std::string(E2ESystemApps::hiddenEntryName),
              "[Desktop Entry]\nType=Application\nName=Fixture Helper\nExec=true %U\nNoDisplay=true\n");
    // The viewer's entry is tied to this file by the absolute path in Exec, quoted in case the
    // home contains a space, and to its icon by the name fixture-viewer.
    const fs::path image = home / std::string(appImagePath);
    createFolders(image.parent_path());
    // writeFile creates files without execute permission, so the chmod has to follow it.
    writeFile(image, appImageBytes());
    ::chmod(image.c_str(), 0755);
    // The entry and icon an integration tool writes for the AppImage.
    writeFile(entries / (std::string(viewerAppId) + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=Fixture Viewer\nExec=\"" + image.string() +
                  "\" %F\nIcon=fixture-viewer\nX-AppImage-Version=2.1.0\n");
    const fs::path icons = dataHome / "icons/hicolor/48x48/apps";
    createFolders(icons);
    // The name and place are those of an icon, but the content is 512 times the letter p and no
    // picture.
    writeFile(icons / "fixture-viewer.png", std::string(512, 'p'));
}

void writeShellLauncher(const fs::path& dataHome, const fs::path& home) {
    const fs::path script = home / "bin/backup-docs.sh";
    createFolders(script.parent_path());
    writeFile(script, "#!/bin/sh\nexit 0\n");
    ::chmod(script.c_str(), 0755);
    createFolders(dataHome / "applications");
    // The first word of Exec is bash, though the application is the script. The cache folder
    // carries the script's name without .sh, and .config/bash carries the shell's, so a wrong
    // choice of owner shows in which folder is claimed.
    writeFile(dataHome / "applications" / std::string(shellLauncherEntry),
              "[Desktop Entry]\nType=Application\nName=" + std::string(shellLauncherName) + "\nExec=bash " +
                  script.string() + "\n");
    createFolders(home / std::string(shellScriptCache));
    writeFilled(home / std::string(shellScriptCache) / "last-run", 1'000, 'r');
    createFolders(home / std::string(shellFolder));
    writeFile(home / std::string(shellFolder) / "aliases", "alias ll='ls -l'\n");
}

fs::path writeViewerData(const fs::path& home) {
    const fs::path folder = home / std::string(viewerDataFolder);
    createFolders(folder);
    writeFilled(folder / "data.bin", 8'000, 'd');
    writeFilled(folder / "keep.kra", 2'000, 'k');
    return folder / "keep.kra";
}

fs::path linkViewerData(const fs::path& home) {
    const fs::path folder = home / std::string(viewerDataFolder);
    createFolders(folder);
    writeFilled(folder / "linked.kra", 2'000, 'l');
    const fs::path link = home / std::string(viewerDataLink);
    std::error_code error;
    // A link can't be made over an existing name. remove() deletes the link itself and leaves the
    // folder it points to.
    fs::remove(link, error);
    fs::create_directory_symlink(folder, link, error);
    // The returned path runs through the link, while the same file also lies at
    // .local/share/fixture-viewer/linked.kra.
    return link / "linked.kra";
}

fs::path writeAppImageVersions(const fs::path& home) {
    for (auto relative : {olderAppImagePath, newerAppImagePath}) {
        const fs::path image = home / std::string(relative);
        createFolders(image.parent_path());
        // Both versions get identical bytes, so only the file names tell 1.0 from 1.1.
        writeFile(image, appImageBytes());
        ::chmod(image.c_str(), 0755);
    }
    // The folder's name is what both file names share before the version:
    // Fixture-Sketch-1.0-x86_64.AppImage gives Fixture-Sketch.
    const fs::path settings = home / ".config/Fixture-Sketch";
    createFolders(settings);
    writeFile(settings / "settings.ini", "[view]\ngrid=true\n");
    return settings;
}

} // namespace kestrova::app::E2EFixtures
