#include "Fixtures.h"
#include "HelperCore.h"
#include "PeerCheck.h"
#include "PolkitCheck.h"
#include "UniqueFd.h"
#include "support/AsNobody.h"
#include "support/FileFacts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <latch>
#include <linux/fs.h>
#include <mutex>
#include <thread>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

using namespace kestrova;
using test::present;

namespace {

class HelperCoreTest : public testing::Test {
protected:
    test::TempDir dir{"core"};
    std::mutex logLock;
    std::vector<std::string> lines;

    HelperCore::Log log() {
        return [this](std::string_view line) {
            std::lock_guard guard(logLock);
            lines.emplace_back(line);
        };
    }
    // An administrator whose only allowed root is this test's folder.
    HelperCore core(HelperCaller caller = HelperCaller::root(), HelperTools tools = {}) {
        return HelperCore(false, log(), std::move(caller), {dir.path().string()}, std::move(tools));
    }
    static ManifestEntry entry(const std::filesystem::path& path) {
        return {path.string(), std::nullopt, 0, std::nullopt};
    }
    RemoveResult removeOne(const HelperCore& helper, const ManifestEntry& item) {
        return helper.remove({item}).front();
    }
    static HelperCaller caller(uid_t uid, bool admin, std::string home) {
        HelperCaller who;
        who.uid = uid;
        who.admin = admin;
        who.home = std::move(home);
        return who;
    }
    // An administrator other than root, as the daemon describes one: polkit is asked about this
    // very process.
    static HelperCaller administrator(uid_t uid) {
        HelperCaller who = caller(uid, true, "");
        who.pid = ::getpid();
        who.startTime = PolkitCheck::startTimeOf(::getpid());
        return who;
    }
    // Tools whose pkcheck answers with `status` and notes its arguments in `record`.
    HelperTools polkitAnswering(int status, HelperTools tools = {}) {
        tools.pkcheck =
            test::script(dir / "bin/pkcheck", "echo \"$@\" >> " + (dir / "pkcheck.args").string() +
                                                  "; exit " + std::to_string(status))
                .string();
        return tools;
    }
};

TEST_F(HelperCoreTest, RemovesFilesAndTreesCountingAllocatedBytesAndLogsEach) {
    auto file = dir.write("cache/file.bin", std::string(10000, 'x'));
    auto empty = dir.write("cache/empty");
    const int64_t fileBytes = test::allocatedBytesOf(file);
    ASSERT_GT(fileBytes, 0);
    auto outside = dir.write("keep/target", "keep me");
    auto tree = dir.mkdir("cache/tree");
    dir.write("cache/tree/a", std::string(5000, 'a'));
    dir.write("cache/tree/deep/b", std::string(3000, 'b'));
    std::filesystem::create_symlink(outside, tree / "deep/link");
    // A second name of a file in the tree: du counts the file once.
    std::filesystem::create_hard_link(tree / "deep/b", tree / "b-again");
    // What du says the tree holds, its folders' own blocks included, is what goes.
    const int64_t treeBytes = test::duBytes(tree);
    ASSERT_GT(treeBytes, test::allocatedBytesOf(tree / "a") + test::allocatedBytesOf(tree / "deep/b") +
                             test::allocatedBytesOf(tree / "deep/link"));

    auto results =
        core().remove({entry(file), entry(empty), {tree.string() + "/", std::nullopt, 0, std::nullopt}});
    const std::vector<RemoveResult> expected{{file.string(), true, fileBytes, std::nullopt},
                                             {empty.string(), true, 0, std::nullopt},
                                             {tree.string() + "/", true, treeBytes, std::nullopt}};
    EXPECT_EQ(results, expected);
    EXPECT_FALSE(present(file));
    EXPECT_FALSE(present(tree));
    EXPECT_EQ(test::readText(outside), "keep me"); // the link inside the tree went, not its target
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "remove \"" + file.string() + "\" \u2192 ok " + std::to_string(fileBytes) + " B");
}

TEST_F(HelperCoreTest, RechecksInodeAndModificationTimeAtThePrecisionTheScanKept) {
    constexpr time_t seen = 1700000000;
    // Far in the future (the year 2286), where a double holds about 2 us and the time in
    // nanoseconds no longer fits 64 bits.
    constexpr time_t late = 10000000000;
    struct Case {
        const char* name;
        time_t base;
        bool sameInode;
        std::optional<double> mtime;
        bool removed;
    };
    // The file was last changed at base + 0.900000123 s; a double holds about 240 ns at `seen`.
    const std::vector<Case> cases{
        {"whole seconds, same second", seen, true, seen + 0.0, true},
        {"whole seconds, next second", seen, true, seen + 1.0, false},
        {"whole seconds, second before", seen, true, seen - 1.0, false},
        {"milliseconds, same", seen, true, seen + 0.9, true},
        {"milliseconds, same second but earlier", seen, true, seen + 0.2, false},
        {"milliseconds, 0.9 s later", seen, true, seen + 1.8, false},
        {"microseconds, 1 us later", seen, true, seen + 0.900001, false},
        {"nanoseconds, within what a double holds", seen, true, seen + 0.9000003, true},
        {"nanoseconds, 1.4 us apart", seen, true, seen + 0.9000015, false},
        {"no inode, no mtime", seen, false, std::nullopt, true},
        {"other inode", seen, false, seen + 0.9, false},
        {"late, whole seconds, same second", late, true, late + 0.0, true},
        {"late, whole seconds, next second", late, true, late + 1.0, false},
        {"late, milliseconds, same", late, true, late + 0.9, true},
        {"late, milliseconds, 1 ms later", late, true, late + 0.901, false},
        {"late, within what a double holds", late, true, late + 0.900000123, true},
        {"late, 10 us apart", late, true, late + 0.90001, false},
        {"beyond any file's time", late, true, 1e300, false},
    };
    for (const auto& testCase : cases) {
        auto file = dir.write(std::string("recheck/") + testCase.name, "data");
        test::setMtime(file, testCase.base, 900000123);
        std::optional<int64_t> inode;
        if (testCase.sameInode)
            inode = test::inodeOf(file);
        else if (testCase.mtime)
            inode = test::inodeOf(file) + 1;
        auto result = removeOne(core(), {file.string(), inode, 999, testCase.mtime});
        EXPECT_EQ(result.ok, testCase.removed) << testCase.name;
        EXPECT_EQ(present(file), !testCase.removed) << testCase.name;
        if (!testCase.removed) {
            EXPECT_EQ(result.error, "changed since scan") << testCase.name;
            EXPECT_EQ(result.bytes, 0);
        }
    }
}

TEST_F(HelperCoreTest, RefusesLinksMissingItemsAndPathsOutsideTheRootsTouchingNothing) {
    auto real = dir.write("real/file", "data");
    std::filesystem::create_symlink(real, dir / "leaf");
    std::filesystem::create_symlink(dir / "real", dir / "linkdir");
    dir.write("real/sub/file", "data");
    std::filesystem::create_symlink(dir / "real", dir / "midlink");
    const std::string loop = std::string("parent unreadable: ") + std::strerror(ELOOP);
    struct Case {
        std::string path;
        std::string error;
    };
    const std::vector<Case> cases{
        {(dir / "leaf").string(), "is a symlink"},
        {(dir / "linkdir/file").string(), loop},
        {(dir / "midlink/sub/file").string(), loop},
        {(dir / "nothing").string(), "missing"},
        {dir.path().string(), "protected path"}, // an allowed root itself
        {(dir / "real/./file").string(), "protected path"},
        {(dir / "real/sub/..").string(), "protected path"},
        {(dir / "real/.").string(), "protected path"},
        {std::string("") + dir.path().string() + std::string("/real\0/x", 8), "protected path"},
        {"real/file", "protected path"},
        {"/etc/hostname", "protected path"},
        {"/opt/anything", "protected path"},
        {"/", "protected path"},
    };
    for (const auto& testCase : cases) {
        auto result = removeOne(core(), {testCase.path, std::nullopt, 0, std::nullopt});
        EXPECT_FALSE(result.ok) << testCase.path;
        EXPECT_EQ(result.error, testCase.error) << testCase.path;
        EXPECT_EQ(result.bytes, 0) << testCase.path;
    }
    EXPECT_TRUE(present(real));
    EXPECT_TRUE(present(dir / "leaf"));
    EXPECT_TRUE(present(dir / "real/sub/file"));
    // Without the policy, the shape test still stops what could climb out of the named folder.
    HelperCore anyRoot(true, log());
    EXPECT_EQ(removeOne(anyRoot, entry(dir / "real/sub/..")).error, "bad path");
    EXPECT_EQ(removeOne(anyRoot, entry(dir / "real/.")).error, "bad path");
    EXPECT_EQ(removeOne(anyRoot, {"relative/x", std::nullopt, 0, std::nullopt}).error, "bad path");
    EXPECT_TRUE(present(dir / "real/sub"));
}

