#include "files/DirectoryWalker.h"

#include "support/AsNobody.h"
#include "support/FileFacts.h"
#include "Error.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

TEST(DirectoryWalker, MissingItemFailsButHasEmptyAttributes) {
    test::TempDir dir;
    EXPECT_THROW(DirectoryWalker::size((dir / "missing").string()), Error);
    auto attributes = DirectoryWalker::attributes((dir / "missing").string());
    EXPECT_FALSE(attributes.inode);
    EXPECT_FALSE(attributes.mtime);
    EXPECT_FALSE(attributes.atime);
    EXPECT_FALSE(attributes.ctime);
    EXPECT_FALSE(attributes.isDir);
}

TEST(DirectoryWalker, SizesSingleItemsByAllocatedSpace) {
    test::TempDir dir;
    auto file = dir.write("one.txt", "ten bytes!");
    EXPECT_EQ(DirectoryWalker::size(file.string()), (DirectorySize{test::allocatedBytesOf(file), 1}));
    EXPECT_NE(test::allocatedBytesOf(file), 10); // allocation, not length

    dir.mkdir("empty");
    EXPECT_EQ(DirectoryWalker::size((dir / "empty").string()), (DirectorySize{0, 0}));

    // A link measures nothing, even to a large folder, and reports its own inode.
    auto big = dir.mkdir("big");
    dir.write("big/data", std::string(100000, 'x'));
    fs::create_directory_symlink(big, dir / "link");
    EXPECT_EQ(DirectoryWalker::size((dir / "link").string()), (DirectorySize{0, 0}));
    auto attributes = DirectoryWalker::attributes((dir / "link").string());
    EXPECT_EQ(attributes.inode, test::inodeOf(dir / "link"));
    EXPECT_FALSE(attributes.isDir);
    EXPECT_TRUE(attributes.mtime);
    EXPECT_TRUE(DirectoryWalker::attributes(big.string()).isDir);
}

TEST(DirectoryWalker, CountsHiddenAndNestedFilesButNotLinksAndHardLinksOnce) {
    test::TempDir dir;
    auto root = dir.mkdir("tree");
    auto a = dir.write("tree/.hidden", std::string(5000, 'a'));
    auto b = dir.write("tree/Tool.app/Contents/MacOS/tool", std::string(9000, 'b'));
    auto c = dir.write("tree/deep/er/c", "c");
    fs::create_symlink(b, root / "fileLink");
    fs::create_directory_symlink(dir.mkdir("outside"), root / "dirLink");
    dir.write("outside/ignored", std::string(50000, 'o'));
    fs::create_hard_link(c, root / "deep/hard");
    mkfifo((root / "pipe").c_str(), 0600);

    auto size = DirectoryWalker::size(root.string());
    EXPECT_EQ(size.bytes, test::allocatedBytesOf(a) + test::allocatedBytesOf(b) + test::allocatedBytesOf(c));
    EXPECT_EQ(size.items, 3);
}

TEST(DirectoryWalker, ReportsProgressEveryFiveHundredVisitedEntries) {
    struct Case {
        int files;
        bool inSubfolder;
        int calls;
    };
    const Case cases[] = {{1000, false, 2}, {999, false, 1}, {499, true, 1}, {498, true, 0}};
    for (const auto& c : cases) {
        test::TempDir dir;
        auto root = dir.mkdir("root");
        auto folder = c.inSubfolder ? dir.mkdir("root/sub") : root;
        for (int i = 0; i < c.files; ++i)
            close(open((folder / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600));
        std::vector<std::string> reported;
        DirectoryWalker::Progress progress = [&](const std::string& path) { reported.push_back(path); };
        auto size = DirectoryWalker::size(root.string(), {}, progress);
        EXPECT_EQ(size.items, c.files);
        EXPECT_EQ(static_cast<int>(reported.size()), c.calls) << c.files;
        for (const auto& path : reported)
            EXPECT_TRUE(path.starts_with(root.string() + "/")) << path;
    }
}

TEST(DirectoryWalker, CancellationFailsInsteadOfReturningAPartialSize) {
    test::TempDir dir;
    for (int i = 0; i < 1200; ++i)
        dir.write("root/" + std::to_string(i), "x");
    std::stop_source stop;
    DirectoryWalker::Progress progress = [&](const std::string&) { stop.request_stop(); };
    EXPECT_THROW(DirectoryWalker::size((dir / "root").string(), stop.get_token(), progress), Cancelled);
}

TEST(DirectoryWalker, UnreadableFolderCountsAsEmptyAndTheRestIsCounted) {
    test::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    auto root = dir.mkdir("root");
    auto visible = dir.write("root/visible", std::string(3000, 'v'));
    dir.write("root/closed/hidden", std::string(3000, 'h'));
    chmod(root.c_str(), 0755);
    chmod((root / "closed").c_str(), 0700);
    auto answer = test::runAsNobody([&] {
        try {
            auto size = DirectoryWalker::size(root.string());
            return std::to_string(size.bytes) + "/" + std::to_string(size.items) + "/" +
                   std::to_string(size.unreadable);
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    });
    // Counted as empty, but said: one folder could not be read.
    EXPECT_EQ(answer, std::to_string(test::allocatedBytesOf(visible)) + "/1/1");
}

TEST(DirectoryWalker, WalksFromOpenFoldersAndSharesHardLinksAcrossWalks) {
    test::TempDir dir;
    auto file = dir.write("a/file", std::string(20000, 'f'));
    dir.mkdir("b");
    fs::create_hard_link(file, dir / "b/link");
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    SeenInodes seen;
    DirectoryWalker::Options options;
    options.seen = &seen;
    auto first = DirectoryWalker::sizeAt(fd, "a", options);
    auto second = DirectoryWalker::sizeAt(fd, "b", options);
    EXPECT_EQ(first, (DirectorySize{test::allocatedBytesOf(file), 1}));
    EXPECT_EQ(second, (DirectorySize{0, 0}));
    EXPECT_EQ(DirectoryWalker::sizeOfOpenDirectory(fd).bytes, test::allocatedBytesOf(file));
    EXPECT_THROW(DirectoryWalker::sizeAt(fd, "missing"), Error);
    close(fd);
}

// With every kind counted the walk must agree with du to the byte: the benchmark relies on it.
TEST(DirectoryWalker, CountingEveryKindMatchesDu) {
    test::TempDir dir;
    auto root = dir.mkdir("tree");
    for (int i = 0; i < 40; ++i)
        dir.write("tree/d" + std::to_string(i % 7) + "/s" + std::to_string(i % 3) + "/f" + std::to_string(i),
                  std::string(static_cast<size_t>(i) * 977, 'z'));
    fs::create_symlink("/nonexistent", root / "dangling");
    fs::create_hard_link(root / "d1/s1/f1", root / "hard");
    DirectoryWalker::Options options;
    options.countAllKinds = true;
    auto ours = DirectoryWalker::size(root.string(), options);

    std::string command = "du -s --block-size=1 '" + root.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    long long theirs = -1;
    ASSERT_EQ(fscanf(pipe, "%lld", &theirs), 1);
    pclose(pipe);
    EXPECT_EQ(ours.bytes, theirs);
    EXPECT_EQ(ours.items, 40);
}

} // namespace
} // namespace kestrova
