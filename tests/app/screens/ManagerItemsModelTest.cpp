/*
 * Checks the list model behind the finding manager and the properties read for one path. A
 * snapshot made by SnapshotBuilder goes to show() with row numbers that point into its findings,
 * and the tests read the result back through the model's roles and findingAt(). ModelWatch is
 * attached before the first show(), so it is there for each change of the list. The properties are
 * read from real files in a temporary folder and come back as pairs of label and text.
 */
#include "screens/manager/ManagerItemsModel.h"
#include "screens/manager/ManagerFileInfo.h"

#include "app/SnapshotBuilder.h"
#include "support/TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::app::test {
namespace {

// Joins the names without a separator, so findings named by one letter let a whole order be read
// as a word: rows {2, 0} give "ca".
std::string names(const ManagerItemsModel& model) {
    std::string out;
    for (int row = 0; row < model.rowCount(); ++row)
        out += model.data(model.index(row), ManagerItemsModel::NameRole).toString().toStdString();
    return out;
}

// Lists shrink, grow, reorder and change session under the model tester; only new choices send
// the view back to the top.
TEST(ManagerItemsModel, AppliesListsInPlaceUnderTheTester) {
    ManagerItemsModel model;
    ModelWatch watch(&model);
    QSignalSpy restarts(&model, &ManagerItemsModel::restarted);
    SnapshotBuilder b;
    b.finding("a", 3).finding("b", 2).finding("c", 1).finding("d", 0);
    auto first = b.build();

    struct Step {
        std::vector<uint32_t> rows;
        bool restart;
        std::string shown;
    };
    // Each step starts from the list the one before it left. From "abc" to "ca" one row goes and
    // two swap; the next step grows and reorders, then the list empties and fills again.
    for (const auto& step : std::vector<Step>{{{0, 1, 2}, true, "abc"},
                                              {{2, 0}, true, "ca"},
                                              {{3, 2, 1, 0}, true, "dcba"},
                                              {{}, true, ""},
                                              {{1}, false, "b"}}) {
        model.show(first, step.rows, step.restart);
        EXPECT_EQ(names(model), step.shown);
        EXPECT_EQ(model.count(), static_cast<int>(step.rows.size()));
    }
    // Four of the five steps pass true; the last passes false and must send no signal.
    EXPECT_EQ(restarts.count(), 4);

    // A reload of the session: the ticked finding shows ticked where it stood.
    auto reloaded = b;
    // Finding 1 is b, the one row still listed, so its tick is what changes on screen.
    reloaded.snapshot.findings[1].selected = true;
    model.show(reloaded.build(), {1}, false);
    EXPECT_EQ(model.data(model.index(0), ManagerItemsModel::CheckRole), "on");

    // Another session replaces everything; none clears the list.
    SnapshotBuilder other("other");
    other.finding("x", 1);
    model.show(other.build(), {0}, false);
    EXPECT_EQ(names(model), "x");
    // Without a snapshot there are no rows, and findingAt() must answer null for a row that is
    // gone.
    model.show(nullptr, {}, false);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.findingAt(0), nullptr);
}

