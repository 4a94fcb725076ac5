#include "cleanup/EmptyTrash.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

TEST(EmptyTrashTest, DeletesEveryEntryAndRecordWithoutFollowingLinks) {
    test::TempDir dir{"empty-trash"};
    const fs::path trash = dir / "Trash";
    dir.write("Trash/files/notes.txt", "n");
    dir.write("Trash/info/notes.txt.trashinfo", "[Trash Info]\n");
    dir.write("Trash/files/project/src/main.c", "int main;");
    dir.write("Trash/info/project.trashinfo", "[Trash Info]\n");
    // A link in the Trash goes; what it points at stays.
    auto outside = dir.write("Outside/keep.txt", "k");
    fs::create_directory_symlink(dir / "Outside", trash / "files/link");
    dir.write("Trash/info/link.trashinfo", "[Trash Info]\n");
    // A record of nothing goes too; what is not a record is left alone.
    dir.write("Trash/info/gone.trashinfo", "[Trash Info]\n");
    dir.write("Trash/info/directorysizes", "");

    auto result = EmptyTrash::run(trash.string());
    EXPECT_EQ(result, (EmptyTrash::Result{3, 0, {}}));
    EXPECT_TRUE(fs::is_empty(trash / "files"));
    EXPECT_TRUE(fs::exists(outside));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(trash / "info"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"directorysizes"});
}

TEST(EmptyTrashTest, AFilesFolderThatIsALinkIsNotEntered) {
    test::TempDir dir{"empty-trash-link"};
    auto kept = dir.write("Elsewhere/precious.txt", "p");
    fs::create_directories(dir / "Trash");
    fs::create_directory_symlink(dir / "Elsewhere", dir / "Trash/files");
    EXPECT_EQ(EmptyTrash::run((dir / "Trash").string()), (EmptyTrash::Result{0, 0, {}}));
    EXPECT_TRUE(fs::exists(kept));
    // No Trash at all is an empty one.
    EXPECT_EQ(EmptyTrash::run((dir / "none").string()), (EmptyTrash::Result{0, 0, {}}));
}

} // namespace
} // namespace kestrova
