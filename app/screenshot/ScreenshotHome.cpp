/*
 * Fills an empty folder with the files the screenshot run is meant to find. plant() asks refusal()
 * first and throws its reason; then it writes the end-to-end fixtures and adds AppImages and
 * leftover data of its own. rebuildHome() has to come before the other writers, since it empties
 * the folder.
 */
#include "screenshot/ScreenshotHome.h"

#include "e2e/E2EFixtures.h"
#include "e2e/E2ESystemApps.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace kestrova::app::ScreenshotHome {

namespace fs = std::filesystem;

std::optional<std::string> refusal(const fs::path& home) {
    if (!home.is_absolute())
        return "the home must be an absolute path: " + home.string();
    std::error_code error;
    // symlink_status() does not follow a link, so a link to an empty folder is refused below as
    // not a folder. A missing path may set the error as well, which is why not_found is tested
    // before it.
    const auto status = fs::symlink_status(home, error);
    if (status.type() == fs::file_type::not_found)
        return std::nullopt;
    if (error)
        return "cannot look at " + home.string() + ": " + error.message();
    if (status.type() != fs::file_type::directory)
        return "not a folder: " + home.string();
    // is_empty() returns false when it fails, so a folder that cannot be read is refused too.
    if (!fs::is_empty(home, error) || error)
        return "the folder is not empty: " + home.string();
    return std::nullopt;
}

void plant(const fs::path& home) {
    if (auto why = refusal(home))
        throw std::invalid_argument(*why);
    E2EFixtures::rebuildHome(home);
    E2EFixtures::writeProtection(home);
    E2EFixtures::writeStartup(home);
    E2EFixtures::writeLeftover(home);
    E2ESystemApps::write(home.string());
    E2EFixtures::writeApplications(home / ".local/share", home);
    // Two copies of one AppImage in two folders, whose rows tell them apart by their folders.
    for (const char* folder : {"Applications", "Applications/Draw"}) {
        const fs::path image = home / folder / "Fixture-Draw-3.2-x86_64.AppImage";
        fs::create_directories(image.parent_path());
        // The stream is a temporary and closes at the end of this statement, before the file's
        // mode is changed.
        std::ofstream(image, std::ios::binary)
            << E2EFixtures::appImageBytes() << std::string(3'000'000, '\0');
        fs::permissions(image, fs::perms::owner_exec, fs::perm_options::add);
    }
    // The data a removed Flatpak left behind, for the leftovers screen.
    fs::create_directories(home / ".var/app/org.example.OldPaint/config");
    std::ofstream(home / ".var/app/org.example.OldPaint/config/settings.ini") << std::string(24000, 's');
    E2EFixtures::rebuildClutter(home / "Desktop/code");
}

} // namespace kestrova::app::ScreenshotHome
