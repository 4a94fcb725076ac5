/*
 * Exercises the file system side of the clutter scan on real folders: the recursive walk, the
 * listing of the downloads folder and the lookup of where a file was downloaded from. The tests
 * build a small tree, let ClutterScanner go through it and compare the reported entries, mostly by
 * way of the walked and paths helpers. Other cases cover text ordering and the skip rules by path
 * alone. The walk is also tested under stress, with cancellation from inside its callback, a tree
 * 20,000 levels deep and a folder that is moved away while the walk is below it.
 */
#include "database/AppDatabase.h"
#include "models/TextOrder.h"
#include "platform/FileMetadata.h"
#include "platform/SystemFolders.h"
#include "clutter/ClutterScanner.h"
#include "clutter/ClutterSkipRules.h"
#include "support/DeepTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sys/xattr.h>
#include <unistd.h>

using namespace kestrova;

namespace {

// Collects each visited path with the running count the scanner reports. Without a stop source the
// token is a default one, which can't be cancelled. The visit is recorded before onVisit runs, so
// a hook that requests a stop acts after its own entry has been stored. If the walk throws, the
// collected list is lost, and callers must count in the hook instead.
std::vector<std::pair<std::string, int64_t>> walked(const std::filesystem::path& root,
                                                    std::stop_source* stop = nullptr,
                                                    std::function<void()> onVisit = {}) {
    ClutterScanner scanner(AppDatabase::inMemory());
    std::vector<std::pair<std::string, int64_t>> visits;
    scanner.walk(stop ? stop->get_token() : std::stop_token{}, root.string(),
                 [&](const ClutterScanner::Entry& entry, int64_t count) {
                     visits.emplace_back(entry.path, count);
                     if (onVisit)
                         onVisit();
                 });
    return visits;
}

// Drops the counts and sorts, because the order in which a directory lists its entries depends on
// the file system.
std::vector<std::string> paths(const std::vector<std::pair<std::string, int64_t>>& visits) {
    std::vector<std::string> result;
    for (const auto& visit : visits)
        result.push_back(visit.first);
    std::sort(result.begin(), result.end());
    return result;
}

// The name is copied into a string because a string_view need not end in a zero byte, which
// setxattr expects. The value goes with its length, so binary values that contain zero bytes are
// stored whole. Returns false on failure, for instance when the file system has no user
// attributes.
bool setAttribute(const std::filesystem::path& path, std::string_view name, std::string_view value) {
    return setxattr(path.c_str(), std::string(name).c_str(), value.data(), value.size(), 0) == 0;
}

} // namespace

