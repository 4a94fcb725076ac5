#include "files/FolderWalk.h"

#include "Error.h"
#include "files/DirectoryWalker.h"
#include "support/DeepTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Lowers the soft limit of open files for one scope.
class LoweredOpenFileLimit {
public:
    explicit LoweredOpenFileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~LoweredOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

// Trees deeper than a stack of recursive calls or a descriptor per level allows: sized in full,
// nothing left out, and removed whole, also with few descriptors to spare.
TEST(FolderWalk, SizesAndRemovesTreesOfAnyDepth) {
    struct Case {
        int levels;
        rlim_t openFiles; // 0: as the process has it
    };
    for (auto c : {Case{100'000, 0}, Case{10'000, 48}}) {
        SCOPED_TRACE(c.levels);
        test::TempDir dir("deep", test::deepTreeBase());
        auto tree = test::makeDeepTree(dir.path(), "cache", c.levels, 1000);
        std::optional<LoweredOpenFileLimit> limit;
        if (c.openFiles)
            limit.emplace(c.openFiles);

        auto size = DirectoryWalker::size(tree.top.string());
        EXPECT_EQ(size, (DirectorySize{tree.fileBytes + tree.folderBytes, tree.files, 0}));

        RemovalTarget target(tree.top.string());
        EXPECT_NO_THROW(target.deleteForGood());
        EXPECT_FALSE(std::filesystem::exists(tree.top));

        test::removeDeepTree(tree.top);
    }
}

// The walk order and what the visitor sees: entries of a folder, then the folder left, each once;
// folders closed on the way down are found again on the way up.
TEST(FolderWalk, VisitsEveryEntryOnceAndLeavesEachFolderAfterItsEntries) {
    test::TempDir dir;
    dir.write("root/a/b/c/file");
    dir.write("root/a/x");
    dir.mkdir("root/empty");
    struct Recorder : FolderWalk::Visitor {
        FolderWalk* walk = nullptr;
        std::vector<std::string> seen;
        bool entry(int, const char* name, unsigned char type) override {
            seen.push_back(walk->folderPath() + "/" + name);
            return type == DT_DIR;
        }
        void left(int, const char* name) override { seen.push_back(std::string("left ") + name); }
    } recorder;
    FolderWalk walk({}, "root", 2); // only two folders open at a time
    recorder.walk = &walk;
    UniqueFd root(::open((dir / "root").c_str(), O_RDONLY | O_DIRECTORY));
    walk.run(root.get(), recorder);

    std::vector<std::string> deep{"root/a", "root/a/b", "root/a/b/c", "root/a/b/c/file", "left c", "left b"};
    auto at = std::find(recorder.seen.begin(), recorder.seen.end(), "root/a");
    ASSERT_NE(at, recorder.seen.end());
    EXPECT_TRUE(std::equal(deep.begin(), deep.end(), at)) << ::testing::PrintToString(recorder.seen);
    EXPECT_EQ(recorder.seen.size(), 10u) << ::testing::PrintToString(recorder.seen);
    EXPECT_EQ(std::count(recorder.seen.begin(), recorder.seen.end(), "left empty"), 1);
}

TEST(FolderWalk, StopsWhenAsked) {
    test::TempDir dir;
    dir.write("root/a");
    struct Never : FolderWalk::Visitor {
        bool entry(int, const char*, unsigned char) override { return false; }
    } visitor;
    std::stop_source source;
    source.request_stop();
    FolderWalk walk(source.get_token());
    UniqueFd root(::open((dir / "root").c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_THROW(walk.run(root.get(), visitor), Cancelled);
}

// A folder high above the walk moved away while the walk is deep below it (more folders down than
// it keeps open): the walk cannot come back the way it went in. It gives up on the moved folder,
// says so once, and goes on with everything else of the tree; sizing counts it unreadable.
TEST(FolderWalk, AFolderMovedAboveADeepWalkCostsOnlyThatFolder) {
    test::TempDir dir;
    dir.write("root/before/file");
    dir.write("root/after/file");
    auto tree = test::makeDeepTree(dir / "root", "deep", 60, 1000);
    struct Mover : FolderWalk::Visitor {
        FolderWalk* walk = nullptr;
        std::function<void()> atDepth50;
        std::vector<std::string> files;
        int entered_ = 0, left_ = 0, abandoned_ = 0;
        std::vector<std::pair<std::string, int>> unreadable_;
        bool entry(int dirFd, const char* name, unsigned char type) override {
            if (walk->depth() == 50 && atDepth50) {
                std::exchange(atDepth50, nullptr)();
            }
            struct stat st {};
            if (type == DT_DIR ||
                (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)))
                return true;
            files.push_back(walk->folderPath() + "/" + name);
            return false;
        }
        void entered(int) override { ++entered_; }
        void left(int, const char*) override { ++left_; }
        void abandoned() override { ++abandoned_; }
        void unreadable(int, const char* name, int error) override { unreadable_.emplace_back(name, error); }
    };
    // The fifth folder of the chain goes somewhere else in the same file system.
    fs::path fifth = tree.top / "d/d/d/d";
    auto moveFifth = [&] { fs::rename(fifth, dir / "moved"); };

    Mover mover;
    FolderWalk walk({}, "root");
    mover.walk = &walk;
    mover.atDepth50 = moveFifth;
    UniqueFd root(::open((dir / "root").c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_NO_THROW(walk.run(root.get(), mover));
    std::sort(mover.files.begin(), mover.files.end());
    EXPECT_TRUE(std::binary_search(mover.files.begin(), mover.files.end(), "root/before/file"));
    EXPECT_TRUE(std::binary_search(mover.files.begin(), mover.files.end(), "root/after/file"));
    ASSERT_EQ(mover.unreadable_.size(), 1u);
    EXPECT_EQ(mover.unreadable_[0], (std::pair<std::string, int>{"d", ESTALE}));
    EXPECT_EQ(mover.entered_, mover.left_ + mover.abandoned_);

    // Sizing the same way: the moved folder is counted unreadable, the rest is counted in full.
    fs::rename(dir / "moved", fifth);
    std::function<void(const std::string&)> progress = [&](const std::string&) {
        if (fs::exists(fifth))
            fs::rename(fifth, dir / "moved");
    };
    DirectoryWalker::Options options;
    options.onProgress = &progress;
    // A progress report comes every 500 entries: deep enough by then with a wide last folder.
    std::string chain = "root/deep";
    for (int level = 1; level < 60; ++level)
        chain += "/d";
    for (int i = 0; i < 600; ++i)
        dir.write(chain + "/w" + std::to_string(i));
    DirectorySize size;
    ASSERT_NO_THROW(size = DirectoryWalker::size((dir / "root").string(), options));
    EXPECT_EQ(size.unreadable, 1);
    EXPECT_GE(size.items, 2);
}

} // namespace
} // namespace kestrova
