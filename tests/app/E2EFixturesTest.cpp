/*
 * Builds each end-to-end fixture set in a fresh temporary folder and checks what lands on disk or
 * in the database. Files are compared by content, size and age, while the Trash record, startup
 * entries, digest and leftover session are read back through the application's own readers and
 * scanners. A change to a fixture's size, name or label therefore has to be matched here. The
 * tests share two helpers and no state, so they can run in any order.
 */
#include "e2e/E2EFixtures.h"
#include "protection/MalwareScanner.h"
#include "startup/PerformanceScanner.h"
#include "startup/StartupEntry.h"
#include "e2e/E2EGuard.h"

#include "database/AppDatabase.h"
#include "models/SessionSnapshot.h"
#include "platform/FileInfo.h"
#include "protection/DefinitionsPack.h"
#include "platform/PropertyList.h"
#include "platform/Trash.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;
using namespace E2EFixtures;

// Streams the whole file into a string, in binary mode so that no byte is translated. A file that
// cannot be opened gives an empty string, the same as an empty file, so callers also compare a
// size or the full expected content.
std::string contentOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Positive for a time in the past. The date is dereferenced unchecked, so it must hold a value;
// the cast drops the fraction of a second.
int64_t secondsBeforeNow(const std::optional<Date>& date) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - *date).count();
}