TEST(TextOrderTest, FoldsCaseFirstThenFallsBackToPlainOrder) {
    // Each sign follows from comparing without case first. "apple" comes before "Banana" although
    // a capital B is the smaller byte, and "abc" before "ABCD" as the shorter prefix. Case decides
    // only when the folded texts are equal, which puts "A" before "a".
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {{"apple", "Banana", -1}, {"Banana", "apple", 1},  {"A", "a", -1},      {"a", "a", 0},
                 {"abc", "ABCD", -1},     {".cache", "apple", -1}, {"Zeta", "zeta", -1}};
    for (const auto& c : cases) {
        int result = TextOrder::compare(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since the test relies on its sign and not on its size.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(ClutterWalkTest, VisitsRegularFilesAndPrunesHiddenPackagesAndLinks) {
    test::TempDir root("walk");
    root.write("one/file.txt", "1");
    root.write("two.bin", "22");
    root.write(".hidden/inside.txt", "x");
    root.write(".DS_Store", "x");
    // A package counts as one item and is not entered, so big.bin must not show up. Extras.BUNDLE
    // checks that the extension is matched without regard to case.
    root.write("Tool.app/Contents/big.bin", std::string(1000, 'x'));
    root.write("Extras.BUNDLE/data.bin", "x");
    root.write("Photos.photoslibrary/db", "x");
    root.write("target/real.bin", "r");
    // Both links lead to a file that is already visited under target. Following them would report
    // real.bin again as link.bin and as linkdir/real.bin.
    std::filesystem::create_symlink(root / "target/real.bin", root / "link.bin");
    std::filesystem::create_directory_symlink(root / "target", root / "linkdir");
    // A named pipe is neither a folder nor a regular file, so it must not be visited. It is also a
    // trap: opening a pipe for reading can block until a writer appears.
    ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);

    auto visits = walked(root.path());
    const std::string r = root.path().string();
    EXPECT_EQ(paths(visits),
              (std::vector<std::string>{r + "/one/file.txt", r + "/target/real.bin", r + "/two.bin"}));
    // Every counted item: one, file.txt, two.bin, Tool.app, Extras.BUNDLE, Photos.photoslibrary,
    // target, real.bin, pipe; counts are strictly increasing.
    for (std::size_t i = 1; i < visits.size(); ++i)
        EXPECT_LT(visits[i - 1].second, visits[i].second);
    // An upper bound and not an exact number: the callback runs for files alone, so items counted
    // after the last visited file, such as the pipe, don't show in its count.
    EXPECT_LE(visits.back().second, 9);
}

TEST(ClutterWalkTest, CountsTheFolderBeforeItsFileAndFillsEntries) {
    test::TempDir root("walk");
    auto file = root.write("folder/data.bin", "hello");

    ClutterScanner scanner(AppDatabase::inMemory());
    std::vector<std::pair<ClutterScanner::Entry, int64_t>> visits;
    // The root is passed with a trailing slash to check that entry paths are still joined with a
    // single one.
    scanner.walk({}, root.path().string() + "/", [&](const ClutterScanner::Entry& entry, int64_t count) {
        visits.emplace_back(entry, count);
    });
    ASSERT_EQ(visits.size(), 1u);
    const auto& [entry, count] = visits[0];
    // The folder is counted as 1 and its file as 2, though just the file reaches the callback.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(entry.path, file.string());
    EXPECT_EQ(entry.name, "data.bin");
    // size is the length of the content, five characters for "hello", while bytes is the space
    // taken on disk and depends on the file system, so it is only required to be positive.
    EXPECT_EQ(entry.size, 5);
    EXPECT_GT(entry.bytes, 0);
    EXPECT_TRUE(entry.inode.has_value());
    EXPECT_TRUE(entry.mtime.has_value());
    EXPECT_TRUE(entry.atime.has_value());
}

// A sparse file frees only what it occupies: nothing when no block is allocated.
TEST(ClutterWalkTest, EntryOfAnUnallocatedSparseFileCountsZeroBytes) {
    test::TempDir root("walk");
    auto sparse = root.path() / "sparse.img";
    { std::ofstream(sparse).flush(); }
    // Extends the empty file to 123456 bytes without writing data, so the length grows while no
    // block has to be allocated. The entry must then report 123456 as size and 0 as bytes.
    ASSERT_EQ(truncate(sparse.c_str(), 123456), 0);
    auto visits = std::vector<ClutterScanner::Entry>{};
    ClutterScanner(AppDatabase::inMemory()).walk({}, root.path().string(), [&](const auto& entry, int64_t) {
        visits.push_back(entry);
    });
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].size, 123456);
    EXPECT_EQ(visits[0].bytes, 0);
}

