// The suggestions as the screens get them: they follow every input the rules read, and an item's
// action runs by its id.
#include "StoreFixture.h"

#include "state/RecommendationList.h"

#include <QSignalSpy>

namespace kestrova::app::test {
namespace {

class RecommendationListTest : public StoreFixture {};

QStringList ids(const RecommendationList& list) {
    QStringList out;
    for (const auto& item : list.items())
        out.append(item.toMap().value("id").toString());
    return out;
}

TEST_F(RecommendationListTest, ItemsFollowTheirInputsAndRunByTheirId) {
    makeStore();
    RecommendationList list;
    QSignalSpy changed(&list, &RecommendationList::itemsChanged);
    list.setStore(store.get());
    // A fresh state: never swept, helper not registered.
    EXPECT_EQ(ids(list), (QStringList{"omnisweep", "helper"}));
    EXPECT_EQ(list.items().front().toMap().value("action").toString(), "Scan");

    struct Step {
        const char* what;
        std::function<void()> change;
        QStringList expected;
    } steps[] = {
        {"menu hidden",
         [&] { store->defaultsStore()->setMenuEnabled(false); },
         {"omnisweep", "helper", "menu"}},
        {"swept now",
         [&] { store->setLastOmnisweepAt(std::chrono::system_clock::now()); },
         {"helper", "menu"}},
        {"helper on", [&] { store->setHelperStatus(HelperClient::Status::enabled); }, {"menu"}},
        {"menu run", [&] { EXPECT_TRUE(list.run("menu")); }, {}},
    };
    int notices = changed.count();
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(ids(list), step.expected) << step.what;
        EXPECT_EQ(changed.count(), ++notices) << step.what;
    }
    EXPECT_TRUE(store->defaultsStore()->menuEnabled());
    EXPECT_FALSE(list.run("nothing-by-that-id"));

    // "Scan" opens Omnisweep and starts its scan (which needs a database: none yet here).
    store->setLastOmnisweepAt(std::nullopt);
    store->setSelection(design::AppModule::cleanup);
    EXPECT_TRUE(list.run("omnisweep"));
    EXPECT_EQ(store->selection(), design::AppModule::omnisweep);
    // The rules name modules by their stored keys; the clutter module's section is Heapwise.
    EXPECT_EQ(RecommendationList::section(kestrova::Module::clutter), design::AppModule::heapwise);
}

} // namespace
} // namespace kestrova::app::test