TEST_F(HelperCoreTest, EmptyManifestAnswersEmptyWithoutALogLine) {
    EXPECT_TRUE(core().remove({}).empty());
    EXPECT_TRUE(lines.empty());
}

TEST_F(HelperCoreTest, OrdinaryCallerRemovesOnlyItsOwnItemsBelowItsHome) {
    constexpr uid_t user = 4242;
    auto home = dir.mkdir("home/user");
    auto own = dir.write("home/user/.cache/own", "mine");
    auto foreign = dir.write("home/user/.cache/foreign", "root's");
    auto mixed = dir.mkdir("home/user/.cache/mixed");
    dir.write("home/user/.cache/mixed/own", "mine");
    auto rootOwned = dir.write("home/user/.cache/mixed/root-owned", "root's");
    auto elsewhere = dir.write("elsewhere/file", "x");
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another user";
    test::chownTree(home, user);
    test::chownTree(elsewhere, user);
    ASSERT_EQ(::lchown(foreign.c_str(), 0, 0), 0);
    ASSERT_EQ(::lchown(rootOwned.c_str(), 0, 0), 0);

    auto helper = core(caller(user, false, home.string()));
    auto results = helper.remove({entry(own), entry(foreign), entry(mixed), entry(home), entry(elsewhere)});
    ASSERT_EQ(results.size(), 5u);
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(results[1].error, "protected path");
    EXPECT_EQ(results[2].error, std::strerror(EPERM));
    EXPECT_EQ(results[3].error, "protected path"); // a home itself
    EXPECT_EQ(results[4].error, "Only an administrator can remove system items"); // an allowed root
    EXPECT_FALSE(present(own));
    EXPECT_TRUE(present(foreign));
    EXPECT_FALSE(present(mixed / "own"));
    EXPECT_TRUE(present(rootOwned));
    EXPECT_TRUE(present(elsewhere));

    // What an administrator may have done is refused in words that say so; what nobody may have
    // removed stays a protected path.
    EXPECT_EQ(helper.runTask("free_ram", ""),
              (HelperCore::TaskAnswer{false, "Only an administrator can run this task", 0}));
    EXPECT_EQ(helper.removeLaunchItem((dir / "etc/xdg/autostart/a.desktop").string()),
              (HelperCore::LaunchItemAnswer{false, "Only an administrator can remove system items"}));
    EXPECT_EQ(helper.removeLaunchItem((dir / "elsewhere/a.desktop").string()),
              (HelperCore::LaunchItemAnswer{false, "protected path"}));
    EXPECT_EQ(removeOne(helper, entry("/etc/hostname")).error, "protected path");
}

TEST_F(HelperCoreTest, TreeWithAnEntryTheKernelRefusesKeepsItAndCountsOnlyWhatWent) {
    // Run as nobody: the kernel, not the policy, refuses to unlink a file in a folder it cannot write.
    auto tree = dir.mkdir("tree");
    dir.write("tree/gone", std::string(4000, 'g'));
    auto locked = dir.mkdir("tree/locked");
    auto stuck = dir.write("tree/locked/stuck", std::string(6000, 's'));
    const int64_t goneBytes = test::allocatedBytesOf(tree / "gone");
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    test::chownTree(tree, test::nobody);
    test::chownTree(locked, 0);
    ::chmod(locked.c_str(), 0755);
    const std::string root = dir.path().string();
    const HelperTools tools = polkitAnswering(0);
    test::asNobody([&] {
        HelperCore helper(
            false, [](std::string_view) {}, administrator(test::nobody), {root}, tools);
        auto result = helper.remove({entry(tree)}).front();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, std::strerror(EACCES));
        // What stayed frees nothing.
        EXPECT_EQ(result.bytes, goneBytes);
        EXPECT_EQ(result.removed, 1);
    });
    EXPECT_FALSE(present(tree / "gone"));
    EXPECT_TRUE(present(stuck));
}

TEST_F(HelperCoreTest, WhatWentIsLoggedAndAnsweredWhateverStayedAndOnlyWhatWentIsCounted) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another user";
    constexpr uid_t user = 4242;
    auto home = dir.mkdir("home/user");
    // Fifty empty files and an empty folder of the caller's, beside one file of root's.
    auto tree = dir.mkdir("home/user/tree");
    for (int i = 0; i < 50; ++i)
        dir.write("home/user/tree/empty" + std::to_string(i));
    dir.mkdir("home/user/tree/folder");
    test::chownTree(home, user);
    auto foreign = dir.write("home/user/tree/foreign", std::string(4096, 'f'));
    // The empty files hold no blocks; the empty folder holds its own.
    const int64_t folderBytes = test::allocatedBytesOf(tree / "folder");
    auto results = core(caller(user, false, home.string())).remove({entry(tree)});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (RemoveResult{tree.string(), false, folderBytes, std::strerror(EPERM), 51}));
    EXPECT_TRUE(present(foreign));
    EXPECT_FALSE(present(tree / "folder"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "remove \"" + tree.string() + "\" \u2192 partly removed: 51 entries, " +
                            std::to_string(folderBytes) + " B; 1 stayed (" + std::strerror(EPERM) +
                            "): \"foreign\"");

    // A file the kernel will not unlink, root or not, frees nothing, alone or in a folder.
    auto fixed = dir.write("system/fixed", std::string(4096, 'i'));
    auto plain = dir.write("system/plain", std::string(4096, 'p'));
    const int64_t plainBytes = test::allocatedBytesOf(plain);
    if (!test::setImmutable(fixed, true))
        GTEST_SKIP() << "no immutable files here";
    lines.clear();
    results = core().remove({entry(fixed), entry(dir / "system")});
    test::setImmutable(fixed, false);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], (RemoveResult{fixed.string(), false, 0, std::strerror(EPERM), std::nullopt}));
    EXPECT_EQ(results[1],
              (RemoveResult{(dir / "system").string(), false, plainBytes, std::strerror(EPERM), 1}));
    EXPECT_TRUE(present(fixed));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "remove \"" + fixed.string() + "\" \u2192 refused: " + std::strerror(EPERM));
    EXPECT_EQ(lines[1], "remove \"" + (dir / "system").string() + "\" \u2192 partly removed: 1 entries, " +
                            std::to_string(plainBytes) + " B; 1 stayed (" + std::strerror(EPERM) +
                            "): \"fixed\"");
}

TEST_F(HelperCoreTest, AFolderToKeepIsEmptiedInPlaceEntryByEntry) {
    auto outside = dir.write("outside/target", "keep me");
    auto cache = dir.mkdir("var/cache/apt");
    auto a = dir.write("var/cache/apt/a.deb", std::string(5000, 'a'));
    auto b = dir.write("var/cache/apt/archives/partial/b.deb", std::string(3000, 'b'));
    std::filesystem::create_symlink(outside, cache / "link");
    std::filesystem::create_hard_link(b, cache / "b-again.deb");
    // What du loses: the files once each and the subfolders' own blocks, not the kept folder's.
    const int64_t bytes = test::duBytes(cache) - test::allocatedBytesOf(cache);
    ASSERT_GT(bytes,
              test::allocatedBytesOf(a) + test::allocatedBytesOf(b) + test::allocatedBytesOf(cache / "link"));
    auto file = dir.write("var/cache/single", "x");
    ManifestEntry kept{cache.string(), test::inodeOf(cache), 0, std::nullopt, true};
    ManifestEntry keptFile{file.string(), std::nullopt, 0, std::nullopt, true};

    auto results = core().remove({kept, keptFile});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], (RemoveResult{cache.string(), true, bytes, std::nullopt, std::nullopt}));
    // Only a folder is kept; a file named so goes as any file does.
    EXPECT_TRUE(results[1].ok);
    EXPECT_FALSE(present(file));
    EXPECT_TRUE(std::filesystem::is_directory(cache));
    EXPECT_TRUE(std::filesystem::is_empty(cache));
    EXPECT_EQ(test::duBytes(cache), test::allocatedBytesOf(cache));
    EXPECT_EQ(test::readText(outside), "keep me");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "remove \"" + cache.string() + "\" \u2192 ok " + std::to_string(bytes) + " B, folder kept");

    // The same request without the flag, as an older program sends it, removes the folder whole.
    dir.write("var/cache/apt/again", "x");
    results = core().remove({{cache.string(), std::nullopt, 0, std::nullopt}});
    EXPECT_TRUE(results[0].ok);
    EXPECT_FALSE(present(cache));
}