TEST(ClutterWalkTest, SkipsTheHomeLibraryAndTrashButNotLookalikes) {
    // The skipped folders are those of the home folder, so the tree is built in the one
    // SystemFolders reports, and the expected paths start from the same value.
    const auto home = SystemFolders::home();
    std::filesystem::create_directories(home / "walkcase/Library/Caches");
    std::ofstream(home / "Library2.txt") << "x";
    std::filesystem::create_directories(home / "Library2");
    std::ofstream(home / "Library2/kept.txt") << "x";
    std::filesystem::create_directories(home / "Library/Mobile Documents");
    std::ofstream(home / "Library/Mobile Documents/cloud.txt") << "x";
    std::ofstream(home / "Library/private.txt") << "x";
    std::filesystem::create_directories(home / ".Trash");
    std::ofstream(home / ".Trash/gone.txt") << "x";

    auto visited = paths(walked(home));
    const std::string h = home.string();
    // Looks for single paths instead of comparing the whole list, because the home folder may hold
    // other files as well.
    EXPECT_TRUE(std::count(visited.begin(), visited.end(), h + "/Library2/kept.txt"));
    EXPECT_TRUE(std::count(visited.begin(), visited.end(), h + "/Library2.txt"));
    for (const auto& path : visited) {
        // The slash at the end of the prefix matters: without it, Library2 and Library2.txt would
        // match too and the check would fail on files that have to be visited.
        EXPECT_FALSE(path.starts_with(h + "/Library/")) << path;
        EXPECT_FALSE(path.starts_with(h + "/.Trash/")) << path;
    }
    // Walking the Library itself: everything inside is skipped.
    EXPECT_TRUE(walked(home / "Library").empty());

    EXPECT_TRUE(ClutterSkipRules::isSkippedForClutter(h + "/Library"));
    EXPECT_TRUE(ClutterSkipRules::isSkippedForClutter(h + "/.Trash/x"));
    // Doubled and trailing slashes must not get a path past the rule.
    EXPECT_TRUE(ClutterSkipRules::isSkippedForClutter(h + "/Library//CloudStorage/"));
    EXPECT_TRUE(ClutterSkipRules::isSkippedForClutter("/usr/bin/env"));
    EXPECT_FALSE(ClutterSkipRules::isSkippedForClutter(h + "/Library2"));
    EXPECT_TRUE(ClutterSkipRules::isPackage("/x/Thing.APP"));
    // A package needs a real extension: a folder simply named "app" is an ordinary one, whereas
    // "Thing.APP" above counts in any case.
    EXPECT_FALSE(ClutterSkipRules::isPackage("/x/app"));
}

TEST(ClutterWalkTest, MissingRootVisitsNothingAndCancellationStopsTheWalk) {
    EXPECT_TRUE(walked("/nonexistent/folder").empty());

    test::TempDir root("walk");
    for (int i = 0; i < 20; ++i)
        root.write("f" + std::to_string(i), "x");
    std::stop_source stop;
    int visits = 0;
    // The hook asks for a stop during the first of 20 visits. The walk must notice it before the
    // next file and throw Cancelled, so exactly one visit is counted. The counter lives outside
    // walked because its result is lost with the exception.
    EXPECT_THROW(walked(root.path(), &stop,
                        [&] {
                            ++visits;
                            stop.request_stop();
                        }),
                 Cancelled);
    EXPECT_EQ(visits, 1);
}

// The listing goes one folder deep: sub/b.pdf is included and sub/deeper/c.txt is not. Packages,
// hidden entries and links are left out as in the walk. The result is compared unsorted, so the
// order of a.zip before sub/b.pdf is part of what is checked.
TEST(DownloadsListingTest, ListsTopFilesAndOneLevelOfPlainSubfolders) {
    test::TempDir downloads("downloads");
    downloads.write("a.zip", "a");
    downloads.write("sub/b.pdf", "b");
    downloads.write("sub/deeper/c.txt", "c");
    downloads.write("Tool.app/Contents/big", std::string(1000, 'x'));
    downloads.write("Extras.BUNDLE/inner.txt", "x");
    downloads.write(".partial", "x");
    downloads.write(".hidden/inner.txt", "x");
    std::filesystem::create_symlink(downloads / "a.zip", downloads / "link.zip");

    ClutterScanner scanner(AppDatabase::inMemory(), downloads.path().string());
    std::vector<std::string> listed;
    for (const auto& entry : scanner.downloadsEntries())
        listed.push_back(entry.path);
    const std::string d = downloads.path().string();
    EXPECT_EQ(listed, (std::vector<std::string>{d + "/a.zip", d + "/sub/b.pdf"}));

    EXPECT_TRUE(ClutterScanner(AppDatabase::inMemory(), d + "/missing").downloadsEntries().empty());
    // Without a second constructor argument the scanner falls back to Downloads in the home
    // folder; the tests above pass their own folder to stay clear of it.
    EXPECT_EQ(ClutterScanner(AppDatabase::inMemory()).downloadsFolder(),
              SystemFolders::home().string() + "/Downloads");
}

