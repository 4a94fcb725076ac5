#include "apps/AppImageName.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kestrova;

TEST(AppImageNameTest, NameAndVersionFromTheFileName) {
    struct Case {
        const char* file;
        const char* name;
        std::optional<std::string> version;
    };
    const std::vector<Case> cases{
        {"Lumenpad-1.0-x86_64.AppImage", "Lumenpad", "1.0"},
        {"Lumenpad_1.0_x86_64.AppImage", "Lumenpad", "1.0"},
        {"Lumenpad-1.0_amd64.appimage", "Lumenpad", "1.0"},
        {"Lumenpad-1.0.AppImage", "Lumenpad", "1.0"},
        {"Lumenpad-x86_64.AppImage", "Lumenpad", std::nullopt},
        {"Lumenpad_aarch64.AppImage", "Lumenpad", std::nullopt},
        {"Lumenpad.AppImage", "Lumenpad", std::nullopt},
        {"Lumenpad", "Lumenpad", std::nullopt},
        // A name of several words keeps its separators; the version runs to the architecture.
        {"Pocket-Notes-2.3.1-beta-x86_64.AppImage", "Pocket-Notes", "2.3.1-beta"},
        {"Pocket_Notes_v2.3_i686.AppImage", "Pocket_Notes", "v2.3"},
        {"Tool-2024.AppImage", "Tool", "2024"},
        {"Tool-1.4rc2-armhf.AppImage", "Tool", "1.4rc2"},
        // "x64" is an architecture too, and a platform word before the architecture goes with it.
        {"balenaEtcher-1.18.11-x64.AppImage", "balenaEtcher", "1.18.11"},
        {"Tool-2.0-X64.AppImage", "Tool", "2.0"},
        {"FreeCAD_0.21.2-Linux-x86_64.AppImage", "FreeCAD", "0.21.2"},
        {"Tool-1.0-linux-x64.AppImage", "Tool", "1.0"},
        {"Tool-Linux-x86_64.AppImage", "Tool", std::nullopt},
        // Without an architecture after it, "linux" is part of what the publisher wrote.
        {"Tool-for-linux.AppImage", "Tool-for-linux", std::nullopt},
        // Words that start with a digit are not versions; a name may.
        {"Viewer-3D-x86_64.AppImage", "Viewer-3D", std::nullopt},
        {"2048-1.1.AppImage", "2048", "1.1"},
        {"Farm-2.0-arm.AppImage", "Farm", "2.0"},
        {"Charm.AppImage", "Charm", std::nullopt},
        {"Tool-1..2.AppImage", "Tool-1..2", std::nullopt},
        {"Tool-1.-x86_64.AppImage", "Tool-1.", std::nullopt},
        {"-1.0.AppImage", "-1.0", std::nullopt},
        {"x86_64.AppImage", "x86_64", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = AppImageName::parse(c.file);
        EXPECT_EQ(parsed.name, c.name) << c.file;
        EXPECT_EQ(parsed.version, c.version) << c.file;
    }
}