// What the caller keeps below an item (the user's ignore list) stays with the folders leading to
// it, whether the folder goes or is kept; a path to keep that is not below the item refuses the
// entry, so a manifest can only narrow what the helper removes.
TEST_F(HelperCoreTest, PathsToKeepStayWithTheFoldersLeadingToThem) {
    struct Case {
        const char* name;
        bool keepFolder;
        std::vector<std::string> keep; // relative to the item, or absolute when starting with "/"
        bool ok;
    };
    const Case cases[] = {
        {"file kept in a folder that goes", false, {"sub0/blob0"}, true},
        {"file kept in a folder that stays", true, {"sub0/blob0"}, true},
        {"folder kept", false, {"sub0"}, true},
        {"outside the item", false, {"/elsewhere"}, false},
        {"the item itself", false, {""}, false},
        {"climbing out", false, {"sub0/../../other"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        auto item = dir.mkdir("var/cache/mozilla");
        auto gone = dir.write("var/cache/mozilla/cache2/entry", std::string(5000, 'c'));
        auto sibling = dir.write("var/cache/mozilla/sub0/other", "o");
        auto blob = dir.write("var/cache/mozilla/sub0/blob0", "b");
        auto other = dir.write("var/cache/other", "x");
        ManifestEntry entry{item.string(), std::nullopt, 0, std::nullopt, c.keepFolder};
        for (const auto& path : c.keep)
            entry.keep.push_back(path.starts_with("/") ? dir.path().string() + path
                                                       : item.string() + (path.empty() ? "" : "/" + path));
        auto results = core().remove({entry});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].ok, c.ok) << results[0].error.value_or("");
        EXPECT_TRUE(present(other));
        if (!c.ok) {
            EXPECT_EQ(results[0].error, "bad path");
            EXPECT_TRUE(present(gone));
        } else {
            EXPECT_FALSE(present(gone));
            EXPECT_TRUE(present(blob));
            EXPECT_EQ(present(sibling), c.keep[0] == "sub0");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("kept as asked"), std::string::npos) << lines[0];
        }
        std::filesystem::remove_all(item);
    }
}

// Entries that go while the walk is under way (another program cleaning the same cache) are not
// failures: a folder whose last entries vanished between the listing and the look goes as well.
TEST_F(HelperCoreTest, EntriesThatVanishMidWalkLeaveNothingFailedBehind) {
    for (int i = 0; i < 100; ++i)
        dir.write("cache/vanishing/" + std::to_string(i), "x");
    // The walk asks whether the caller is gone every few entries: the first time it asks, every
    // entry still there is taken away, those it has already listed included.
    int asked = 0;
    auto results = core().remove({entry(dir / "cache")}, [&] {
        if (++asked == 2)
            for (const auto& item : std::filesystem::directory_iterator(dir / "cache/vanishing"))
                std::filesystem::remove(item.path());
        return false;
    });
    ASSERT_GT(asked, 1) << "the walk never asked";
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error, std::nullopt);
    EXPECT_TRUE(results[0].ok);
    EXPECT_FALSE(present(dir / "cache"));
}

