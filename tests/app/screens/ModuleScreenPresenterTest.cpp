#include "screens/module/ModuleScreenPresenter.h"

#include "app/SnapshotBuilder.h"
#include "app/StoreFixture.h"

#include <gtest/gtest.h>

namespace kestrova::app::test {
namespace {

class ModuleScreenPresenterTest : public StoreFixture {
protected:
    void SetUp() override { makeStore(); }
};

// What a package manager removes cannot come back from the Trash, so the summary's Uninstall asks
// first whenever such an app is ticked, also under the Trash policy; with only AppImages and
// leftovers ticked it starts at once.
TEST_F(ModuleScreenPresenterTest, UninstallAsksFirstWhenAPackageManagerRemovesAnApp) {
    struct Case {
        const char* label;
        std::string tickedStore;
        std::string question;
    };
    const std::vector<Case> cases{
        {"an AppImage", "appimage", ""},
        {"a package", "package",
         "Move 1 apps and their files, and 1 leftover items (5 KB), to the Trash? Uninstall 1 apps through "
         "the "
         "package manager? They can't be restored from the Trash."},
        {"a Flatpak", "flatpak",
         "Move 1 apps and their files, and 1 leftover items (5 KB), to the Trash? Uninstall 1 apps through "
         "the "
         "package manager? They can't be restored from the Trash."},
    };
    for (const auto& c : cases) {
        SnapshotBuilder b;
        b.finding("tool", 3'000, true, FindingCategory::app)
            .finding("ticked", 2'000, true, FindingCategory::app)
            .finding("unticked", 9'000, false, FindingCategory::app)
            .finding("left", 5'000, true, FindingCategory::leftover);
        b.snapshot.findings[0].metadata = R"({"store":"appimage"})";
        b.snapshot.findings[1].metadata = R"({"store":")" + c.tickedStore + R"("})";
        b.snapshot.findings[2].metadata = R"({"store":"package"})";
        store->run(Module::applications)->setSnapshot(b.build());
        ModuleScreenPresenter presenter;
        presenter.setStore(store.get());
        presenter.setModule("applications");
        EXPECT_EQ(presenter.cleanQuestion({"app", "leftover"}).toStdString(), c.question) << c.label;
    }
}

} // namespace
} // namespace kestrova::app::test
