// The preferences the screens bind to: each reads its key with the key's default, writes it, and
// tells of a change whoever made it.
#include "state/DefaultsStore.h"

#include "state/UserDefaults.h"
#include "support/TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

TEST(DefaultsStoreTest, EachPreferenceReadsWritesAndNotifiesThroughItsKey) {
    test::TempDir dir("defaults-store");
    UserDefaults defaults(dir / "defaults.json");
    DefaultsStore store(defaults);
    EXPECT_TRUE(store.menuEnabled());
    EXPECT_TRUE(store.cleanupPolicyTrash());
    EXPECT_EQ(store.toolsFavorites(), "");

    QSignalSpy menu(&store, &DefaultsStore::menuEnabledChanged);
    QSignalSpy policy(&store, &DefaultsStore::cleanupPolicyTrashChanged);
    QSignalSpy favorites(&store, &DefaultsStore::toolsFavoritesChanged);
    store.setMenuEnabled(false);
    store.setCleanupPolicyTrash(false);
    store.setToolsFavorites("clean,scan");
    store.setToolsFavorites("clean,scan"); // unchanged: no notice
    EXPECT_FALSE(store.menuEnabled());
    EXPECT_FALSE(store.cleanupPolicyTrash());
    EXPECT_EQ(store.toolsFavorites(), "clean,scan");
    EXPECT_EQ(defaults.boolean(UserDefaults::menuEnabledKey), false);
    EXPECT_EQ(defaults.boolean(UserDefaults::cleanupPolicyTrashKey), false);
    EXPECT_EQ(defaults.string(UserDefaults::toolsFavoritesKey), "clean,scan");
    EXPECT_EQ(menu.count(), 1);
    EXPECT_EQ(policy.count(), 1);
    EXPECT_EQ(favorites.count(), 1);

    // A change made elsewhere, and a value of another type, which reads as the default.
    defaults.set(UserDefaults::cleanupPolicyTrashKey, std::string("false"));
    EXPECT_EQ(policy.count(), 2);
    EXPECT_TRUE(store.cleanupPolicyTrash());
    defaults.setVolatileDomain({{std::string(UserDefaults::menuEnabledKey), true}});
    EXPECT_EQ(menu.count(), 2);
    EXPECT_TRUE(store.menuEnabled());
    ASSERT_TRUE(defaults.flush());
    EXPECT_EQ(store.problem(), "");
}

} // namespace
} // namespace kestrova::app
