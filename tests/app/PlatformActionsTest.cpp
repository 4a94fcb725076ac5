// What the screens ask of the system: a volume's capacity, moving ticked disk-map items to the
// Trash (never a protected or denied one), and Free Up RAM through the helper with its outcome.
#include "StoreFixture.h"

#include "platform/PlatformActions.h"
#include "platform/Trash.h"

#include <QSignalSpy>

namespace kestrova::app::test {
namespace {

// Answers Free Up RAM as the test says.
class RamHelper : public StandInHelper {
public:
    // Must be set before the helper is asked, because calling an empty std::function throws
    // std::bad_function_call.
    std::function<TaskReply()> answer;
    // Whatever the answer throws leaves through here, which is how a case plays a helper that
    // fails instead of replying.
    TaskReply runTask(HelperTask task, const std::string&) override {
        EXPECT_EQ(task, HelperTask::freeRAM);
        return answer();
    }
};

class PlatformActionsTest : public StoreFixture {};

TEST_F(PlatformActionsTest, VolumeCapacityReadsTheVolumeOrGivesZeros) {
    PlatformActions actions;
    // The same folder is given once as a plain path and once as a file URL; both forms must be
    // understood.
    for (const auto& path : {QString::fromStdString(home.string()),
                             QUrl::fromLocalFile(QString::fromStdString(home.string())).toString()}) {
        auto capacity = actions.volumeCapacity(path);
        EXPECT_GT(capacity["total"].toLongLong(), 0) << path.toStdString();
        EXPECT_GT(capacity["used"].toLongLong(), 0);
        EXPECT_LE(capacity["used"].toLongLong(), capacity["total"].toLongLong());
        EXPECT_EQ(capacity["purgeable"].toLongLong(), 0);
    }
    // A folder that does not exist gives zeros rather than an error, so a caller has to expect a
    // total of 0, for instance before dividing by it.
    auto none = actions.volumeCapacity("/no/such/folder");
    EXPECT_EQ(none["total"].toLongLong(), 0);
    EXPECT_EQ(none["used"].toLongLong(), 0);
}

TEST_F(PlatformActionsTest, TickedDiskMapItemsGoToTheTrashAndTheMapStartsOver) {
    buildHome();
    boot();
    store->setOrbiscopeLocation(QUrl::fromLocalFile(QString::fromStdString(home.string())));
    scanAndWait(Module::orbiscope);
    // The ids are taken from the level shown, so the scan's tree has to be there before they are
    // collected.
    ASSERT_TRUE(waitFor([&] { return store->spaceParent().has_value(); }));
    settle();
    QVariantList ids;
    std::vector<std::string> paths;
    for (const auto& node : store->spaceChildren())
        if (node.name == "Documents" || node.name == "Downloads") {
            ids.append(QVariant::fromValue<qint64>(*node.id));
            paths.push_back(node.path);
        }
    ASSERT_EQ(ids.size(), 2);
    ids.append(QVariant::fromValue<qint64>(987654)); // not on the level shown: nothing

    PlatformActions actions;
    actions.setStore(store.get());
    // Created before the move starts, so the signal cannot be missed.
    QSignalSpy done(&actions, &PlatformActions::nodesTrashed);
    actions.moveNodesToTrash(ids);
    // Already true when the call returns, with the outcome following by signal.
    EXPECT_TRUE(actions.trashingNodes());
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
    // The two real items are counted in the first number, and the unknown id appears in none of
    // the three.
    EXPECT_EQ(done[0], (QVariantList{2, 0, 0}));
    for (const auto& path : paths) {
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(Trash().homeTrash()) / "files" /
                                            std::filesystem::path(path).filename()));
    }
    // The scanned map still describes items that have now moved, so the run goes back to idle and
    // its session is dropped.
    EXPECT_EQ(phase(Module::orbiscope), ModuleRun::Phase::idle);
    EXPECT_FALSE(store->run(Module::orbiscope)->session());
}

TEST_F(PlatformActionsTest, FreeUpRamReportsTheHelpersAnswer) {
    // Kept under its own type so that the loop can swap the answer after the store has been built
    // with this helper.
    auto ram = std::make_shared<RamHelper>();
    helper = ram;
    makeStore();
    PlatformActions actions;
    actions.setStore(store.get());
    // Success shows a fixed word instead of the helper's message; a refusal shows that message,
    // and a thrown error shows its own text.
    struct Case {
        std::function<HelperClient::TaskReply()> answer;
        QString note;
    } cases[] = {
        {[] {
             return HelperClient::TaskReply{true, "Inactive memory released", 0};
         },
         "Released"},
        {[] {
             return HelperClient::TaskReply{false, "Not supported on this system", 0};
         },
         "Not supported on this system"},
        {[]() -> HelperClient::TaskReply { throw Error("The helper didn't answer in time."); },
         "The helper didn't answer in time."},
    };
    for (const auto& c : cases) {
        ram->answer = c.answer;
        // A new spy for each case starts counting at zero, so an earlier case's signal cannot
        // satisfy this wait.
        QSignalSpy noted(&actions, &PlatformActions::ramNoteChanged);
        actions.freeUpRam();
        ASSERT_TRUE(waitFor([&] { return noted.count() == 1; }));
        EXPECT_EQ(actions.ramNote(), c.note);
    }
}

} // namespace
} // namespace kestrova::app::test
