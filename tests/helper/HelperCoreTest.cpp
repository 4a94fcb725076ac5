#include "Fixtures.h"
#include "HelperCore.h"
#include "support/AsNobody.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <mutex>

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
    const int64_t treeBytes = test::allocatedBytesOf(tree / "a") + test::allocatedBytesOf(tree / "deep/b") +
                              test::allocatedBytesOf(tree / "deep/link");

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
    EXPECT_EQ(lines[0], "remove " + file.string() + " \u2192 ok " + std::to_string(fileBytes) + " B");
}

TEST_F(HelperCoreTest, RechecksInodeAndWholeSecondModificationTime) {
    constexpr time_t seen = 1700000000;
    struct Case {
        const char* name;
        bool sameInode;
        std::optional<double> mtime;
        bool removed;
    };
    const std::vector<Case> cases{
        {"same inode, 1.0 s later", true, seen + 1.0, true}, {"1.0 s earlier", true, seen - 1.0, true},
        {"no inode, no mtime", false, std::nullopt, true},   {"1.5 s later", true, seen + 1.5, false},
        {"other inode", false, seen + 0.0, false},
    };
    for (const auto& testCase : cases) {
        auto file = dir.write(std::string("recheck/") + testCase.name, "data");
        test::setMtime(file, seen, 900000000); // the nanoseconds do not count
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

    auto helper = core({user, false, home.string()});
    auto results = helper.remove({entry(own), entry(foreign), entry(mixed), entry(home), entry(elsewhere)});
    ASSERT_EQ(results.size(), 5u);
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(results[1].error, "protected path");
    EXPECT_EQ(results[2].error, std::strerror(EPERM));
    EXPECT_EQ(results[3].error, "protected path"); // a home itself
    EXPECT_EQ(results[4].error, "protected path"); // an allowed root is for administrators only
    EXPECT_FALSE(present(own));
    EXPECT_TRUE(present(foreign));
    EXPECT_FALSE(present(mixed / "own"));
    EXPECT_TRUE(present(rootOwned));
    EXPECT_TRUE(present(elsewhere));

    EXPECT_EQ(helper.runTask("free_ram", ""), (HelperCore::TaskAnswer{false, "protected path", 0}));
    EXPECT_EQ(helper.removeLaunchItem("/Library/LaunchAgents/a.plist"),
              (HelperCore::LaunchItemAnswer{false, "protected path"}));
}

TEST_F(HelperCoreTest, TreeWithAnEntryTheKernelRefusesKeepsItAndCountsIt) {
    // Run as nobody: the kernel, not the policy, refuses to unlink a file in a folder it cannot write.
    auto tree = dir.mkdir("tree");
    dir.write("tree/gone", std::string(4000, 'g'));
    auto locked = dir.mkdir("tree/locked");
    auto stuck = dir.write("tree/locked/stuck", std::string(6000, 's'));
    const int64_t stuckBytes = test::allocatedBytesOf(stuck);
    const int64_t goneBytes = test::allocatedBytesOf(tree / "gone");
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    test::chownTree(tree, test::nobody);
    test::chownTree(locked, 0);
    ::chmod(locked.c_str(), 0755);
    const std::string root = dir.path().string();
    test::asNobody([&] {
        HelperCore helper(false, [](std::string_view) {}, {test::nobody, true, ""}, {root});
        auto result = helper.remove({entry(tree)}).front();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, std::strerror(EACCES));
        EXPECT_EQ(result.bytes, goneBytes + stuckBytes);
    });
    EXPECT_FALSE(present(tree / "gone"));
    EXPECT_TRUE(present(stuck));
}

TEST_F(HelperCoreTest, TasksRunTheirToolsWithoutAShellAndAnswerTheSystemsTexts) {
    auto marker = dir / "ran";
    HelperTools tools;
    tools.resolvectl = test::script(dir / "bin/resolvectl", "echo \"$@\" >> " + marker.string()).string();
    tools.updatedb = test::script(dir / "bin/updatedb", "echo updatedb >> " + marker.string()).string();
    tools.runParts = test::script(dir / "bin/run-parts", "echo \"$@\" >> " + marker.string()).string();
    tools.cronFolders = {"/d", "/w", "/m"};
    tools.dropCaches = dir.write("drop_caches").string();
    auto helper = core({1000, true, ""}, tools);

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
        {"reindex_spotlight", "", {true, "Spotlight is rebuilding its index", 0}},
        {"reindex_spotlight", "/Volumes/Data/../x", {false, "bad volume", 0}},
        {"reindex_spotlight", "Data", {false, "bad volume", 0}},
        {"thin_snapshots", "", {false, "Not supported on this system", 0}},
        {"purgeable", "", {false, "Not supported on this system", 0}},
        {"free_ram", "", {true, "Inactive memory released", 0}},
        {"repair_permissions", "", {false, "bad uid", 0}},
        {"repair_permissions", "abc", {false, "bad uid", 0}},
        {"repair_permissions", "499", {false, "bad uid", 0}},
        {"repair_permissions", "-5", {false, "bad uid", 0}},
        {"repair_permissions", "501", {false, "Not supported on this system", 0}},
        {"repair_permissions", "+501", {false, "Not supported on this system", 0}},
        {"periodic_scripts", "", {true, "Maintenance scripts ran", 0}},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(helper.runTask(testCase.task, testCase.extra), testCase.answer)
            << testCase.task << " " << testCase.extra;
    EXPECT_EQ(test::readText(marker), "flush-caches\nupdatedb\n/d\n/w\n/m\n");
    EXPECT_EQ(test::readText(tools.dropCaches), "1");
    // Unknown tasks leave no line; the others log with the blank even for an empty extra.
    EXPECT_EQ(lines.size(), cases.size() - 3);
    EXPECT_EQ(lines.front(), "task flush_dns ");

    // The uid whose home would be repaired is the caller's, whatever the request says.
    EXPECT_EQ(core(HelperCaller::root(), tools).runTask("repair_permissions", "501").message, "bad uid");
}

