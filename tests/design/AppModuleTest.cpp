/*
 * Pins the fixed list of app modules: its order, the text each one is stored as, its shortcut
 * digit and its tint.
 */
#include "design/AppModule.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kestrova::design {
namespace {

TEST(AppModuleTest, NineModulesInSidebarOrderRoundTripTheirRawValues) {
    ASSERT_EQ(AppModules::allCases.size(), 9u);
    EXPECT_EQ(AppModules::allCases.front(), AppModule::omnisweep);
    EXPECT_EQ(AppModules::allCases.back(), AppModule::myActivity);
    for (AppModule module : AppModules::allCases) {
        EXPECT_EQ(AppModules::id(module), AppModules::rawValue(module));
        // The round trip also proves the raw values distinct: if two modules shared one, it could
        // lead back to only one of them.
        EXPECT_EQ(AppModules::fromRawValue(AppModules::rawValue(module)), module);
    }
    EXPECT_EQ(AppModules::shortcutDigit(AppModule::heapwise), 6);
    EXPECT_EQ(AppModules::shortcutDigit(AppModule::myActivity), 9);
}

TEST(AppModuleTest, OnlyExactRawValuesNameAModule) {
    EXPECT_EQ(AppModules::fromRawValue("cleanup"), AppModule::cleanup);
    // Matching ignores neither case nor surrounding spaces.
    for (std::string text : {"Cleanup", "", " cleanup", "cleanup ", "my_tools"})
        EXPECT_EQ(AppModules::fromRawValue(text), std::nullopt) << '"' << text << '"';
}

TEST(AppModuleTest, ToolsAndActivityShareTheOnlySharedTint) {
    EXPECT_EQ(AppModules::tintToken(AppModule::myTools), AppModules::tintToken(AppModule::myActivity));
    std::set<std::string_view> tints;
    for (AppModule module : AppModules::allCases)
        tints.insert(AppModules::tintToken(module));
    // Nine modules with eight distinct tints leave room for exactly one shared pair, the one
    // checked above.
    EXPECT_EQ(tints.size(), 8u);
}

} // namespace
} // namespace kestrova::design