TEST(DownloadOriginTest, ReadsTheFreedesktopAttributeThenTheMacList) {
    test::TempDir dir("origins");
    auto probe = dir.write("probe", "x");
    // Tries an attribute on a throwaway file first, so a file system without support skips the
    // test instead of failing every case.
    if (!setAttribute(probe, "user.test", "1"))
        GTEST_SKIP() << "this file system has no user extended attributes";

    // ["https://www.example.com/file.zip", "https://www.example.com/"] in binary form.
    const std::string binaryList("\x62\x70\x6c\x69\x73\x74\x30\x30\xa2\x01\x02\x5f\x10\x20\x68\x74\x74\x70"
                                 "\x73\x3a\x2f\x2f\x77\x77\x77\x2e"
                                 "\x65\x78\x61\x6d\x70\x6c\x65\x2e\x63\x6f\x6d\x2f\x66\x69\x6c\x65\x2e\x7a"
                                 "\x69\x70\x5f\x10\x18\x68\x74\x74"
                                 "\x70\x73\x3a\x2f\x2f\x77\x77\x77\x2e\x65\x78\x61\x6d\x70\x6c\x65\x2e\x63"
                                 "\x6f\x6d\x2f\x08\x0b\x2e\x00\x00"
                                 "\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00"
                                 "\x00\x00\x00\x00\x00\x00\x00\x00"
                                 "\x00\x00\x00\x49",
                                 108);
    const std::string mac(FileMetadata::whereFromsAttribute);
    const std::string xdg(FileMetadata::originAttribute);
    // A list of strings is returned in order, and a single string becomes a list of one. An array
    // with one element of another type is rejected as a whole, so its valid string is dropped too.
    // Values that are no string list give an empty result and no error. When both attributes
    // exist, the xdg one is used alone and the two are not merged.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::vector<std::string> expected;
    } cases[] = {
        {"none", {}, {}},
        {"xdg", {{xdg, "https://files.example.org/a.iso"}}, {"https://files.example.org/a.iso"}},
        {"binary-array",
         {{mac, binaryList}},
         {"https://www.example.com/file.zip", "https://www.example.com/"}},
        {"xml-string",
         {{mac, R"(<?xml version="1.0"?><plist version="1.0"><string>https://a.example/x</string></plist>)"}},
         {"https://a.example/x"}},
        {"xml-mixed-array",
         {{mac,
           R"(<plist version="1.0"><array><string>https://a.example/</string><integer>1</integer></array></plist>)"}},
         {}},
        {"number", {{mac, R"(<plist version="1.0"><integer>7</integer></plist>)"}}, {}},
        {"garbage", {{mac, "not a property list"}}, {}},
        {"xdg-wins", {{xdg, "https://first.example/"}, {mac, binaryList}}, {"https://first.example/"}},
    };
    for (const auto& c : cases) {
        // Every case writes its own file, named after the case, so attributes from one case can't
        // be read in another.
        auto file = dir.write(std::string("files/") + c.name, "data");
        for (const auto& [name, value] : c.attributes)
            ASSERT_TRUE(setAttribute(file, name, value)) << c.name;
        EXPECT_EQ(ClutterScanner::whereFroms(file.string()), c.expected) << c.name;
    }
    EXPECT_TRUE(ClutterScanner::whereFroms((dir / "missing").string()).empty());
}

