#include "files/FolderWalk.h"

#include "Error.h"
#include "files/DirectoryWalker.h"
#include "support/DeepTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

namespace kestrova {
namespace {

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

} // namespace
} // namespace kestrova
