/*
 * Checks how the downloads folder is read from a desktop's user-dirs.dirs file, using real files
 * in temporary folders. The first test drives the bare lookup of one key with a fixed home of
 * "/h". The other two go through downloads(), which picks the file from the home it is given and
 * falls back to "Downloads" below that home.
 */
#include "files/UserDirs.h"

#include "files/SafetyRules.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace kestrova {
namespace {

TEST(UserDirs, ReadsTheDownloadsLineAsTheDesktopDoes) {
    struct Case {
        const char* name;
        std::optional<std::string> file; // none: no user-dirs.dirs at all
        std::optional<std::string> expected;
    };
    // An accepted value is quoted and either absolute or led by $HOME, which becomes the home
    // passed in: "$HOME/Incoming" gives "/h/Incoming". A missing file gives the same empty result
    // as a file without a usable line.
    const Case cases[] = {
        {"quoted below the home", "XDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n",
         "/h/T\u00e9l\u00e9chargements"},
        {"absolute, one trailing slash dropped", "XDG_DOWNLOAD_DIR=\"/data/dl/\"\n", "/data/dl"},
        {"blanks around the sign", "  XDG_DOWNLOAD_DIR \t= \"$HOME/Incoming\"\n", "/h/Incoming"},
        {"the last line wins", "XDG_DOWNLOAD_DIR=\"$HOME/Old\"\nXDG_DOWNLOAD_DIR=\"$HOME/New\"\n", "/h/New"},
        {"other folders only", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
         std::nullopt},
        {"commented out", "# XDG_DOWNLOAD_DIR=\"$HOME/Commented\"\n", std::nullopt},
        {"unquoted", "XDG_DOWNLOAD_DIR=$HOME/Bare\n", std::nullopt},
        {"relative", "XDG_DOWNLOAD_DIR=\"Relative\"\n", std::nullopt},
        {"a longer key", "XDG_DOWNLOAD_DIRS=\"$HOME/Wrong\"\n", std::nullopt},
        {"no file", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir("userdirs");
        const std::string file = (dir.path() / "user-dirs.dirs").string();
        if (c.file)
            dir.write("user-dirs.dirs", *c.file);
        EXPECT_EQ(UserDirs::lookup(file, "XDG_DOWNLOAD_DIR", "/h"), c.expected);
    }
}

TEST(UserDirs, DownloadsFallsBackToTheHomesDownloadsFolder) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        // The temporary home is known only at run time, so a case holds just the part after it.
        std::string expectedBelowHome;
    };
    // "$HOME/" names the home itself. That counts as no downloads folder, so the answer is
    // "/Downloads" below the home, never the home.
    const Case cases[] = {
        {"renamed", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n", "/Incoming"},
        {"absent", std::nullopt, "/Downloads"},
        {"turned off by naming the home", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/Downloads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Another scan home reads the file below its own ".config".
        test::TempDir home("scanhome");
        if (c.file)
            home.write(".config/user-dirs.dirs", *c.file);
        EXPECT_EQ(UserDirs::downloads(home.path().string()), home.path().string() + c.expectedBelowHome);
    }
}

// Here the file lies directly in the configuration folder, not below a ".config", while $HOME in
// it still stands for the user's home.
TEST(UserDirs, TheUsersOwnHomeReadsTheConfigurationFolderItIsGiven) {
    test::TempDir config("xdgconfig");
    config.write("user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Moved\"\n");
    const std::string saved = std::getenv("XDG_CONFIG_HOME");
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const auto folder = UserDirs::downloads(SafetyRules::home());
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    EXPECT_EQ(folder, SafetyRules::home() + "/Moved");
}

} // namespace
} // namespace kestrova
