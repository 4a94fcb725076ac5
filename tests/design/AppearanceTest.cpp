#include "design/Appearance.h"
#include "support/MountedTmpfs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kestrova::design {
namespace {

TEST(AppearanceTest, OnlyTheExactOverrideWordsOverride) {
    struct Case {
        const char* value;
        std::optional<bool> dark;
        std::optional<bool> flag;
    } const cases[] = {
        {nullptr, std::nullopt, std::nullopt},
        {"dark", true, std::nullopt},
        {"light", false, std::nullopt},
        {"Dark", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"1", std::nullopt, true},
        {"0", std::nullopt, false},
        {"yes", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Appearance::darkOverride(c.value), c.dark) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(Appearance::flagOverride(c.value), c.flag) << (c.value ? c.value : "(unset)");
    }
}

TEST(AppearanceTest, ADarkWindowColourMeansTheDarkAppearance) {
    EXPECT_TRUE(Appearance::darkWindow(QColor(30, 30, 34)));
    EXPECT_TRUE(Appearance::darkWindow(QColor(53, 53, 53)));
    EXPECT_FALSE(Appearance::darkWindow(QColor(239, 239, 239)));
    EXPECT_FALSE(Appearance::darkWindow(QColor(Qt::white)));
    EXPECT_FALSE(Appearance::darkWindow(QColor()));
}

// The blurred effects build their shaders into the user's cache folder. On a full disk, where that
// folder cannot be made, they are left out: drawn without their shader, every card showed twice.
TEST(AppearanceTest, EffectsAreDrawnOnlyWhereTheirShadersCanBeKept) {
    test::TempDir dir("effects");
    const auto cache = dir / "cache";
    test::MountedTmpfs disk(cache, "size=1m,nr_inodes=32");
    KESTROVA_REQUIRE_MOUNT(disk);
    const char* saved = std::getenv("XDG_CACHE_HOME");
    const std::string before = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    EXPECT_TRUE(Appearance::effectsCanBeDrawn());
    for (const auto& entry : std::filesystem::directory_iterator(cache))
        std::filesystem::remove_all(entry.path());
    // The disk full: no room for one more file or folder.
    for (int i = 0; i < 1000 && std::ofstream(cache / ("file-" + std::to_string(i))); ++i) {
    }
    EXPECT_FALSE(Appearance::effectsCanBeDrawn());
    if (saved)
        ::setenv("XDG_CACHE_HOME", before.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

} // namespace
} // namespace kestrova::design
