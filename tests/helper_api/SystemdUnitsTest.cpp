/*
 * Checks how a launch item's path becomes a systemctl call. The first test covers the pure steps,
 * from path to unit name and from scope and unit to arguments. The second runs the whole call with
 * a small script in place of systemctl, and reads back the arguments it recorded.
 */
#include "SystemdUnits.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kestrova;

TEST(SystemdUnitsTest, OnlyAServiceUnitIsDisabledAndInItsOwnScope) {
    struct Case {
        const char* path;
        std::optional<std::string> unit;
    } cases[] = {
        {"/home/u/.config/systemd/user/sync.service", "sync.service"},
        {"/etc/systemd/system/-odd.service", "-odd.service"},
        {"/etc/xdg/autostart/applet.desktop", std::nullopt},
        {"/etc/systemd/system/.service", std::nullopt},
        {"/etc/systemd/system/backup.timer", std::nullopt},
        {"sync.service", "sync.service"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemdUnits::unitName(c.path), c.unit) << c.path;

    using Args = std::vector<std::string>;
    // The "--" ends the options, so a unit such as "-odd.service" is not read as one. The global
    // scope changes only what is enabled for users and addresses no running manager, so it has
    // neither --now nor --no-block.
    EXPECT_EQ(SystemdUnits::disableArguments(SystemdUnits::Scope::user, "a.service"),
              (Args{"--user", "--no-block", "disable", "--now", "--", "a.service"}));
    EXPECT_EQ(SystemdUnits::disableArguments(SystemdUnits::Scope::system, "a.service"),
              (Args{"--no-block", "disable", "--now", "--", "a.service"}));
    EXPECT_EQ(SystemdUnits::disableArguments(SystemdUnits::Scope::global, "a.service"),
              (Args{"--global", "disable", "--", "a.service"}));
}

TEST(SystemdUnitsTest, DisablingRunsSystemctlForAUnitAndNothingForAnEntry) {
    test::TempDir dir("systemctl");
    const auto record = dir / "args";
    const auto tool = dir / "systemctl";
    // The temporary stream closes the file at the end of this statement. Were it still open for
    // writing, Linux would refuse to execute the script.
    std::ofstream(tool) << "#!/bin/sh\necho \"$@\" >> " << record.string() << "\nexit 5\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);

    auto unit = SystemdUnits::disable(SystemdUnits::Scope::user, "/home/u/.config/systemd/user/sync.service",
                                      tool.string());
    EXPECT_FALSE(unit.ok); // reported, for callers that care; the removal goes on either way
    auto entry = SystemdUnits::disable(SystemdUnits::Scope::user, "/home/u/.config/autostart/a.desktop",
                                       tool.string());
    EXPECT_TRUE(entry.ok);
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    // The script appends, so a call for the desktop entry would have left a second line here.
    EXPECT_EQ(text.str(), "--user --no-block disable --now -- sync.service\n");
}
