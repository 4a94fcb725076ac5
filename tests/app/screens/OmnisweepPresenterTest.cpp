// Omnisweep's Run over a real scan of the fixture home, as the screen drives it.
#include "screens/omnisweep/OmnisweepPresenter.h"

#include "app/StoreFixture.h"
#include "models/IgnoreRuleModel.h"
#include "screens/module/RunViews.h"
#include "screens/omnisweep/OmnisweepText.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kestrova::app::test {
namespace {

class OmnisweepPresenterTest : public StoreFixture {};

// A rule added in the settings after the scan keeps a ticked item from the run: the question asked
// before deleting for good counts what the run takes, without that item, while the results still
// show it ticked.
TEST_F(OmnisweepPresenterTest, TheQuestionLeavesOutWhatARuleAddedAfterTheScanKeeps) {
    buildHome();
    defaults.set(UserDefaults::cleanupPolicyTrashKey, false);
    boot();
    scanAndWait(Module::omnisweep);
    OmnisweepPresenter presenter;
    presenter.setStore(store.get());
    const auto list = OmnisweepText::runCategories();
    const auto acted = RunViews::actedCategories(list);
    const auto snapshot = store->run(Module::omnisweep)->snapshot();
    ASSERT_TRUE(snapshot);
    // A ticked cache folder of the fixture home, outside the Trash.
    const auto kept =
        std::find_if(snapshot->findings.begin(), snapshot->findings.end(), [&](const Finding& f) {
            return f.selected && !f.locked && f.category == FindingCategory::systemJunk &&
                   acted.contains(f.category) && f.path.starts_with(home.string() + "/");
        });
    ASSERT_NE(kept, snapshot->findings.end()) << "no ticked cache in the fixture home";
    const std::string asked = presenter.runQuestion().toStdString();
    ASSERT_NE(asked, "");

    IgnoreRuleModel settings;
    settings.setStore(store.get());
    QSignalSpy reread(store.get(), &AppStore::ignoreListChanged);
    settings.add(QString::fromStdString(kept->path));
    ASSERT_TRUE(waitFor([&] { return reread.count() > 0 && store->keptByIgnoreList(); }));
    settle();

    auto rest = std::make_shared<SessionSnapshot>(*snapshot);
    std::erase_if(rest->findings, [&](const Finding& f) { return f.id == kept->id; });
    const std::string withoutKept = RunViews::runQuestion(rest.get(), list, CleanupRun::Policy::delete_);
    ASSERT_NE(withoutKept, asked) << "the kept item changes nothing the question counts";
    EXPECT_EQ(presenter.runQuestion().toStdString(), withoutKept);
    // The results still show it ticked: the selection is the user's.
    const auto now = store->run(Module::omnisweep)->snapshot();
    EXPECT_TRUE(std::any_of(now->findings.begin(), now->findings.end(),
                            [&](const Finding& f) { return f.id == kept->id && f.selected; }));
}

} // namespace
} // namespace kestrova::app::test
