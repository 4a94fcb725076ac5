// The module descriptions as QML reads them: every field of each module's ModuleSpec, its category
// rows included, and nothing for a section without a generic screen.
#include "state/ModuleDescription.h"

#include "design/QtText.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

using qt::text;

TEST(ModuleDescriptionTest, EveryGenericModuleGivesEveryFieldOfItsDescription) {
    // Pairs the name QML passes with the spec it must select; the two differ for heapwise, which
    // is described by ModuleSpec::clutter.
    struct Case {
        const char* module;
        const ModuleSpec* spec;
    } cases[] = {{"cleanup", &ModuleSpec::cleanup},
                 {"protection", &ModuleSpec::protection},
                 {"performance", &ModuleSpec::performance},
                 {"applications", &ModuleSpec::applications},
                 {"heapwise", &ModuleSpec::clutter}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        ModuleDescription object;
        QSignalSpy changed(&object, &ModuleDescription::moduleChanged);
        object.setModule(c.module);
        // Setting the same module again is no change, so the two calls give one signal.
        object.setModule(c.module);
        EXPECT_EQ(changed.count(), 1);
        ASSERT_TRUE(object.valid());
        EXPECT_EQ(object.core(), text(rawValue(c.spec->core)));
        EXPECT_EQ(object.heroTitle(), text(c.spec->heroTitle));
        EXPECT_EQ(object.heroBody(), text(c.spec->heroBody));
        EXPECT_EQ(object.scanningTitle(), text(c.spec->scanningTitle));
        EXPECT_EQ(object.managerTitle(), text(c.spec->managerTitle));
        EXPECT_EQ(object.actionTitle(), text(c.spec->actionTitle));
        EXPECT_EQ(object.needsLocation(), c.spec->needsLocation);
        const auto rows = object.categories();
        // Stops the test on a mismatch, because the loop below uses the row index to reach into
        // the spec's own list.
        ASSERT_EQ(rows.size(), static_cast<qsizetype>(c.spec->categories.size()));
        QStringList live;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const auto row = rows[i].toMap();
            const auto& expected = c.spec->categories[static_cast<std::size_t>(i)];
            EXPECT_EQ(row["category"].toString(), text(rawValue(expected.category)));
            EXPECT_EQ(row["title"].toString(), text(title(expected.category)));
            EXPECT_EQ(row["live"].toBool(), expected.live);
            EXPECT_EQ(row["bannerLead"].toString(), text(expected.bannerLead));
            EXPECT_EQ(row["bannerBody"].toString(), text(expected.bannerBody));
            EXPECT_EQ(row["warning"].toBool(), expected.warning);
            // Looking a category up by its key must give the same map as its row in the list,
            // field for field.
            EXPECT_EQ(object.category(row["category"].toString()), row);
            // Collected in row order, so liveCategories() has to keep the order of the spec as
            // well as its members.
            if (expected.live)
                live.append(row["category"].toString());
        }
        EXPECT_EQ(object.liveCategories(), live);
    }
}

TEST(ModuleDescriptionTest, SectionsWithoutAGenericScreenGiveNothing) {
    // Omnisweep and orbiscope are modules that can be scanned, but they have no description here,
    // just like an unknown or empty name.
    for (const char* module : {"omnisweep", "orbiscope", "myTools", "myActivity", "nonsense", ""}) {
        ModuleDescription object;
        // Starting from a valid module makes the test prove that switching clears the old
        // description; a fresh object would be empty anyway.
        object.setModule("cleanup");
        object.setModule(module);
        EXPECT_FALSE(object.valid()) << module;
        EXPECT_TRUE(object.heroTitle().isEmpty());
        EXPECT_TRUE(object.categories().isEmpty());
        // Asks for a category that belongs to Cleanup, the module set before, so a leftover row
        // would show up here.
        EXPECT_TRUE(object.category("system_junk").isEmpty());
    }
    // Covers an object whose module was never set, where the loop above covers one that was set
    // and then emptied.
    EXPECT_EQ(ModuleDescription().category("trash"), QVariantMap());
}

} // namespace
} // namespace kestrova::app