TEST_F(HelperCoreTest, FailingOrMissingToolsAnswerWithTheirOutput) {
    HelperTools tools;
    tools.resolvectl = test::script(dir / "bin/resolvectl", "echo '  resolve failed '; exit 1").string();
    tools.updatedb = (dir / "bin/absent").string();
    tools.runParts = test::script(dir / "bin/run-parts", "[ \"$1\" = /w ] && { echo \"$1 broke\"; exit 2; }; "
                                                         "head -c 1000000 /dev/zero | tr '\\0' x")
                         .string();
    tools.cronFolders = {"/d", "/w", "/m"};
    tools.dropCaches = (dir / "no/such/file").string();
    auto helper = core({1000, true, ""}, tools);
    EXPECT_EQ(helper.runTask("flush_dns", ""), (HelperCore::TaskAnswer{false, "resolve failed", 0}));
    EXPECT_EQ(helper.runTask("reindex_spotlight", "/"),
              (HelperCore::TaskAnswer{false, "Not supported on this system", 0}));
    EXPECT_EQ(helper.runTask("periodic_scripts", ""), (HelperCore::TaskAnswer{false, "/w broke", 0}));
    EXPECT_EQ(helper.runTask("free_ram", ""), (HelperCore::TaskAnswer{false, std::strerror(ENOENT), 0}));
    tools.resolvectl = (dir / "bin/absent").string();
    EXPECT_EQ(core({1000, true, ""}, tools).runTask("flush_dns", ""),
              (HelperCore::TaskAnswer{false, std::strerror(ENOENT), 0}));
}

TEST_F(HelperCoreTest, RemovesALaunchItemByItsLabelAndRefusesWhatIsNotOne) {
    HelperCore anyRoot(true, log());
    auto item = dir.write("LaunchAgents/com.example.agent.plist", R"(<?xml version="1.0"?>
<plist version="1.0"><dict><key>Label</key><string>com.example.agent</string></dict></plist>)");
    EXPECT_EQ(anyRoot.removeLaunchItem(item.string()), (HelperCore::LaunchItemAnswer{true, "removed"}));
    EXPECT_FALSE(present(item));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "launch item com.example.agent " + item.string());
    EXPECT_TRUE(lines[1].starts_with("remove " + item.string() + " \u2192 ok "));

    auto noLabel = dir.write("LaunchAgents/nolabel.plist",
                             "<plist><dict><key>Program</key><string>/bin/true</string></dict></plist>");
    auto text = dir.write("LaunchAgents/text.plist", "just words");
    std::filesystem::create_symlink(noLabel, dir / "LaunchAgents/link.plist");
    for (const auto& path :
         {noLabel, text, dir / "LaunchAgents/link.plist", dir / "LaunchAgents/missing.plist"})
        EXPECT_EQ(anyRoot.removeLaunchItem(path.string()),
                  (HelperCore::LaunchItemAnswer{false, "not a launchd plist"}))
            << path;
    EXPECT_TRUE(present(noLabel));
    EXPECT_TRUE(present(text));

    auto helper = core();
    for (const char* path : {"/Users/someone/Library/LaunchAgents/com.example.plist",
                             "/Library/LaunchDaemons/com.vellorquadin.quorvanel.helper.plist",
                             "/Library/LaunchAgents/com.example.txt", "/Library/LaunchAgents/../x.plist"})
        EXPECT_EQ(helper.removeLaunchItem(path), (HelperCore::LaunchItemAnswer{false, "protected path"}))
            << path;
    EXPECT_EQ(helper.removeLaunchItem("/Library/LaunchAgents/absent.plist"),
              (HelperCore::LaunchItemAnswer{false, "not a launchd plist"}));
}

} // namespace
