#include "platform/DesktopIdentity.h"

#include "support/TempDir.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace kestrova::app {
namespace {

// Points the icon theme lookup at a folder of the test's own, so an icon installed on this machine
// cannot decide what the test sees.
class DesktopIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        searchPaths = QIcon::themeSearchPaths();
        themeName = QIcon::themeName();
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }
    void TearDown() override {
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
    }

    // A hicolor theme in `themes`, holding the program's icon as one 48 px square of `colour` when
    // one is given. Setting the search path also drops what Qt cached of earlier themes.
    static void useTheme(const test::TempDir& themes, std::optional<QColor> colour) {
        themes.write("hicolor/index.theme", "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                                            "[48x48/apps]\nSize=48\nType=Fixed\n");
        if (colour) {
            QImage image(48, 48, QImage::Format_ARGB32);
            image.fill(*colour);
            const auto file = themes.mkdir("hicolor/48x48/apps") / (std::string(desktopEntryId) + ".png");
            ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
        }
        QIcon::setThemeSearchPaths({QString::fromStdString(themes.path().string())});
    }

    QStringList searchPaths;
    QString themeName;
};

bool hasOpaquePixel(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() == 255) {
                return true;
            }
        }
    }
    return false;
}

// Whether the theme holds the icon or not, every size a launcher, title bar or tray asks for is
// drawn; the theme's icon wins over the built-in one.
TEST_F(DesktopIdentityTest, IconComesFromTheThemeElseFromTheProgram) {
    const QColor themeColour(200, 30, 40);
    struct Case {
        const char* name;
        bool themeHasIcon;
    };
    for (const auto& c : {Case{"installed in the theme", true}, Case{"missing from the theme", false}}) {
        SCOPED_TRACE(c.name);
        test::TempDir themes("icon-theme");
        useTheme(themes, c.themeHasIcon ? std::optional(themeColour) : std::nullopt);
        const auto icon = applicationIcon();
        ASSERT_FALSE(icon.isNull());
        for (int size : {16, 48, 256}) {
            SCOPED_TRACE(size);
            const auto image = icon.pixmap(size, size).toImage();
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), c.themeHasIcon ? std::min(size, 48) : size);
            EXPECT_TRUE(hasOpaquePixel(image));
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2) == themeColour, c.themeHasIcon);
        }
    }
}

TEST_F(DesktopIdentityTest, ApplicationAnnouncesItsIconAndDesktopEntry) {
    applyDesktopIdentity();
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
    EXPECT_FALSE(QGuiApplication::windowIcon().pixmap(32, 32).isNull());
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), desktopEntryId);
}

// A Wayland compositor finds the entry by the name the program announces, and the launcher finds
// the icon by the entry's Icon key: both must be the entry the build installs.
TEST(DesktopEntryTest, EntryIsTheOneTheProgramAnnounces) {
    const std::filesystem::path entry = KESTROVA_DESKTOP_ENTRY;
    EXPECT_EQ(entry.filename().string(), std::string(desktopEntryId) + ".desktop");
    std::ifstream in(entry);
    ASSERT_TRUE(in) << entry;
    std::string line;
    std::string icon;
    while (std::getline(in, line)) {
        if (line.starts_with("Icon=")) {
            icon = line.substr(5);
        }
    }
    EXPECT_EQ(icon, desktopEntryId);
}

} // namespace
} // namespace kestrova::app