// Two copies of one AppImage go by one name and version: each row says the folder it is in, as
// its id does, and so does each opened row, as every application's does; an application whose
// name is its own keeps its row as it was.
TEST(ManagerItemsModel, TwoCopiesOfOneAppImageShowTheirFolders) {
    ManagerItemsModel model;
    ModelWatch watch(&model);
    model.setHome("/home/user");
    SnapshotBuilder b;
    struct App {
        const char* bundleId;
        const char* path;
        const char* name;
    };
    for (const auto& app :
         {App{"Obsidian-1.5.3.AppImage", "Applications/Obsidian-1.5.3.AppImage", "Obsidian"},
          App{"Obsidian-1.5.3.AppImage (~/Applications/Obsidian)",
              "Applications/Obsidian/Obsidian-1.5.3.AppImage", "Obsidian"},
          App{"krita.desktop", ".local/share/applications/krita.desktop", "Krita"}}) {
        b.finding(app.bundleId, 37000, false, FindingCategory::app);
        auto& f = b.snapshot.findings.back();
        f.path = std::string("/home/user/") + app.path;
        f.displayName = app.name;
        f.metadata = std::string(R"({"version":"1.5.3","bundle_id":")") + app.bundleId + R"("})";
    }
    model.show(b.build(), {0, 1, 2}, true);
    // The two named "Obsidian" share the version 1.5.3 and get their folder in the subtitle. Krita
    // has that version too but a name of its own, so its folder shows in the opened row alone.
    struct Row {
        std::string subtitle;
        std::string location;
    } expected[] = {{"v1.5.3 \u00b7 ~/Applications \u00b7 never opened", "~/Applications"},
                    {"v1.5.3 \u00b7 ~/Applications/Obsidian \u00b7 never opened", "~/Applications/Obsidian"},
                    {"v1.5.3 \u00b7 never opened", "~/.local/share/applications"}};
    for (int row = 0; row < 3; ++row) {
        const auto* f = model.findingAt(row);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(model.data(model.index(row), ManagerItemsModel::SubtitleRole).toString().toStdString(),
                  expected[row].subtitle);
        // A row is opened by its finding's id, not by its number.
        model.setExpanded(f->id, true);
        const auto details = model.data(model.index(row), ManagerItemsModel::DetailsRole).toList();
        ASSERT_EQ(details.size(), 2) << f->id;
        EXPECT_EQ(details[0].toMap().value("kind").toString(), "Location");
        EXPECT_EQ(details[0].toMap().value("path").toString().toStdString(), expected[row].location);
        EXPECT_EQ(details[1].toMap().value("path").toString(), "No support files found outside the app");
    }
}

TEST(ManagerFileInfo, PropertiesOfAFileAFolderAndNothing) {
    kestrova::test::TempDir dir("info");
    const auto file = dir.write("home/notes.txt", std::string(1500, 'n'));
    ::chmod(file.c_str(), 0640);
    const std::string home = (dir / "home").string();

    auto lines = manager::fileInfo(file.string(), home);
    // The map is for looking up labels. It sorts them, so the check that the path comes first has
    // to read the vector.
    std::map<std::string, std::string> byLabel(lines.begin(), lines.end());
    EXPECT_EQ(lines.front().first, "Path");
    EXPECT_EQ(byLabel["Path"], "~/notes.txt");
    EXPECT_EQ(byLabel["Kind"], "File");
    // KB counts 1000 bytes: 1500 is 1.5 and rounds to 2, where units of 1024 would give 1.
    EXPECT_EQ(byLabel["Size"], "2 KB");
    EXPECT_EQ(byLabel["Permissions"], "rw-r----- (640)");
    EXPECT_EQ(byLabel["Owner"], getpwuid(getuid())->pw_name);
    EXPECT_FALSE(byLabel["Modified"].empty());

    dir.write("home/folder/a", std::string(1000, 'a'));
    dir.write("home/folder/deep/b", std::string(2000, 'b'));
    auto folder = manager::fileInfo((dir / "home/folder").string(), home);
    std::map<std::string, std::string> folderLines(folder.begin(), folder.end());
    EXPECT_EQ(folderLines["Kind"], "Folder");
    EXPECT_EQ(folderLines["Size"], "3 KB"); // what is inside, not the folder's own entry

    auto gone = manager::fileInfo((dir / "home/missing").string(), home);
    EXPECT_EQ(gone, (std::vector<std::pair<std::string, std::string>>{{"Path", "~/missing"},
                                                                      {"Kind", "Not found"}}));

    // The setuid bit in 04755 appears neither in the letters nor in the digits.
    EXPECT_EQ(manager::permissionText(04755), "rwxr-xr-x (755)");
}

} // namespace
} // namespace kestrova::app::test