// A file system mounted for the length of a test; `mounted` is false where mounting is not allowed.
struct TestMount {
    explicit TestMount(const std::filesystem::path& at) : path(at) {
        mounted = ::mount("kestrova-test", at.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~TestMount() {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    std::filesystem::path path;
    bool mounted = false;
};

// Another place bound over a name for the length of a test; `mounted` is false where mounting is
// not allowed.
struct BindMount {
    BindMount(const std::filesystem::path& from, const std::filesystem::path& at) : path(at) {
        mounted = ::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount() {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    std::filesystem::path path;
    bool mounted = false;
};

TEST_F(HelperCoreTest, NeverWalksIntoAnotherFileSystem) {
    auto tree = dir.mkdir("tree");
    auto mountPoint = dir.mkdir("tree/deep/mnt");
    dir.write("tree/file", "x");
    TestMount mount(mountPoint);
    if (!mount.mounted)
        GTEST_SKIP() << "mounting is not allowed here";
    auto inside = dir.write("tree/deep/mnt/inside", "x");
    auto results = core().remove({entry(mountPoint), {tree.string(), std::nullopt, 0, std::nullopt, true}});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].error, std::strerror(EXDEV));
    EXPECT_EQ(results[1].error, std::strerror(EXDEV));
    EXPECT_EQ(results[1].removed, 1);
    EXPECT_TRUE(present(inside));
    EXPECT_FALSE(present(tree / "file"));
    EXPECT_NE(lines.back().find("1 stayed (" + std::string(std::strerror(EXDEV)) + "): \"deep/mnt\""),
              std::string::npos)
        << lines.back();
}

// A chain of folders "d" inside one another, each with a file "f", and a side folder with a file
// every 150 levels; built by descriptor, the path being longer than the kernel takes whole. The
// file at `foreignAt` belongs to root, everything else to `owner`.
void buildDeepTree(const std::filesystem::path& top, int depth, uid_t owner, int foreignAt) {
    UniqueFd at(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto file = [&](int folder, const char* name, uid_t user) {
        UniqueFd fd(::openat(folder, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        EXPECT_EQ(::write(fd.get(), "data", 4), 4);
        EXPECT_EQ(::fchown(fd.get(), user, user), 0);
    };
    auto folder = [&](int parent, const char* name) {
        EXPECT_EQ(::mkdirat(parent, name, 0755), 0);
        EXPECT_EQ(::fchownat(parent, name, owner, owner, AT_SYMLINK_NOFOLLOW), 0);
        return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    };
    for (int level = 0; level < depth; ++level) {
        file(at.get(), "f", level == foreignAt ? 0 : owner);
        if (level % 150 == 75) {
            UniqueFd side = folder(at.get(), "side");
            file(side.get(), "f", owner);
        }
        at = folder(at.get(), "d");
    }
}

// How many folders of the chain are left, and whether the last one still holds its file "f".
std::pair<int, bool> chainLeft(const std::filesystem::path& top) {
    UniqueFd at(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int folders = 0;
    for (;;) {
        UniqueFd next(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next) {
            struct stat st {};
            return {folders, ::fstatat(at.get(), "f", &st, AT_SYMLINK_NOFOLLOW) == 0};
        }
        at = std::move(next);
        ++folders;
    }
}

TEST_F(HelperCoreTest, RemovesTreesFarDeeperThanTheDescriptorsItMayHold) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to give one file to another user";
    struct Case {
        const char* name;
        int foreignAt; // -1: none
        bool removed;
    };
    const std::vector<Case> cases{{"all the caller's", -1, true}, {"one deep file is root's", 250, false}};
    // Far more levels than descriptors: a walk that holds one per level fails a tenth of the way.
    constexpr int depth = 400;
    for (const auto& testCase : cases) {
        auto top = dir.mkdir(std::string("deep ") + testCase.name);
        auto tree = dir.mkdir(std::string("deep ") + testCase.name + "/tree");
        buildDeepTree(tree, depth, test::nobody, testCase.foreignAt);
        ASSERT_EQ(::chown(tree.c_str(), test::nobody, test::nobody), 0);
        const int64_t before = test::duBytes(tree);
        int answered[2];
        ASSERT_EQ(::pipe(answered), 0);
        ASSERT_EQ(::chown(top.c_str(), test::nobody, test::nobody), 0);
        // The caller's own tree below its home, removed by a process allowed far fewer descriptors
        // than the tree has levels.
        const HelperCore helper = core(caller(test::nobody, false, top.string()));
        std::fflush(stdout);
        pid_t child = ::fork();
        if (child == 0) {
            rlimit few{64, 64};
            if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
                ::_exit(10);
            auto result = helper.remove({entry(tree)}).front();
            if (result.ok != testCase.removed)
                ::_exit(11);
            if (!testCase.removed && result.error != std::strerror(EPERM))
                ::_exit(12);
            ::_exit(::write(answered[1], &result.bytes, sizeof result.bytes) == sizeof result.bytes ? 0 : 13);
        }
        ::close(answered[1]);
        int64_t freed = -1;
        EXPECT_EQ(::read(answered[0], &freed, sizeof freed), ssize_t(sizeof freed)) << testCase.name;
        ::close(answered[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // What went is what du no longer finds, the folders of the chain included.
        EXPECT_EQ(freed, before - test::duBytes(tree)) << testCase.name;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << testCase.name << ": status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        if (testCase.removed) {
            EXPECT_FALSE(present(tree)) << testCase.name;
        } else {
            // Only the foreign file stays, with the folders above it; the rest is gone.
            EXPECT_EQ(chainLeft(tree), std::make_pair(testCase.foreignAt, true)) << testCase.name;
        }
    }
}

// Two administrators emptying one cache at once: an entry the other run removed first is gone,
// not a failure, and folders the two emptied between them go as well. Each counts only what it
// removed itself, so the two together freed what du no longer finds. The other run is either a
// whole run made while this one is down in a subfolder, or one started beside it.
TEST_F(HelperCoreTest, TwoRunsEmptyingOneFolderLeaveNothingAndCountEachByteOnce) {
    struct Case {
        const char* name;
        bool keepFolder;
        bool beside;
        bool deep; // far deeper than the folders a walk holds open: the way back up is through ".."
    };
    const std::vector<Case> cases{
        {"a whole run within this one's walk", false, false, false},
        {"a whole run within this one's walk, folder kept", true, false, false},
        {"a whole run within this one's walk down a deep tree", false, false, true},
        {"two runs at once, folder kept", true, true, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto cache = dir.mkdir(std::string("shared ") + testCase.name);
        if (testCase.deep)
            buildDeepTree(cache, 100, ::getuid(), -1);
        else
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 4; ++j)
                    for (int k = 0; k < 40; ++k)
                        dir.write(cache / std::to_string(i) / std::to_string(j) / std::to_string(k),
                                  std::string(3000, 'x'));
        const int64_t before =
            test::duBytes(cache) - (testCase.keepFolder ? test::allocatedBytesOf(cache) : 0);
        const ManifestEntry item{cache.string(), std::nullopt, 0, std::nullopt, testCase.keepFolder};
        lines.clear();
        std::vector<RemoveResult> first;
        std::vector<RemoveResult> second;
        if (testCase.beside) {
            // Both ask first, before they touch the folder, and start from there together.
            std::latch start(2);
            auto run = [&](std::vector<RemoveResult>& results) {
                bool asked = false;
                results = core().remove({item}, [&] {
                    if (!std::exchange(asked, true))
                        start.arrive_and_wait();
                    return false;
                });
            };
            std::thread other([&] { run(second); });
            run(first);
            other.join();
        } else {
            // Asked every few entries, the walk is down in a subfolder by its third question.
            int asked = 0;
            first = core().remove({item}, [&] {
                if (++asked == 3)
                    second = core().remove({item});
                return false;
            });
            ASSERT_GE(asked, 3) << "the walk never asked";
        }
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(first[0].error, std::nullopt);
        EXPECT_EQ(second[0].error, std::nullopt);
        EXPECT_TRUE(first[0].ok);
        EXPECT_TRUE(second[0].ok);
        EXPECT_EQ(first[0].bytes + second[0].bytes, before);
        if (testCase.keepFolder)
            EXPECT_TRUE(std::filesystem::is_directory(cache) && std::filesystem::is_empty(cache));
        else
            EXPECT_FALSE(present(cache));
        for (const auto& line : lines)
            EXPECT_EQ(line.find("stayed"), std::string::npos) << line;
    }
}

TEST_F(HelperCoreTest, TasksRunTheirToolsWithoutAShellAndAnswerTheSystemsTexts) {
    auto marker = dir / "ran";
    HelperTools tools;
    tools.resolvectl = test::script(dir / "bin/resolvectl", "echo \"$@\" >> " + marker.string()).string();
    tools.updatedb = test::script(dir / "bin/updatedb", "echo updatedb >> " + marker.string()).string();
    tools.runParts = test::script(dir / "bin/run-parts", "echo \"$@\" >> " + marker.string()).string();
    tools.cronFolders = {dir.mkdir("cron/d").string(), dir.mkdir("cron/w").string(),
                         dir.mkdir("cron/m").string()};
    tools.dropCaches = dir.write("drop_caches").string();
    tools = polkitAnswering(0, tools);
    auto helper = core(administrator(1000), tools);

    using Answer = HelperCore::TaskAnswer;
    struct Case {
        const char* task;
        const char* extra;
        Answer answer;
    };
    const std::vector<Case> cases{
        {"", "", {false, "unknown task", 0}},
        {"FLUSH_DNS", "", {false, "unknown task", 0}},
        {" flush_dns", "", {false, "unknown task", 0}},
        {"flush_dns", "", {true, "DNS cache flushed", 0}},
        {"reindex_spotlight", "", {true, "The file search index is rebuilt", 0}},
        {"reindex_spotlight", "/Volumes/Data/../x", {false, "bad volume", 0}},
        {"reindex_spotlight", "Data", {false, "bad volume", 0}},
        {"thin_snapshots", "", {false, "Not supported on this system", 0}},
        {"purgeable", "", {false, "Not supported on this system", 0}},
        {"free_ram", "", {true, "Inactive memory released", 0}},
        {"repair_permissions", "", {false, "bad uid", 0}},
        {"repair_permissions", "abc", {false, "bad uid", 0}},
        {"repair_permissions", "499", {false, "bad uid", 0}},
        {"repair_permissions", "-5", {false, "bad uid", 0}},
        // This administrator has no home of its own to repair.
        {"repair_permissions",
         "501",
         {false, "Couldn't repair your home folder: no home folder of your own", 0}},
        {"repair_permissions",
         "+501",
         {false, "Couldn't repair your home folder: no home folder of your own", 0}},
        {"periodic_scripts", "", {true, "Maintenance scripts ran", 0}},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(helper.runTask(testCase.task, testCase.extra), testCase.answer)
            << testCase.task << " " << testCase.extra;
    EXPECT_EQ(test::readText(marker), "flush-caches\nupdatedb\n--verbose " + (dir / "cron/d").string() +
                                          "\n--verbose " + (dir / "cron/w").string() + "\n--verbose " +
                                          (dir / "cron/m").string() + "\n");
    EXPECT_EQ(test::readText(tools.dropCaches), "1");
    // Unknown tasks leave no line; the others log with the blank even for an empty extra, then
    // log how they ended and what they answered.
    ASSERT_EQ(lines.size(), 2 * (cases.size() - 3));
    EXPECT_EQ(lines[0], "task flush_dns \"\"");
    EXPECT_EQ(lines[1], "task flush_dns \u2192 ok: \"DNS cache flushed\"");
    EXPECT_EQ(lines[5], "task reindex_spotlight \u2192 failed: \"bad volume\"");

    // The uid whose home would be repaired is the caller's, whatever the request says.
    EXPECT_EQ(core(HelperCaller::root(), tools).runTask("repair_permissions", "501").message, "bad uid");
}

TEST_F(HelperCoreTest, FailingOrMissingToolsAnswerWithTheirOutput) {
    HelperTools tools;
    tools.resolvectl = test::script(dir / "bin/resolvectl", "echo '  resolve failed '; exit 1").string();
    tools.updatedb = (dir / "bin/absent").string();
    tools.runParts =
        test::script(dir / "bin/run-parts", "case \"$2\" in */w) echo \"$2 broke\"; exit 2;; esac; "
                                            "head -c 1000000 /dev/zero | tr '\\0' x")
            .string();
    tools.cronFolders = {dir.mkdir("cron/d").string(), dir.mkdir("cron/w").string(),
                         dir.mkdir("cron/m").string()};
    tools.dropCaches = (dir / "no/such/file").string();
    tools = polkitAnswering(0, tools);
    auto helper = core(administrator(1000), tools);
    EXPECT_EQ(helper.runTask("flush_dns", ""), (HelperCore::TaskAnswer{false, "resolve failed", 0}));
    EXPECT_EQ(helper.runTask("reindex_spotlight", "/"),
              (HelperCore::TaskAnswer{false, "Not supported on this system", 0}));
    EXPECT_EQ(helper.runTask("periodic_scripts", ""),
              (HelperCore::TaskAnswer{false, (dir / "cron/w").string() + " broke", 0}));
    EXPECT_EQ(helper.runTask("free_ram", ""), (HelperCore::TaskAnswer{false, std::strerror(ENOENT), 0}));
    tools.resolvectl = (dir / "bin/absent").string();
    EXPECT_EQ(core(administrator(1000), tools).runTask("flush_dns", ""),
              (HelperCore::TaskAnswer{false, std::strerror(ENOENT), 0}));
    // A tool that fails without a word still gives the reason a failure is shown with.
    tools.updatedb = test::script(dir / "bin/updatedb", "exit 3").string();
    EXPECT_EQ(core(administrator(1000), tools).runTask("reindex_spotlight", ""),
              (HelperCore::TaskAnswer{false, "updatedb failed with exit status 3", 0}));
}

// Only the cron folders that exist run: a system without cron's package has no monthly folder,
// and that is not a failure. run-parts (the system's own) goes on past a failing script: the
// answer names the scripts that ran beside what run-parts said of the one that failed, and a
// task of which some scripts ran is partly done, not a plain failure.
TEST_F(HelperCoreTest, MaintenanceScriptsSayWhichRanAndWhichFailed) {
    HelperTools tools;
    tools.runParts = "/usr/bin/run-parts";
    if (::access(tools.runParts.c_str(), X_OK) != 0)
        GTEST_SKIP() << "run-parts is not installed";
    tools = polkitAnswering(0, tools);
    const auto ran = dir / "ran";
    auto job = [&](const std::string& folder, const std::string& name, int status) {
        return test::script(dir / "etc" / folder / name, "echo " + name + " >> " + ran.string() +
                                                             "; echo said by " + name + "; exit " +
                                                             std::to_string(status))
            .string();
    };
    const std::string daily = dir.mkdir("etc/cron.daily").string();
    const std::string weekly = dir.mkdir("etc/cron.weekly").string();
    const std::string broken = dir.mkdir("etc/cron.broken").string();
    const std::string monthly = (dir / "etc/cron.monthly").string();
    const std::string yearly = (dir / "etc/cron.yearly").string();
    const auto aJob = job("cron.daily", "a-job", 0);
    const auto failing = job("cron.weekly", "b-failing", 3);
    const auto later = job("cron.weekly", "c-later", 0);
    const auto onlyOne = job("cron.broken", "job", 4);
    const std::string failed = "run-parts: " + failing + " exited with return code 3";
    using Answer = HelperCore::TaskAnswer;
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        Answer answer;
        std::string ran;
    };
    const Case cases[] = {
        {"all present", {daily}, {true, "Maintenance scripts ran", 0}, "a-job\n"},
        {"monthly missing",
         {daily, monthly},
         {true, "Maintenance scripts ran (" + monthly + " not present)", 0},
         "a-job\n"},
        {"none present",
         {monthly, yearly},
         {false, "No maintenance script folder exists: " + monthly + ", " + yearly, 0},
         ""},
        {"one of three fails",
         {daily, weekly, monthly},
         {false, "Ran " + aJob + ", " + later + "; " + failed, 0, true},
         "a-job\nb-failing\nc-later\n"},
        {"the only one fails",
         {broken},
         {false, "run-parts: " + onlyOne + " exited with return code 4", 0},
         "job\n"},
        {"each folder has a failure",
         {weekly, broken},
         {false, "Ran " + later + "; " + failed + "; run-parts: " + onlyOne + " exited with return code 4", 0,
          true},
         "b-failing\nc-later\njob\n"},
    };
    for (const auto& testCase : cases) {
        std::filesystem::remove(ran);
        lines.clear();
        tools.cronFolders = testCase.folders;
        const auto answer = core(administrator(1000), tools).runTask("periodic_scripts", "");
        EXPECT_EQ(answer, testCase.answer) << testCase.name << ": " << answer.message;
        EXPECT_EQ(present(ran) ? test::readText(ran) : "", testCase.ran) << testCase.name;
        // The log tells the outcomes apart, with the answer's words.
        ASSERT_EQ(lines.size(), 2u) << testCase.name;
        const std::string outcome = testCase.answer.ok       ? "ok: "
                                    : testCase.answer.partly ? "partly done: "
                                                             : "failed: ";
        EXPECT_TRUE(lines[1].starts_with("task periodic_scripts \u2192 " + outcome + "\"" +
                                         testCase.answer.message.substr(0, 40)))
            << lines[1];
    }
}

// A maintenance run ended by its caller: run-parts ends at once when asked, and the script it was
// at, which traps the request to remove its lock file first, still does so before its group is
// killed. A lock left behind would keep the next night's run from starting.
TEST_F(HelperCoreTest, AnEndedMaintenanceScriptRunsItsOwnEndingFirst) {
    HelperTools tools;
    tools.runParts = "/usr/bin/run-parts";
    if (::access(tools.runParts.c_str(), X_OK) != 0)
        GTEST_SKIP() << "run-parts is not installed";
    tools = polkitAnswering(0, tools);
    const auto lock = dir / "run/job.lock";
    std::filesystem::create_directories(lock.parent_path());
    test::script(dir / "etc/cron.daily/locked-job", "trap 'sleep 0.3; rm -f " + lock.string() +
                                                        "; exit 1' TERM; touch " + lock.string() +
                                                        "; while :; do sleep 0.05; done");
    tools.cronFolders = {(dir / "etc/cron.daily").string()};
    const auto answer =
        core(administrator(1000), tools).runTask("periodic_scripts", "", [&] { return present(lock); });
    EXPECT_TRUE(answer.ended) << answer.message;
    EXPECT_FALSE(present(lock)) << "the script was killed before its trap had run";
}

// The administrator's startup items: a unit is disabled (and stopped where systemd can) before
// its file is deleted; an autostart entry is deleted. Only regular files directly in the three
// folders (here below the test root) are taken, never a link.
TEST_F(HelperCoreTest, RemovesASystemStartupItemAndRefusesEverythingElse) {
    HelperTools tools;
    tools.systemctl =
        test::script(dir / "bin/systemctl", "echo \"$@\" >> " + (dir / "systemctl.args").string()).string();
    auto helper = core(HelperCaller::root(), tools);
    const std::string unitText = "[Unit]\nDescription=x\n[Service]\nExecStart=/bin/true\n";
    auto unit = dir.write("etc/systemd/system/agent.service", unitText);
    auto userUnit = dir.write("etc/systemd/user/tray.service", "# installed by hand\n" + unitText);
    auto entryFile =
        dir.write("etc/xdg/autostart/applet.desktop", "# comment\n[Desktop Entry]\nExec=/bin/true\n");
    using Item = HelperCore::LaunchItemAnswer;
    for (const auto& path : {unit, userUnit, entryFile}) {
        EXPECT_EQ(helper.removeLaunchItem(path.string()), (Item{true, "removed"})) << path;
        EXPECT_FALSE(present(path)) << path;
    }
    EXPECT_EQ(test::readText(dir / "systemctl.args"), "--no-block disable --now -- agent.service\n"
                                                      "--global disable -- tray.service\n");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "launch item \"agent.service\" \"" + unit.string() + "\"");
    EXPECT_TRUE(lines[1].starts_with("remove \"" + unit.string() + "\" \u2192 ok ")) << lines[1];

    lines.clear();
    std::filesystem::remove(dir / "systemctl.args");
    auto packaged = dir.write("lib/systemd/system/packaged.service", unitText);
    std::filesystem::create_symlink(packaged, dir / "etc/systemd/system/linked.service");
    auto nested = dir.write("etc/systemd/system/multi-user.target.wants/nested.service", unitText);
    auto wrongKind = dir.write("etc/systemd/system/applet.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    auto notAUnit = dir.write("etc/systemd/system/words.service", "just words\n");
    auto notAnEntry = dir.write("etc/xdg/autostart/words.desktop", "Exec=/bin/true\n[Desktop Entry]\n");
    auto outside = dir.write("elsewhere/agent.service", unitText);
    auto folder = dir.mkdir("etc/systemd/system/folder.service");
    auto ours = dir.write("etc/systemd/system/com.vellorquadin.quorvanel.helper.service", unitText);
    const std::pair<std::string, Item> refusals[] = {
        {(dir / "etc/systemd/system/linked.service").string(), {false, "is a symlink"}},
        {nested.string(), {false, "protected path"}},
        {wrongKind.string(), {false, "protected path"}},
        {notAUnit.string(), {false, "not an autostart entry or service unit"}},
        {notAnEntry.string(), {false, "not an autostart entry or service unit"}},
        {outside.string(), {false, "protected path"}},
        {folder.string(), {false, "protected path"}},
        {ours.string(), {false, "protected path"}},
        {(dir / "etc/systemd/system/absent.service").string(), {false, "missing"}},
        {(dir / "etc/systemd/system/../system/agent.service").string(), {false, "protected path"}},
        {packaged.string(), {false, "protected path"}},
        {"/usr/lib/systemd/system/ssh.service", {false, "protected path"}},
        {"/etc/systemd/system.conf", {false, "protected path"}},
    };
    for (const auto& [path, answer] : refusals)
        EXPECT_EQ(helper.removeLaunchItem(path), answer) << path;
    for (const auto& path : {packaged, nested, wrongKind, notAUnit, notAnEntry, outside, folder, ours})
        EXPECT_TRUE(present(path)) << path;
    EXPECT_TRUE(present(dir / "etc/systemd/system/linked.service"));
    EXPECT_FALSE(present(dir / "systemctl.args"));
}

// When systemd can't disable a unit (no bus to reach it), deleting the file would leave its
// enablement link dangling: the unit stays, whole, and the answer, the log say why.
TEST_F(HelperCoreTest, AUnitSystemdCouldNotDisableIsKeptAndTheFailureSaid) {
    HelperTools tools;
    tools.systemctl =
        test::script(dir / "bin/systemctl", "echo 'Failed to connect to bus: No such file or directory' >&2; "
                                            "echo 'second line'; exit 1")
            .string();
    auto unit = dir.write("etc/systemd/system/agent.service",
                          "[Unit]\nDescription=x\n[Service]\nExecStart=/bin/true\n[Install]\n"
                          "WantedBy=multi-user.target\n");
    auto link = dir / "etc/systemd/system/multi-user.target.wants/agent.service";
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(unit, link);
    auto entryFile = dir.write("etc/xdg/autostart/applet.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    auto helper = core(HelperCaller::root(), tools);

    EXPECT_EQ(helper.removeLaunchItem(unit.string()),
              (HelperCore::LaunchItemAnswer{
                  false, "Couldn't disable the unit, so it was kept: Failed to connect to bus: No such file "
                         "or directory"}));
    EXPECT_TRUE(present(unit));
    EXPECT_TRUE(std::filesystem::exists(link)) << "the enablement link still leads to the unit";
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "disable \"agent.service\" \u2192 failed: \"Failed to connect to bus: No such file or "
              "directory\"; kept \"" +
                  unit.string() + "\"");
    // An autostart entry has no unit to disable: it goes whatever systemctl would say.
    EXPECT_EQ(helper.removeLaunchItem(entryFile.string()), (HelperCore::LaunchItemAnswer{true, "removed"}));
    EXPECT_FALSE(present(entryFile));
}

// systemctl may do part of its work before it fails: without a system manager to reach it removes
// the unit's enablement links and then cannot stop it. The answer gives its complaint, not its
// report of the links, and says the links are gone while the unit stays.
TEST_F(HelperCoreTest, AUnitWhoseLinksSystemctlRemovedBeforeFailingIsKeptAndSaidSo) {
    auto unit = dir.write("etc/systemd/system/agent.service",
                          "[Unit]\nDescription=x\n[Service]\nExecStart=/bin/true\n[Install]\n"
                          "WantedBy=multi-user.target\n");
    const auto wants = dir.mkdir("etc/systemd/system/multi-user.target.wants");
    const auto link = wants / "agent.service";
    const std::string booted =
        "System has not been booted with systemd as init system (PID 1). Can't operate.";
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> links;
        std::string answer;
        bool partly;
    };
    const Case cases[] = {
        {"one link removed",
         {link},
         "Couldn't stop the unit, so it was kept, though its link is gone: " + booted,
         true},
        {"two links removed",
         {link, dir.path() / "etc/systemd/system/timers.target.wants/agent.service"},
         "Couldn't stop the unit, so it was kept, though its links are gone: " + booted,
         true},
        {"nothing removed", {}, "Couldn't disable the unit, so it was kept: " + booted, false},
    };
    for (const auto& testCase : cases) {
        lines.clear();
        std::string body;
        for (const auto& each : testCase.links) {
            std::filesystem::create_directories(each.parent_path());
            std::filesystem::create_symlink(unit, each);
            body += "rm " + each.string() + "; echo 'Removed \"" + each.string() + "\".'; ";
        }
        HelperTools tools;
        tools.systemctl = test::script(dir / "bin/systemctl", body + "echo \"" + booted +
                                                                  "\" >&2; echo 'Failed to connect to bus: "
                                                                  "Host is down' >&2; exit 1")
                              .string();
        EXPECT_EQ(core(HelperCaller::root(), tools).removeLaunchItem(unit.string()),
                  (HelperCore::LaunchItemAnswer{false, testCase.answer, testCase.partly}))
            << testCase.name;
        EXPECT_TRUE(present(unit)) << testCase.name;
        for (const auto& each : testCase.links)
            EXPECT_FALSE(std::filesystem::is_symlink(each)) << testCase.name;
        ASSERT_EQ(lines.size(), 2u) << testCase.name;
        EXPECT_TRUE(lines[1].ends_with("\"" + booted + "\"; kept \"" + unit.string() + "\"")) << lines[1];
        EXPECT_EQ(lines[1].find("partly done: ") != std::string::npos, testCase.partly) << lines[1];
    }
}

// systemctl runs as root beside the helper's sockets and files: it is handed none of them.
TEST_F(HelperCoreTest, DisablingAUnitHandsSystemctlNoneOfTheHelpersDescriptors) {
    UniqueFd held(::open(dir.write("held").c_str(), O_RDONLY)); // inherited unless closed on purpose
    ASSERT_TRUE(held);
    const auto seen = dir / "seen";
    HelperTools tools;
    tools.systemctl =
        test::script(dir / "bin/systemctl", "if [ -e /proc/self/fd/" + std::to_string(held.get()) +
                                                " ]; then echo held; else echo closed; fi > " + seen.string())
            .string();
    auto unit = dir.write("etc/systemd/system/agent.service",
                          "[Unit]\nDescription=x\n[Service]\nExecStart=/bin/true\n");
    EXPECT_EQ(core(HelperCaller::root(), tools).removeLaunchItem(unit.string()),
              (HelperCore::LaunchItemAnswer{true, "removed"}));
    EXPECT_EQ(test::readText(seen), "closed\n");
}

// A task's tool runs as root too, with none of the helper's descriptors.
TEST_F(HelperCoreTest, ATasksToolGetsNoneOfTheHelpersDescriptors) {
    UniqueFd held(::open(dir.write("held").c_str(), O_RDONLY)); // inherited unless closed on purpose
    ASSERT_TRUE(held);
    const auto seen = dir / "seen";
    HelperTools tools;
    tools.resolvectl = test::script(dir / "bin/resolvectl",
                                    "if [ -e /proc/self/fd/" + std::to_string(held.get()) +
                                        " ]; then echo held; else echo closed; fi > " + seen.string())
                           .string();
    tools = polkitAnswering(0, tools);
    EXPECT_EQ(core(administrator(1000), tools).runTask("flush_dns", ""),
              (HelperCore::TaskAnswer{true, "DNS cache flushed", 0}));
    EXPECT_EQ(test::readText(seen), "closed\n");
}

// The ownership repair on a real home of an unprivileged user: what root made below it becomes the
// user's; a link is never followed (its target outside the home stays root's), a second hard link
// to a file and another user's file are left alone.
TEST_F(HelperCoreTest, HomeOwnershipRepairGivesTheCallerBackWhatRootMadeInItsHome) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to make files that belong to root in another user's home";
    const uid_t user = test::nobody;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    auto home = dir.mkdir("home/user");
    auto own = dir.write("home/user/notes.txt", "mine");
    dir.write("home/user/.config/app/settings.ini", "x");
    test::chownTree(home, user);
    auto rootFile = dir.write("home/user/.config/app/saved-with-sudo.ini", "root's");
    auto rootFolder = dir.mkdir("home/user/build");
    auto rootInside = dir.write("home/user/build/out.o", "root's");
    auto outside = dir.write("etc/secret", "root's, outside the home");
    std::filesystem::create_symlink(outside, home / "link-to-secret");
    auto hardTarget = dir.write("etc/hard", "root's");
    std::filesystem::create_hard_link(hardTarget, home / "hard-link");
    auto foreign = dir.write("home/user/foreign", "another user's");
    ASSERT_EQ(::lchown(foreign.c_str(), 4242, 4242), 0);
    // Only files and folders are given: a device node root made there would hand over the device.
    const auto device = home / "null-device";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    for (const auto& path : {rootFile, rootFolder, rootInside, outside, hardTarget})
        ASSERT_EQ(::lchown(path.c_str(), 0, 0), 0);

    HelperTools tools = polkitAnswering(0);
    HelperCaller who = administrator(user);
    who.home = home.string();
    auto helper = core(who, tools);
    EXPECT_EQ(helper.runTask("repair_permissions", std::to_string(user)),
              (HelperCore::TaskAnswer{true, "Gave you back 3 items in your home folder", 0}));
    auto owner = [](const std::filesystem::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
    };
    for (const auto& path : {rootFile, rootFolder, rootInside, own})
        EXPECT_EQ(owner(path), user) << path;
    EXPECT_EQ(owner(outside), 0u);
    EXPECT_EQ(owner(home / "link-to-secret"), 0u);
    EXPECT_EQ(owner(hardTarget), 0u);
    EXPECT_EQ(owner(foreign), 4242u);
    EXPECT_EQ(owner(device), 0u);
    // The user can now change what was root's.
    EXPECT_EQ(test::runAsNobody([&] { return ::unlink(rootInside.c_str()) == 0 ? "removed" : "refused"; }),
              "removed");

    // Run again, nothing is left to give; a home that is not the user's own gets nothing.
    EXPECT_EQ(helper.runTask("repair_permissions", std::to_string(user)),
              (HelperCore::TaskAnswer{true, "Everything in your home folder is already yours", 0}));
    ASSERT_EQ(::lchown(home.c_str(), 0, 0), 0);
    ASSERT_EQ(::lchown(rootFile.c_str(), 0, 0), 0);
    EXPECT_EQ(helper.runTask("repair_permissions", std::to_string(user)).message,
              "Couldn't repair your home folder: the home folder is not yours");
    EXPECT_EQ(owner(rootFile), 0u);
}

// A folder or a file of the system bound into the home keeps the home's device number; it is
// still not the user's, and the repair leaves it and all it holds to root.
TEST_F(HelperCoreTest, HomeOwnershipRepairLeavesWhatIsBoundIntoTheHome) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to make files that belong to root in another user's home";
    const uid_t user = test::nobody;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    auto home = dir.mkdir("home/user");
    auto siteMount = dir.mkdir("home/user/www");
    auto keysMount = dir.write("home/user/keys", "");
    test::chownTree(home, user);
    auto rootFile = dir.write("home/user/saved-with-sudo.txt", "root's");
    auto site = dir.mkdir("var/www");
    auto page = dir.write("var/www/html/index.html", "root's");
    auto keys = dir.write("etc/keys", "root's");
    for (const auto& path : {rootFile, site, site / "html", page, keys})
        ASSERT_EQ(::lchown(path.c_str(), 0, 0), 0);
    BindMount siteBound(site, siteMount);
    if (!siteBound.mounted)
        GTEST_SKIP() << "mounting is not allowed here";
    BindMount keysBound(keys, keysMount);
    ASSERT_TRUE(keysBound.mounted);

    HelperCaller who = administrator(user);
    who.home = home.string();
    auto answer = core(who, polkitAnswering(0)).runTask("repair_permissions", std::to_string(user));
    EXPECT_TRUE(answer.ok) << answer.message;
    auto owner = [](const std::filesystem::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
    };
    EXPECT_EQ(owner(rootFile), user);
    for (const auto& path : {site, site / "html", page, keys})
        EXPECT_EQ(owner(path), 0u) << path;
}

TEST_F(HelperCoreTest, OrdinaryCallerRemovesOnlyWhatItCouldRemoveItself) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another user";
    constexpr uid_t user = 4242;
    auto home = dir.mkdir("home/user");
    struct Case {
        const char* folder;
        uid_t folderOwner;
        mode_t folderMode;
        bool removed;
    };
    // Whoever owns the item, the caller needs write and search rights on its folder, as unlink(2)
    // would ask of the caller itself.
    const std::vector<Case> cases{
        {"own", user, 0755, true},          {"rootowned", 0, 0755, false},
        {"rootsticky", 0, 01777, true},     {"rootgroupwritable", 0, 0775, false},
        {"ownreadonly", user, 0555, false},
    };
    test::chownTree(home, user);
    for (const auto& testCase : cases) {
        auto folder = dir.mkdir(std::string("home/user/") + testCase.folder);
        auto file = dir.write(std::string("home/user/") + testCase.folder + "/mine", "mine");
        ASSERT_EQ(::lchown(file.c_str(), user, user), 0);
        ASSERT_EQ(::lchown(folder.c_str(), testCase.folderOwner, testCase.folderOwner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), testCase.folderMode), 0);
        auto result = removeOne(core(caller(user, false, home.string())), entry(file));
        EXPECT_EQ(result.ok, testCase.removed) << testCase.folder;
        EXPECT_EQ(present(file), !testCase.removed) << testCase.folder;
        if (!testCase.removed) {
            EXPECT_EQ(result.error, "protected path") << testCase.folder;
        }
    }
}

TEST_F(HelperCoreTest, AHomeOfTheRootFolderOrOneNotTheUsersOwnGrantsNothing) {
    constexpr uid_t user = 4242;
    auto own = dir.mkdir("homes/own");
    auto foreign = dir.mkdir("homes/foreign");
    std::filesystem::create_symlink(own, dir / "homes/link");
    auto file = dir.write("elsewhere/file", "x");
    if (::getuid() == 0) {
        test::chownTree(own, user);
        test::chownTree(file, user);
        ASSERT_EQ(::lchown(foreign.c_str(), 4343, 4343), 0);
    }
    const uid_t owner = ::getuid() == 0 ? user : ::getuid();
    struct Case {
        std::string home;
        std::string usable;
    };
    const std::vector<Case> cases{
        {"/", ""},
        {"//", ""},
        {"relative/home", ""},
        {"", ""},
        {(dir / "homes/missing").string(), ""},
        {(dir / "homes/link").string(), ""},
        {(dir / "elsewhere/file").string(), ""},
        {own.string() + "/", own.string()},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(usableHome(testCase.home, owner), testCase.usable) << testCase.home;
    if (::getuid() == 0) {
        EXPECT_EQ(usableHome(foreign.string(), user), "");
    }

    // A caller built with "/" as its home still gets nothing outside the roots, and in them only
    // what an administrator gets.
    auto result = removeOne(core(caller(owner, false, "/")), entry(file));
    EXPECT_EQ(result.error, "Only an administrator can remove system items");
    EXPECT_TRUE(present(file));
}

TEST_F(HelperCoreTest, LogFolderTrailingSlashAndNamesThatAreNotUtf8AreRefused) {
    HelperTools tools;
    tools.logFolder = dir.mkdir("logs").string();
    auto log = dir.write("logs/helper.log", "lines");
    auto rotated = dir.write("logs/helper.log.1", "lines");
    auto file = dir.write("file", "x");
    auto folder = dir.mkdir("folder");
    auto helper = core(HelperCaller::root(), tools);
    struct Case {
        std::string path;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases{
        {log.string(), "protected path"},
        {rotated.string(), "protected path"},
        {tools.logFolder, "protected path"},
        {tools.logFolder + "/", "protected path"},
        {file.string() + "/", std::strerror(ENOTDIR)},
        {(dir / "na\xffme").string(), "bad path"},
        {(dir / "\xc3\x28").string(), "bad path"},
        {folder.string() + "/", std::nullopt},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(removeOne(helper, entry(testCase.path)).error, testCase.error) << testCase.path;
    EXPECT_TRUE(present(log));
    EXPECT_TRUE(present(rotated));
    EXPECT_TRUE(present(file));
    EXPECT_FALSE(present(folder));
}

TEST_F(HelperCoreTest, AdministratorsActOnlyWithPolkitsConsentForTheirProcess) {
    using Task = HelperCore::TaskAnswer;
    using Item = HelperCore::LaunchItemAnswer;
    struct Case {
        const char* name;
        std::optional<int> pkcheckStatus; // nothing: pkcheck is missing
        bool acts;
        std::string refusal;
    };
    const std::vector<Case> cases{
        {"allowed", 0, true, ""},
        {"denied", 1, false, "Administrator authorization was refused."},
        {"dismissed", 3, false, "Administrator authorization was refused."},
        {"polkit failed", 127, false, "Administrator requests need polkit (pkcheck), which isn't available."},
        {"absent", std::nullopt, false,
         "Administrator requests need polkit (pkcheck), which isn't available."},
    };
    const std::string plist = R"(<plist><dict><key>Label</key><string>com.example.a</string></dict></plist>)";
    for (const auto& testCase : cases) {
        std::filesystem::remove(dir / "pkcheck.args");
        HelperTools tools;
        tools.dropCaches = dir.write("drop_caches").string();
        if (testCase.pkcheckStatus)
            tools = polkitAnswering(*testCase.pkcheckStatus, tools);
        else
            tools.pkcheck = (dir / "bin/no-pkcheck").string();
        auto first = dir.write("system/first", "x");
        auto second = dir.write("system/second", "x");
        auto item = dir.write("system/a.plist", plist);
        // The test root stands in for the system roots; launch items are taken from anywhere.
        HelperCore helper(false, log(), administrator(1000), {dir.path().string()}, tools);
        auto results = helper.remove({entry(first), entry(second)});
        ASSERT_EQ(results.size(), 2u);
        for (const auto& result : results) {
            EXPECT_EQ(result.ok, testCase.acts) << testCase.name;
            EXPECT_EQ(result.error.value_or(""), testCase.refusal) << testCase.name;
        }
        EXPECT_EQ(present(first), !testCase.acts) << testCase.name;
        const Task expectedTask =
            testCase.acts ? Task{true, "Inactive memory released", 0} : Task{false, testCase.refusal, 0};
        EXPECT_EQ(helper.runTask("free_ram", ""), expectedTask) << testCase.name;
        if (!testCase.acts) {
            const auto unit = (dir / "etc/systemd/system/a.service").string();
            EXPECT_EQ(helper.removeLaunchItem(unit), (Item{false, testCase.refusal})) << testCase.name;
            // Refused like the rest: the log says so.
            EXPECT_EQ(lines.back(), "launch item \"" + unit + "\" refused: " + testCase.refusal)
                << testCase.name;
        }

        if (testCase.pkcheckStatus) {
            // Asked once for the whole manifest, then for the task, about this process by pid and
            // start time (and no one else).
            const std::string subject = std::to_string(::getpid()) + "," +
                                        std::to_string(PolkitCheck::startTimeOf(::getpid())) + ",1000";
            std::string expected =
                "--action-id com.vellorquadin.quorvanel.helper.remove-system-items --process " + subject +
                " --allow-user-interaction\n" +
                "--action-id com.vellorquadin.quorvanel.helper.run-task --process " + subject +
                " --allow-user-interaction\n";
            if (!testCase.acts)
                expected += "--action-id com.vellorquadin.quorvanel.helper.remove-launch-item --process " +
                            subject + " --allow-user-interaction\n";
            EXPECT_EQ(test::readText(dir / "pkcheck.args"), expected) << testCase.name;
        }
        std::filesystem::remove_all(dir / "system");
    }
    // Root is never asked; an ordinary user is refused without asking.
    std::filesystem::remove(dir / "pkcheck.args");
    auto tools = polkitAnswering(1);
    tools.dropCaches = dir.write("drop_caches").string();
    EXPECT_TRUE(core(HelperCaller::root(), tools).runTask("free_ram", "").ok);
    EXPECT_EQ(core(caller(1000, false, ""), tools).runTask("free_ram", "").message,
              "Only an administrator can run this task");
    EXPECT_FALSE(present(dir / "pkcheck.args"));
}

TEST_F(HelperCoreTest, RefusalsAreLoggedBeforeTheirArgumentsAndAFloodOfThemInOneLine) {
    const std::string huge(1 << 20, 'x');
    core(caller(1000, false, "")).runTask("periodic_scripts", huge);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "task periodic_scripts refused: Only an administrator can run this task");

    lines.clear();
    std::vector<ManifestEntry> entries;
    for (int i = 0; i < 100; ++i)
        entries.push_back(entry("/etc/" + huge.substr(0, 300) + std::to_string(i)));
    entries.push_back(entry(dir / "missing"));
    auto file = dir.write("file", "x");
    const int64_t fileBytes = test::allocatedBytesOf(file);
    entries.push_back(entry(file));
    EXPECT_EQ(core().remove(entries).size(), entries.size());
    ASSERT_EQ(lines.size(), HelperCore::refusalLinesPerRequest + 2);
    for (const auto& line : lines)
        EXPECT_LT(line.size(), 400u) << line;
    EXPECT_TRUE(lines[0].starts_with("remove \"/etc/xxx")) << lines[0];
    EXPECT_NE(lines[0].find("\"\u2026("), std::string::npos) << lines[0];
    EXPECT_EQ(lines[HelperCore::refusalLinesPerRequest],
              "remove \"" + file.string() + "\" \u2192 ok " + std::to_string(fileBytes) + " B")
        << "a removal is always logged";
    EXPECT_EQ(lines.back(), "remove refused 93 more entries: missing 1, protected path 92");
}

TEST_F(HelperCoreTest, StopsWithinOneEntryOnceTheCallerIsGoneOrTheRequestsTimeIsUp) {
    std::vector<ManifestEntry> entries;
    for (int i = 0; i < 100; ++i)
        entries.push_back(entry(dir.write("many/" + std::to_string(i), "x")));
    int asked = 0;
    auto results = core().remove(entries, [&] { return ++asked > 1; });
    EXPECT_EQ(results.size(), 1u);
    EXPECT_FALSE(present(dir / "many/0"));
    EXPECT_TRUE(present(dir / "many/1"));
    EXPECT_EQ(lines.back(), "remove stopped after 1 of 100 entries: the caller is gone");

    // A caller still there is answered for every entry.
    lines.clear();
    int timeAsked = 0;
    results =
        core().remove(std::vector(entries.begin() + 1, entries.end()), {}, [&] { return ++timeAsked > 2; });
    ASSERT_EQ(results.size(), 99u);
    EXPECT_TRUE(results[0].ok && results[1].ok);
    for (size_t i = 2; i < results.size(); ++i)
        EXPECT_EQ(results[i], (RemoveResult{entries[i + 1].path, false, 0,
                                            "not reached: the request ran out of time", std::nullopt}));
    EXPECT_TRUE(present(dir / "many/3"));
    EXPECT_EQ(lines.back(), "remove stopped after 2 of 99 entries: its time is up");

    // A tree's walk asks too, every few entries, and keeps what it has not reached.
    for (int i = 0; i < 1000; ++i)
        dir.write("tree/" + std::to_string(i), "x");
    int walkAsked = 0;
    results = core().remove({entry(dir / "tree")}, [&] { return ++walkAsked > 3; });
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].ok);
    ASSERT_TRUE(results[0].removed);
    EXPECT_GT(*results[0].removed, 0);
    EXPECT_LT(*results[0].removed, 1000);
    EXPECT_TRUE(present(dir / "tree"));
}

} // namespace
