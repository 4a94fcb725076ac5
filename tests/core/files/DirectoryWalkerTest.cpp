/*
 * Checks DirectoryWalker against real files in temporary folders. It measures the disk space an
 * item occupies and the number of files in it; the expected bytes are mostly asked of the file
 * system or of du, since block sizes differ between machines. A walk starts from a path or an open
 * folder, counts hard links once by remembering inodes, reports progress, and ends in an exception
 * when cancelled. Folders it cannot read are counted apart.
 */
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
    // Measuring a missing item throws, but asking for its attributes does not, so callers have to
    // check whether the fields are set.
    auto attributes = DirectoryWalker::attributes((dir / "missing").string());
    EXPECT_FALSE(attributes.inode);
    EXPECT_FALSE(attributes.mtime);
    EXPECT_FALSE(attributes.atime);
    EXPECT_FALSE(attributes.ctime);
    EXPECT_FALSE(attributes.isDir);
}

// What an item occupies, each kind as du counts it, and whether it holds any file: folders take
// blocks of their own however empty, a link takes a block once its target no longer fits in it,
// and neither holds a file.
TEST(DirectoryWalker, SizesEveryKindByAllocatedSpaceAndCountsFilesAlone) {
    test::TempDir dir;
    auto file = dir.write("one.txt", "ten bytes!");
    EXPECT_NE(test::allocatedBytesOf(file), 10); // allocation, not length
    auto big = dir.mkdir("big");
    auto data = dir.write("big/data", std::string(100000, 'x'));
    auto empty = dir.mkdir("empty");
    auto emptyTree = dir.mkdir("emptyTree");
    dir.mkdir("emptyTree/a/b");
    auto manyEmpty = dir.mkdir("manyEmpty");
    // The files are empty and take no blocks, so the 2000 names enlarge just the folder's own
    // listing.
    for (int i = 0; i < 2000; ++i)
        close(open((manyEmpty / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600));
    fs::create_directory_symlink(big, dir / "link");
    fs::create_symlink(std::string(300, 'l'), dir / "longLink");
    mkfifo((dir / "pipe").c_str(), 0600);

    struct Case {
        const char* name;
        int64_t bytes;
        int64_t items;
        bool holdsNoFiles;
    };
    const Case cases[] = {
        {"one.txt", test::allocatedBytesOf(file), 1, false},
        {"big", test::allocatedBytesOf(big) + test::allocatedBytesOf(data), 1, false},
        {"empty", test::allocatedBytesOf(empty), 0, true},
        {"emptyTree",
         test::allocatedBytesOf(emptyTree) + test::allocatedBytesOf(emptyTree / "a") +
             test::allocatedBytesOf(emptyTree / "a/b"),
         0, true},
        // The folder's listing alone occupies space: more than one block for 2000 names.
        {"manyEmpty", test::allocatedBytesOf(manyEmpty), 2000, false},
        // A link measures itself, never its target.
        {"link", test::allocatedBytesOf(dir / "link"), 0, true},
        {"longLink", test::allocatedBytesOf(dir / "longLink"), 0, true},
        // A lone item of another kind counts as one.
        {"pipe", 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto size = DirectoryWalker::size((dir / c.name).string());
        EXPECT_EQ(size, (DirectorySize{c.bytes, c.items}));
        EXPECT_EQ(size.holdsNoFiles(), c.holdsNoFiles);
    }
    // These two check the setup itself: the listing really outgrew that of an empty folder and the
    // long target really took space, so the rows for them above prove something.
    EXPECT_GT(test::allocatedBytesOf(manyEmpty), test::allocatedBytesOf(empty));
    EXPECT_GT(test::allocatedBytesOf(dir / "longLink"), 0);

    // The link leads to a folder, yet the attributes are its own: its inode, and not a directory.
    auto attributes = DirectoryWalker::attributes((dir / "link").string());
    EXPECT_EQ(attributes.inode, test::inodeOf(dir / "link"));
    EXPECT_FALSE(attributes.isDir);
    EXPECT_TRUE(attributes.mtime);
    EXPECT_TRUE(DirectoryWalker::attributes(big.string()).isDir);
}

TEST(DirectoryWalker, CountsHiddenAndNestedItemsButNotWhatLinksLeadToAndHardLinksOnce) {
    test::TempDir dir;
    auto root = dir.mkdir("tree");
    auto a = dir.write("tree/.hidden", std::string(5000, 'a'));
    auto b = dir.write("tree/Tool.app/Contents/MacOS/tool", std::string(9000, 'b'));
    auto c = dir.write("tree/deep/er/c", "c");
    fs::create_symlink(b, root / "fileLink");
    fs::create_directory_symlink(dir.mkdir("outside"), root / "dirLink");
    // The tree reaches this file through dirLink alone, so following the link would add its 50000
    // bytes.
    dir.write("outside/ignored", std::string(50000, 'o'));
    // deep/hard shares its inode with deep/er/c, so the pair adds its blocks and its item once.
    fs::create_hard_link(c, root / "deep/hard");
    mkfifo((root / "pipe").c_str(), 0600);

    int64_t folders = 0;
    // The empty string stands for the tree's root, whose own blocks count too.
    for (const char* folder :
         {"", "Tool.app", "Tool.app/Contents", "Tool.app/Contents/MacOS", "deep", "deep/er"})
        folders += test::allocatedBytesOf(root / folder);
    const int64_t links =
        test::allocatedBytesOf(root / "fileLink") + test::allocatedBytesOf(root / "dirLink");

    auto size = DirectoryWalker::size(root.string());
    EXPECT_EQ(size.bytes, test::allocatedBytesOf(a) + test::allocatedBytesOf(b) + test::allocatedBytesOf(c) +
                              folders + links);
    // The three are .hidden, tool and c. The links add bytes but no item, and the pipe adds
    // neither here, though a pipe measured alone counts as one.
    EXPECT_EQ(size.items, 3);
}

TEST(DirectoryWalker, ReportsProgressEveryFiveHundredVisitedEntries) {
    struct Case {
        int files;
        bool inSubfolder;
        int calls;
    };
    // The subfolder is an entry too: 499 files and sub make 500 and one call, 498 files make 499
    // and none. The root is not, or 999 files would reach 1000 and give two calls.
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
    // The callback runs during the walk, so the stop comes at the 500th of 1200 entries, with
    // files still to visit. A total returned then would look like a finished one.
    DirectoryWalker::Progress progress = [&](const std::string&) { stop.request_stop(); };
    EXPECT_THROW(DirectoryWalker::size((dir / "root").string(), stop.get_token(), progress), Cancelled);
}

TEST(DirectoryWalker, UnreadableFolderCountsAsEmptyAndTheRestIsCounted) {
    test::TempDir dir;
    // The other user must be able to pass through the temporary folder and list root, while closed
    // is left to its owner.
    chmod(dir.path().c_str(), 0755);
    auto root = dir.mkdir("root");
    auto visible = dir.write("root/visible", std::string(3000, 'v'));
    dir.write("root/closed/hidden", std::string(3000, 'h'));
    chmod(root.c_str(), 0755);
    chmod((root / "closed").c_str(), 0700);
    // An error comes back as its text in place of the numbers, so a failed walk shows its message
    // in the comparison below.
    auto answer = test::runAsNobody([&] {
        try {
            auto size = DirectoryWalker::size(root.string());
            return std::to_string(size.bytes) + "/" + std::to_string(size.items) + "/" +
                   std::to_string(size.unreadable);
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    });
    // Counted as empty but for its own blocks, and said: one folder could not be read.
    const int64_t bytes = test::allocatedBytesOf(root) + test::allocatedBytesOf(visible) +
                          test::allocatedBytesOf(root / "closed");
    EXPECT_EQ(answer, std::to_string(bytes) + "/1/1");
}

TEST(DirectoryWalker, WalksFromOpenFoldersAndSharesHardLinksAcrossWalks) {
    test::TempDir dir;
    auto file = dir.write("a/file", std::string(20000, 'f'));
    dir.mkdir("b");
    fs::create_hard_link(file, dir / "b/link");
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // options points at this set, so it has to outlive the walks. Passing the same set to several
    // calls is what lets one walk know the files of another.
    SeenInodes seen;
    DirectoryWalker::Options options;
    options.seen = &seen;
    auto first = DirectoryWalker::sizeAt(fd, "a", options);
    auto second = DirectoryWalker::sizeAt(fd, "b", options);
    EXPECT_EQ(first, (DirectorySize{test::allocatedBytesOf(dir / "a") + test::allocatedBytesOf(file), 1}));
    // "a" was walked first and took the file's blocks, which leaves "b" its own blocks and no
    // item. The split between the two depends on the order of the calls.
    EXPECT_EQ(second, (DirectorySize{test::allocatedBytesOf(dir / "b"), 0}));
    // Even when measured by itself, a link whose inode is already in seen counts as nothing.
    EXPECT_EQ(DirectoryWalker::sizeAt(fd, "b/link", options), (DirectorySize{}));
    // The contents of the open folder, without the folder's own blocks.
    EXPECT_EQ(DirectoryWalker::sizeOfOpenDirectory(fd).bytes, test::allocatedBytesOf(dir / "a") +
                                                                  test::allocatedBytesOf(file) +
                                                                  test::allocatedBytesOf(dir / "b"));
    EXPECT_THROW(DirectoryWalker::sizeAt(fd, "missing"), Error);
    close(fd);
}

// A folder that stays (the Trash's) measures what it holds: nothing once it is empty.
TEST(DirectoryWalker, ContentsOfAFolderLeaveOutItsOwnBlocks) {
    test::TempDir dir;
    auto folder = dir.mkdir("files");
    EXPECT_EQ(DirectoryWalker::sizeOfContents(folder.string()), (DirectorySize{}));
    auto file = dir.write("files/old/doc", std::string(7000, 'd'));
    EXPECT_EQ(DirectoryWalker::sizeOfContents(folder.string()),
              (DirectorySize{test::allocatedBytesOf(folder / "old") + test::allocatedBytesOf(file), 1}));
    fs::create_directory_symlink(folder, dir / "link");
    // A link to a folder is refused here and not followed, while size measures the link itself.
    EXPECT_THROW(DirectoryWalker::sizeOfContents((dir / "link").string()), Error);
    EXPECT_THROW(DirectoryWalker::sizeOfContents((dir / "missing").string()), Error);
}

// The walk must agree with du to the byte: the benchmark and the disk map rely on it.
TEST(DirectoryWalker, SizesMatchDu) {
    test::TempDir dir;
    auto root = dir.mkdir("tree");
    // Sizes run from 0 to 39 * 977 = 38103 bytes, so files of different block counts and an empty
    // one take part. i = 1 makes d1/s1/f1, which is hard-linked below.
    for (int i = 0; i < 40; ++i)
        dir.write("tree/d" + std::to_string(i % 7) + "/s" + std::to_string(i % 3) + "/f" + std::to_string(i),
                  std::string(static_cast<size_t>(i) * 977, 'z'));
    fs::create_symlink("/nonexistent", root / "dangling");
    fs::create_hard_link(root / "d1/s1/f1", root / "hard");
    auto ours = DirectoryWalker::size(root.string());

    EXPECT_EQ(ours.bytes, test::duBytes(root));
    // The empty f0 counts like the other files; hard is a second name for f1, and the dangling
    // link is no file.
    EXPECT_EQ(ours.items, 40);
}

} // namespace
} // namespace kestrova
