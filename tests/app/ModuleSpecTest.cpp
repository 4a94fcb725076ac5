/*
 * Pins down what the five generic module screens say and how they are looked up, so that a changed
 * text, category or mapping fails here first. The table is a second, hand-kept copy of the specs'
 * contents, and the first test compares the two field by field. The later tests check what is
 * derived from those specs: the list of live categories and the lookup from an app module to its
 * spec. The last test is separate and covers how one value of a finding's JSON metadata becomes
 * display text. The tests share only constant data, so they can run in any order.
 */
#include "state/ModuleSpec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::app {
namespace {

using design::AppModule;

// One row of the table. Rows are filled by position, so the field order here must match the order
// of the values in each row.
struct ExpectedScreen {
    std::string name;
    // Points at the spec under test instead of copying it; the other fields are the expected
    // values, written out independently.
    const ModuleSpec* screen;
    // The module as the app names it, kept apart from the core module below because the names can
    // differ: the clutter screen is AppModule::heapwise but Module::clutter.
    AppModule module;
    Module core;
    // Five neighbouring strings of one type: swapping two of them in a row still compiles and only
    // shows up as a failed comparison.
    std::string heroTitle, heroBody, scanningTitle, managerTitle, actionTitle;
    bool needsLocation;
    // Lists the categories that are not live too, in the order the spec holds them, since the
    // comparison is by position.
    std::vector<ModuleSpec::CategorySpec> categories;
};

// The screens show these texts verbatim, ellipsis and triangle included.
const ExpectedScreen expectedScreens[] = {
    {"cleanup",
     &ModuleSpec::cleanup,
     AppModule::cleanup,
     Module::cleanup,
     "Clear out what's piling up",
     "Caches, logs, developer tool caches, mail attachment copies and whatever sits in the Trash. Every item "
     "is listed before it goes. Your own files go to the Trash; system items and what is in the Trash "
     "already are deleted for good.",
     "Looking for junk\u2026",
     "Cleanup Manager",
     "Clean Up",
     false,
     {
         {FindingCategory::systemJunk, true, "These files go to the Trash",
          "Cache folders are kept and emptied; apps rebuild what they need. Empty the Trash afterwards to "
          "reclaim the space.",
          false},
         {FindingCategory::mailAttachments, true, "Copies of attachments you opened",
          "Thunderbird and Evolution keep a copy of every attachment you open. The originals stay in your "
          "mailbox; these copies go to the Trash.",
          false},
         {FindingCategory::trash, true, "Items in the Trash are deleted for good",
          "They are already in the Trash, so cleaning here removes them permanently.", true},
         {FindingCategory::aiClutter, false, "", "", false},
     }},
    {"protection",
     &ModuleSpec::protection,
     AppModule::protection,
     Module::protection,
     "Keep threats off your computer",
     "Checks apps, downloads and startup items against known-malware signatures and flags startup items that "
     "hide in odd places.",
     "Checking for threats\u2026",
     "Protection Manager",
     "Remove",
     false,
     {
         {FindingCategory::malware, true, "Matches are removed with the app or file they belong to",
          "Signatures come from an open feed (MalwareBazaar) plus the EICAR test file. Suspicious startup "
          "items are listed with the reason and left for you to decide.",
          true},
         {FindingCategory::privacy, false, "", "", false},
         {FindingCategory::permission, false, "", "", false},
     }},
    {"performance",
     &ModuleSpec::performance,
     AppModule::performance,
     Module::performance,
     "Make it feel new again",
     "Programs that start when you log in, services installed for everyone, and the maintenance tasks the "
     "system never runs on its own.",
     "Checking what runs at startup\u2026",
     "Performance Manager",
     "Remove",
     false,
     {
         {FindingCategory::loginItem, true, "Removing stops the item from starting when you log in",
          "The app itself stays installed. Its autostart entry goes to the Trash; a service of yours is "
          "stopped and disabled first.",
          false},
         {FindingCategory::backgroundItem, true,
          "Removing an item installed for everyone stops it for every user",
          "The administrator's autostart entry or service unit is stopped, disabled and deleted. Needs the "
          "privileged helper (Settings \u25B8 General).",
          true},
         {FindingCategory::maintenanceTask, true, "Tasks run one after another and can take a few minutes",
          "Rebuilding the file search index takes a while; most other tasks finish in seconds. A locked task "
          "says what it needs.",
          true},
     }},
    {"applications",
     &ModuleSpec::applications,
     AppModule::applications,
     Module::applications,
     "Every app, fully removed",
     "Uninstall apps with the settings and caches they keep in your home folder, and find leftovers of "
     "apps you already removed.",
     "Reading your applications\u2026",
     "Applications Manager",
     "Uninstall",
     false,
     {
         {FindingCategory::app, true, "Apps are uninstalled with their settings and caches",
          "AppImages and apps you added yourself go to the Trash; packages, Flatpaks and snaps are removed "
          "by their package manager. The app's settings, caches and data go to the Trash. System apps are "
          "protected.",
          false},
         {FindingCategory::leftover, true, "Leftovers of apps that are no longer installed",
          "No installed app uses these files any more. They go to the Trash.", false},
         {FindingCategory::update, false, "", "", false},
     }},
    {"clutter",
     &ModuleSpec::clutter,
     AppModule::heapwise,
     Module::clutter,
     "Find what's taking space",
     "Large files you haven't opened in a month, exact duplicates, and old downloads. Nothing is selected "
     "for you.",
     "Walking your files\u2026",
     "Heapwise Manager",
     "Remove",
     true,
     {
         {FindingCategory::largeOld, true, "Files go to the Trash",
          "Only files over 50 MB that you haven't opened in 30 days are listed. Nothing is pre-selected.",
          false},
         {FindingCategory::duplicate, true, "Keep one, remove the rest",
          "Smart selection keeps the newest copy of each group. Removed copies go to the Trash.", false},
         {FindingCategory::download, true, "Downloads grouped by where they came from",
          "Installers and archives you already used are the usual suspects. They go to the Trash.", false},
         {FindingCategory::similar, false, "", "", false},
     }},
};

// A deliberate change of wording has to be made in both the spec and the table. Expectations
// rather than assertions are used, so one run reports every differing field of every screen.
TEST(ModuleSpecTest, EveryModuleHoldsItsExactTexts) {
    for (const auto& expected : expectedScreens) {
        SCOPED_TRACE(expected.name);
        const auto& screen = *expected.screen;
        EXPECT_EQ(screen.module, expected.module);
        EXPECT_EQ(screen.core, expected.core);
        EXPECT_EQ(screen.heroTitle, expected.heroTitle);
        EXPECT_EQ(screen.heroBody, expected.heroBody);
        EXPECT_EQ(screen.scanningTitle, expected.scanningTitle);
        EXPECT_EQ(screen.managerTitle, expected.managerTitle);
        EXPECT_EQ(screen.actionTitle, expected.actionTitle);
        EXPECT_EQ(screen.needsLocation, expected.needsLocation);
        // The parentheses matter: they choose the constructor that copies a range, while braces
        // would build a vector holding the two iterators. Comparing vectors checks count, order
        // and each category's fields together.
        EXPECT_EQ(std::vector(screen.categories.begin(), screen.categories.end()), expected.categories);
        // A category that is not live shows no banner.
        for (const auto& category : screen.categories)
            if (!category.live) {
                // The comparison above would accept a banner given to a category that is not live
                // if the spec and the table both had it; this check still fails then.
                EXPECT_TRUE(category.bannerLead.empty() && category.bannerBody.empty() && !category.warning);
            }
    }
    // The table writes the ellipsis as an escape, while here it is the character itself, so both
    // spellings must come out as the same bytes.
    EXPECT_EQ(ModuleSpec::cleanup.scanningTitle, "Looking for junk…");
}

// The expected lists are the table's live rows in their order. Cleanup, for example, has four
// categories, but aiClutter is not live, so three remain.
TEST(ModuleSpecTest, LiveCategoriesKeepDisplayOrderAndLeaveTheRestOut) {
    using C = FindingCategory;
    struct Case {
        const ModuleSpec* screen;
        std::vector<FindingCategory> live;
    } cases[] = {
        {&ModuleSpec::cleanup, {C::systemJunk, C::mailAttachments, C::trash}},
        {&ModuleSpec::protection, {C::malware}},
        {&ModuleSpec::performance, {C::loginItem, C::backgroundItem, C::maintenanceTask}},
        {&ModuleSpec::applications, {C::app, C::leftover}},
        {&ModuleSpec::clutter, {C::largeOld, C::duplicate, C::download}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.screen->liveCategories(), c.live) << rawValue(c.screen->core);
}

// The modules paired with nullptr have no spec, so a caller of spec() must handle null.
TEST(ModuleSpecTest, OnlyTheFiveScannedModulesUseTheGenericScreen) {
    struct Case {
        AppModule module;
        const ModuleSpec* screen;
    } cases[] = {
        {AppModule::omnisweep, nullptr},
        {AppModule::cleanup, &ModuleSpec::cleanup},
        {AppModule::protection, &ModuleSpec::protection},
        {AppModule::performance, &ModuleSpec::performance},
        {AppModule::applications, &ModuleSpec::applications},
        {AppModule::heapwise, &ModuleSpec::clutter},
        {AppModule::orbiscope, nullptr},
        {AppModule::myTools, nullptr},
        {AppModule::myActivity, nullptr},
    };
    // Stops the build when a module is added to allCases without a row here. Only the counts are
    // compared, so each module needs exactly one row.
    static_assert(std::size(cases) == design::AppModules::allCases.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(design::AppModules::rawValue(c.module));
        // Compares addresses, not contents: the lookup must return the shared static spec itself,
        // and an equal copy would fail.
        EXPECT_EQ(ModuleSpec::spec(c.module), c.screen);
        if (c.screen) {
            // The spec must name the module it was found by, so the lookup and the field cannot
            // drift apart: heapwise leads to the clutter spec, whose module is heapwise again.
            EXPECT_EQ(ModuleSpec::spec(c.module)->module, c.module);
        }
    }
}

TEST(ModuleSpecTest, MetaReadsOneValueAsDisplayText) {
    struct Case {
        std::string metadata;
        std::string key;
        // Absent and empty are different answers: an empty string stored under the key comes back
        // as "", not as nullopt.
        std::optional<std::string> text;
    } cases[] = {
        {R"({"reason": "Needs the helper"})", "reason", "Needs the helper"},
        {R"({"reason": ""})", "reason", ""},
        {R"({"disabled": false})", "disabled", "false"},
        {R"({"launch_item": true})", "launch_item", "true"},
        {R"({"count": 3})", "count", "3"},
        {R"({"count": 42.0})", "count", "42"},
        {R"({"count": -7.0})", "count", "-7"},
        {R"({"ratio": 2.5})", "ratio", "2.5"},
        {R"({"ratio": 0.1})", "ratio", "0.1"},
        {R"({"big": 18446744073709551615})", "big", "18446744073709551615"},
        {R"({"huge": 1e300})", "huge", "1e+300"},
        {R"({"note": null})", "note", std::nullopt},
        {R"({"list": ["a"]})", "list", std::nullopt},
        {R"({"object": {"a": 1}})", "object", std::nullopt},
        {R"({"Reason": "x"})", "reason", std::nullopt},
        {R"({})", "reason", std::nullopt},
        {R"(["reason"])", "reason", std::nullopt},
        {R"({"reason": "x")", "reason", std::nullopt},
        {"", "reason", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metadata);
        Finding finding;
        // Metadata is raw JSON text, so the malformed and empty cases can be stored as they are,
        // and meta() has to cope with them without throwing.
        finding.metadata = c.metadata;
        EXPECT_EQ(meta(finding, c.key), c.text);
    }
}

} // namespace
} // namespace kestrova::app
