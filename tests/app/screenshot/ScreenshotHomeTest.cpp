// The screenshot script's home: planted only into a folder that holds nothing (planting empties
// it first), and holding what each screen shows.
#include "screenshot/ScreenshotHome.h"

#include "e2e/E2EFixtures.h"
#include "e2e/E2ESystemApps.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kestrova::app::ScreenshotHome {
namespace {

namespace fs = std::filesystem;
using kestrova::test::TempDir;

// A folder is accepted only when it is absent or is a real, empty directory. The table asks
// refusal() alone, which changes nothing on disk, and plant() is then tried on one refused folder.
TEST(ScreenshotHomeTest, RefusesEveryFolderItCouldHarm) {
    TempDir dir("home");
    dir.mkdir("empty");
    dir.write("full/keep.txt", "mine");
    dir.write("file", "x");
    // The link's target is the same empty folder that is accepted under its own path, so the
    // refusal is due to the link itself.
    fs::create_symlink(dir / "empty", dir / "link");
    const struct {
        fs::path home;
        bool refused;
    } cases[] = {
        {dir / "absent", false}, {dir / "empty", false}, {dir / "full", true},
        {dir / "file", true},    {dir / "link", true}, // emptying it would empty what it points at
        {"relative/home", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.home).has_value(), c.refused) << c.home;
    // plant() has to refuse by itself, without relying on the caller to have asked refusal()
    // first. The file is checked afterwards because an exception thrown after the emptying would
    // still satisfy this line.
    EXPECT_THROW(plant(dir / "full"), std::invalid_argument);
    EXPECT_TRUE(fs::exists(dir / "full/keep.txt"));
}

TEST(ScreenshotHomeTest, PlantsWhatEveryScreenShows) {
    TempDir dir("home");
    const auto home = dir / "home";
    plant(home);
    // Each entry has to be a relative path: joining an absolute one with / would drop the home and
    // test a place outside it.
    for (const fs::path& relative : {
             E2EFixtures::cacheFolder(E2EFixtures::fixtureAppId) / "blob.bin",
             fs::path(E2EFixtures::trashItem),
             fs::path(E2EFixtures::eicarPath),
             E2EFixtures::agentPath(),
             fs::path(E2EFixtures::userUnitPath),
             fs::path(E2EFixtures::leftoverFolderPath) / "state.db",
             fs::path(E2ESystemApps::fileManagerEntry),
             fs::path(E2EFixtures::appImagePath),
             fs::path(".local/share/applications/org.example.FixtureNotes.desktop"),
             fs::path(".var/app/org.example.OldPaint/config/settings.ini"),
             fs::path("Desktop/code/photo.jpg"),
             fs::path("Desktop/code/photo copy.jpg"),
             fs::path("Desktop/code/big.dat"),
         })
        EXPECT_TRUE(fs::exists(home / relative)) << relative;
}

} // namespace
} // namespace kestrova::app::ScreenshotHome