TEST(E2EFixturesTest, RebuildHomeLeavesExactlyTheSixFixtures) {
    test::TempDir dir("fixtures");
    auto home = dir / "home";
    // Written before the first rebuild, so that the map comparison below fails if old content
    // survives.
    dir.write("home/stray.txt", "left from an earlier run");
    rebuildHome(home);
    rebuildHome(home); // a second rebuild starts from scratch as well

    // Keyed by path relative to the home, with the size in bytes. Comparing whole maps catches a
    // missing file, a surplus one and a wrong size alike.
    std::map<std::string, size_t> expected = {
        {(cacheFolder(fixtureAppId) / "blob.bin").string(), 100'000},
        {(cacheFolder(keptAppId) / "blob.bin").string(), 20'000},
        {std::string(cloudKitCache), 5'000},
        {(cacheFolder(longFolderName()) / "a.bin").string(), 1'000},
        {std::string(userLog), 2'000},
        {std::string(trashItem), 3'000},
    };
    // The run's marker, so that a run cut short leaves a folder the next run recognises.
    EXPECT_TRUE(fs::is_regular_file(home / std::string(E2EGuard::homeMarker)));
    std::map<std::string, size_t> found;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        // Folders, the run's marker and the Trash record in its info folder are not payload, so
        // they stay out of the six.
        if (!entry.is_regular_file() || entry.path().filename() == E2EGuard::homeMarker ||
            entry.path().parent_path().filename() == "info")
            continue;
        auto content = contentOf(entry.path());
        // No byte other than 0x01 may occur. An empty file would pass this check, but its size
        // would then differ in the map.
        EXPECT_EQ(content.find_first_not_of('\x01'), std::string::npos) << entry.path();
        found[entry.path().lexically_relative(home).string()] = content.size();
    }
    EXPECT_EQ(found, expected);
    // The item in the Trash has the record a file manager writes: where it came from.
    const auto record = Trash::recordOf((home / std::string(trashItem)).string());
    // Stops the test if there is no record, as the next check dereferences it.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->originalPath, (home / "Downloads/old.zip").string());
    EXPECT_EQ(longFolderName().size(), 213u); // bytes in UTF-8, below the 255-byte limit
}

TEST(E2EFixturesTest, RebuildClutterWritesEqualPhotosAndAnOldBigFile) {
    test::TempDir dir("fixtures");
    auto clutter = dir / "clutter";
    dir.write("clutter/stray.txt");
    rebuildClutter(clutter);

    EXPECT_FALSE(E2EFixtures::exists(clutter / "stray.txt"));
    auto photo = photoPattern();
    ASSERT_EQ(photo.size(), 200'000u);
    // The samples fit a byte equal to its index modulo 251: 291 - 251 = 40, where a wrap at 256
    // would give 35. The cast to unsigned char below matters for 194, which is negative where char
    // is signed.
    const std::pair<size_t, int> bytes[] = {{0, 0}, {1, 0}, {97, 97}, {194, 194}, {291, 40}};
    for (auto [at, value] : bytes)
        EXPECT_EQ(static_cast<unsigned char>(photo[at]), value) << at;
    EXPECT_EQ(contentOf(clutter / "photo copy.jpg"), photo);
    EXPECT_EQ(contentOf(clutter / "photo.jpg"), photo);
    EXPECT_EQ(contentOf(clutter / "Downloads/a.dmg"), std::string(1'024, '\x07'));

    auto copy = FileInfo::read(clutter / "photo copy.jpg");
    auto newest = FileInfo::read(clutter / "photo.jpg");
    auto big = FileInfo::read(clutter / "big.dat");
    ASSERT_TRUE(copy && newest && big);
    // 864,000 seconds are 10 days, and the 7,776,000 below are 90 days. The tolerance of 60
    // seconds leaves room for the time between writing the files and this check.
    EXPECT_NEAR(secondsBeforeNow(copy->modified), 864'000, 60);
    EXPECT_LT(secondsBeforeNow(newest->modified), 60);
    EXPECT_EQ(big->length, 60'000'000);
    EXPECT_NEAR(secondsBeforeNow(big->modified), 7'776'000, 60);
    // The test does not pass big.dat to contentOf, since reading a file can move its access time.
    EXPECT_NEAR(secondsBeforeNow(big->accessed), 7'776'000, 60);
    // The linked pair is one file: du counts it once, so the folder holds one copy's blocks more
    // than without it, not two.
    struct stat one {
    }, other{};
    ASSERT_EQ(::stat((clutter / "notes.txt").c_str(), &one), 0);
    ASSERT_EQ(::stat((clutter / "notes link.txt").c_str(), &other), 0);
    EXPECT_EQ(one.st_ino, other.st_ino);
    // Measured before the link is removed: with both names on one inode, dropping one name frees
    // none of the file's blocks, so the total has to stay the same.
    const int64_t withPair = duBytes(clutter);
    std::filesystem::remove(clutter / "notes link.txt");
    EXPECT_EQ(duBytes(clutter), withPair);
}

TEST(E2EFixturesTest, LeftoverRowsStandForAScanThatFoundTheFolder) {
    test::TempDir dir("fixtures");
    auto database = AppDatabase::inMemory();
    auto folder = writeLeftover(dir.path());
    EXPECT_EQ(contentOf(folder / "state.db"), std::string(4'000, '\x01'));
    auto session = insertLeftoverRows(*database, folder);

    auto snapshot = SessionSnapshot::load(*database, session.id);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->session.status, ScanSession::Status::running);
    EXPECT_EQ(snapshot->session.module, Module::applications);
    // An ASSERT, because indexing an empty list below would be undefined; the findings get the
    // same treatment.
    ASSERT_EQ(snapshot->groups.size(), 1u);
    EXPECT_EQ(snapshot->groups[0].name, removedAppId);
    EXPECT_EQ(snapshot->groups[0].itemCount, 1);
    EXPECT_EQ(snapshot->groups[0].totalBytes, 4'000);
    ASSERT_EQ(snapshot->findings.size(), 1u);
    const auto& finding = snapshot->findings[0];
    EXPECT_EQ(finding.path, folder.string());
    EXPECT_EQ(finding.displayName, "kestrova-e2e-leftover");
    EXPECT_EQ(finding.category, FindingCategory::leftover);
    EXPECT_TRUE(finding.selected);
    EXPECT_FALSE(finding.locked);
    EXPECT_EQ(finding.bytes, 4'000);
    // Ties the row to the folder on disk and not just to its path, as a folder recreated under the
    // same name can have another inode.
    EXPECT_EQ(finding.inode, FileInfo::read(folder.string())->inode);
}

TEST(E2EFixturesTest, ProtectionFixturesAreTheTestFileAndASuspiciousAutostartEntry) {
    test::TempDir dir("fixtures");
    writeProtection(dir.path());
    auto eicar = contentOf(dir / std::string(eicarPath));
    EXPECT_EQ(eicar.size(), 68u);
    EXPECT_NE(eicar.find("EICAR-STANDARD-ANTIVIRUS-TEST-FILE"), std::string::npos);
    auto agent = StartupEntry::read((dir / agentPath()).string(), dir.path().string());
    EXPECT_EQ(agent.label, agentLabel);
    EXPECT_EQ(agent.command, (std::vector<std::string>{"/tmp/.hidden/run", "--quiet"}));
    // The reason quotes the program alone, without the --quiet argument of its command.
    EXPECT_EQ(MalwareScanner::suspiciousReason(dir / agentPath(), dir.path().string()),
              "Starts a program from a temporary folder (/tmp/.hidden/run)");
    // The Linux program is code by its header alone, and the scripted feed knows its digest.
    const auto program = dir / std::string(elfThreatPath);
    EXPECT_TRUE(MalwareScanner::canCarryCode(program));
    const auto pack = mockDefinitions();
    ASSERT_EQ(pack.entries.size(), 1u);
    // The digest is taken from the file just written, so changing the program's bytes without the
    // feed's entry fails here.
    EXPECT_EQ(pack.entries[0].sha256, MalwareScanner::sha256(program, std::nullopt, {}));
    EXPECT_EQ(pack.entries[0].signature, elfThreatSignature);
}

TEST(E2EFixturesTest, StartupFixturesAreAnEntryABrokenEntryTwoTurnedOffAndAUserUnit) {
    test::TempDir dir("fixtures");
    writeStartup(dir.path());
    const std::string home = dir.path().string();
    auto places = PerformanceScanner::Places::system(home);
    // Only the first two folders of the list are scanned, so the five items come from those; the
    // iterator arithmetic needs at least two entries.
    auto items = PerformanceScanner::launchItems(
        std::vector<PerformanceScanner::LaunchFolder>(places.folders.begin(), places.folders.begin() + 2),
        home);
    ASSERT_EQ(items.size(), 5u);
    // The items come in label order regardless of case: kestrova-e2e-sync stands between Gone App
    // and Notes, whereas byte order would put the lower-case k last.
    EXPECT_EQ(items[0].label, "Gone App");
    EXPECT_FALSE(StartupEntry::programExists(items[0].program.value_or(""), places.searchPath));
    EXPECT_EQ(items[1].label, "kestrova-e2e-sync");
    EXPECT_EQ(items[2].label, "Notes");
    EXPECT_TRUE(StartupEntry::programExists(items[2].program.value_or(""), places.searchPath));
    EXPECT_FALSE(items[2].disabled);
    EXPECT_EQ(items[3].label, "Tray Clock");
    EXPECT_TRUE(items[3].disabled);
    EXPECT_EQ(items[4].label, "Updater");
    EXPECT_TRUE(items[4].disabled);
}

} // namespace
} // namespace kestrova::app