TEST(DownloadOriginTest, OriginNameIsTheFirstHostWithoutLowercaseWww) {
    struct Case {
        std::vector<std::string> origins;
        const char* name;
    } cases[] = {
        {{}, "Unknown source"},
        {{"https://www.example.com/file.zip", "https://other.org/"}, "example.com"},
        {{"https://downloads.example.com:8443/x?y#z"}, "downloads.example.com"},
        {{"https://user:pw@host.example/"}, "host.example"},
        {{"https://WWW.Example.com/x"}, "WWW.Example.com"},
        {{"https://www./x"}, "Unknown source"},
        {{"file:///home/me/x.zip"}, "Unknown source"},
        {{"not a url"}, "Unknown source"},
        {{"mailto:someone@example.com"}, "Unknown source"},
        {{"http://[::1]:8080/x"}, "[::1]"},
        {{""}, "Unknown source"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClutterScanner::originName(c.origins), c.name) << (c.origins.empty() ? "" : c.origins[0]);
}

// Deeper than the walk could go by recursion: every file is still found.
TEST(ClutterWalkTest, FindsTheFilesOfATreeTwentyThousandLevelsDeep) {
    test::TempDir dir("deep", test::deepTreeBase());
    // At this depth a full path runs to tens of thousands of characters, beyond the 4096 that
    // Linux accepts in one call, so the walk can't rely on opening folders by their whole path.
    auto tree = test::makeDeepTree(dir.path(), "deep", 20'000, 500);
    auto visits = walked(tree.top);
    EXPECT_EQ(static_cast<int64_t>(visits.size()), tree.files);
    // Taken down by its own helper before dir goes out of scope, so the temporary folder has no
    // deep tree left to clean up.
    test::removeDeepTree(tree.top);
}

// A folder high above the walk moved away while the walk is deep below it: the scan goes on with
// the rest of the tree instead of failing, and the folders after it are still walked with the
// skip rules that apply to them.
TEST(ClutterWalkTest, AFolderMovedAboveADeepWalkDoesNotEndTheScan) {
    test::TempDir dir;
    dir.write("root/before/file.txt", "b");
    dir.write("root/after/file.txt", "a");
    dir.write("root/after/.hidden/skipped.txt", "s");
    auto tree = test::makeDeepTree(dir / "root", "deep", 60, 1);
    // A folder near the top of the chain. Moving it takes away the path of everything the walk has
    // open below it.
    const auto fifth = tree.top / "d/d/d/d";
    bool moved = false;
    std::vector<std::string> seen;
    const std::string base = dir.path().string();
    const auto depth = [](const std::string& path) { return std::count(path.begin(), path.end(), '/'); };
    ClutterScanner scanner(AppDatabase::inMemory());
    ASSERT_NO_THROW(
        scanner.walk({}, (dir / "root").string(), [&](const ClutterScanner::Entry& entry, int64_t) {
            seen.push_back(entry.path);
            // Waits until a visited file lies more than 50 separators below the base, well under
            // the folder to be moved, and then moves it once. The target is in the same temporary
            // folder but outside root, so the rename stays on one file system and the walk can't
            // meet the folder again.
            if (!moved && depth(entry.path) > depth(base) + 50) {
                std::filesystem::rename(fifth, dir / "moved");
                moved = true;
            }
        }));
    // Guards against an empty success: if the depth was never reached, nothing was moved and the
    // checks below would prove nothing.
    EXPECT_TRUE(moved);
    // The listing order is not fixed, so either folder may come after the deep tree; both files
    // must be found whichever way round it is.
    for (const char* wanted : {"root/before/file.txt", "root/after/file.txt"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), (dir / wanted).string()), seen.end()) << wanted;
    // If the walk lost track of where it was after the move, it could apply the wrong rules and
    // enter .hidden.
    EXPECT_EQ(std::find(seen.begin(), seen.end(), (dir / "root/after/.hidden/skipped.txt").string()),
              seen.end());
}
