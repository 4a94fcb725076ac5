// The screenshot series over a real application state and a fixture home, with pictures from a
// stand-in camera: the report's lines in their order, the staged state each module ends in, and
// the failures that must show in the report without stopping the run.
#include "screenshot/ScreenshotSeries.h"

#include "screenshot/ScreenshotReport.h"

#include "app/StoreFixture.h"
#include "state/ModuleRun.h"

#include <QImage>

#include <algorithm>
#include <set>

namespace kestrova::app::ScreenshotMode {
namespace {

using kestrova::test::TempDir;
using test::Gate;
using Module = design::AppModule;
using Phase = ModuleRun::Phase;

class StandInCamera : public ScreenshotCamera {
public:
    QImage rootView() override { return picture(1440, 900); }
    QImage popover() override { return picture(360, 520); }
    // Names of the shots that yield no picture, by the order of calls.
    std::set<int> blind;

private:
    QImage picture(int width, int height) {
        if (blind.contains(calls_++))
            return {};
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    }
    int calls_ = 0;
};

class ScreenshotSeriesTest : public test::StoreFixture {
protected:
    TempDir shots{"shots"};
    StandInCamera camera;
    ScreenshotTimings timings{
        .scanLimit = 60, .scanPoll = 0.02, .settle = 0, .afterDiskMap = 0, .monitor = 0, .activity = 0};

    std::vector<std::string> runSeries() {
        return ScreenshotSeries(*store, camera, shots.path(), timings).run();
    }
    // Every image line of the log, in order, without its outcome.
    static std::vector<std::string> imageLines(const std::vector<std::string>& log) {
        std::vector<std::string> names;
        for (const auto& line : log)
            if (line.ends_with(" ok") || line.ends_with(" FAILED"))
                names.push_back(line.substr(0, line.rfind(' ')));
        return names;
    }
};

TEST_F(ScreenshotSeriesTest, ThirtyThreeLinesInOrderAndEveryModuleLeftAsStaged) {
    buildHome();
    boot();
    const int monitorStartsBefore = monitorStarts;
    const auto log = runSeries();

    ASSERT_EQ(log.size(), 33u);
    EXPECT_EQ(imageNames().size(), 30u);
    EXPECT_EQ(imageLines(log), imageNames());
    for (const auto& name : imageNames())
        EXPECT_TRUE(std::filesystem::exists(shots / (name + ".png"))) << name;
    // The status lines: the scan's after the second image, the disk map's after the
    // twenty-third, the helper's last.
    EXPECT_EQ(log[1], "S05-omnisweep-scanning ok");
    const auto* omnisweep = store->run(Module::omnisweep);
    EXPECT_TRUE(log[2].starts_with("scan: ")) << log[2];
    ASSERT_TRUE(omnisweep->snapshot());
    EXPECT_FALSE(omnisweep->snapshot()->findings.empty());
    EXPECT_EQ(log[2], scanLine(omnisweep->snapshot().get(), "results"));
    EXPECT_EQ(log[24], "S26-orbiscope-start ok");
    EXPECT_TRUE(log[25].starts_with("orbiscope: ")) << log[25];
    EXPECT_NE(log[25].find(SafetyRules::home() + "/Desktop/code, phase "), std::string::npos) << log[25];
    EXPECT_EQ(log[32], "helper status: " + store->helperStatusName().toStdString() + "; updater: false");

    // The staged removal, shown on Omnisweep and Cleanup with the one-scan's session.
    for (auto module : {Module::omnisweep, Module::cleanup}) {
        const auto* run = store->run(module);
        EXPECT_EQ(run->phase(), Phase::done);
        ASSERT_TRUE(run->lastRun());
        EXPECT_EQ(run->lastRun()->sessionId, omnisweep->session()->id);
        EXPECT_EQ(run->lastRun()->status, CleanupRun::Status::partial);
        EXPECT_EQ(run->lastRun()->bytesFreed, 4'321'000'000);
        EXPECT_EQ(run->lastRun()->itemsRemoved, 38);
        EXPECT_EQ(run->lastRun()->itemsSkipped, 2);
        EXPECT_EQ(run->lastRun()->itemsFailed, 0);
    }
    ASSERT_TRUE(omnisweep->cleanProgress());
    EXPECT_EQ(omnisweep->cleanProgress()->bytesFreed, 1'234'567'890);
    EXPECT_EQ(omnisweep->cleanProgress()->done, 12);
    EXPECT_EQ(omnisweep->cleanProgress()->total, 40);
    // The running picture lists finished items, the scan's own, before the staged one.
    const auto& finished = omnisweep->progressLog();
    ASSERT_GE(finished.size(), 3u);
    EXPECT_EQ(finished.back(), *omnisweep->cleanProgress());
    for (std::size_t i = 0; i + 1 < finished.size(); ++i) {
        const auto& event = finished[i];
        EXPECT_TRUE(std::ranges::any_of(omnisweep->snapshot()->findings,
                                        [&](const Finding& f) { return f.path == event.path; }))
            << event.path;
        EXPECT_EQ(event.done + 1, finished[i + 1].done);
        EXPECT_LT(event.bytesFreed, finished[i + 1].bytesFreed);
    }

    const struct {
        Module module;
        Phase phase;
        FindingCategory category;
    } ends[] = {
        // Its done view last: an uninstall under the delete policy.
        {Module::applications, Phase::done, FindingCategory::leftover},
        {Module::performance, Phase::manager, FindingCategory::maintenanceTask},
        {Module::heapwise, Phase::manager, FindingCategory::duplicate},
        {Module::protection, Phase::results, FindingCategory::malware},
    };
    for (const auto& end : ends) {
        const auto* run = store->run(end.module);
        EXPECT_EQ(run->phase(), end.phase) << design::AppModules::rawValue(end.module);
        EXPECT_EQ(run->managerCategory(), end.category) << design::AppModules::rawValue(end.module);
        // Adopted, never scanned: the one-scan's own session and snapshot.
        EXPECT_EQ(run->snapshot(), omnisweep->snapshot());
        EXPECT_EQ(run->session()->id, omnisweep->session()->id);
    }
    EXPECT_EQ(store->selection(), Module::protection);
    EXPECT_EQ(monitorStarts, monitorStartsBefore + 1);
    // Nothing was removed.
    EXPECT_TRUE(std::filesystem::exists(home / ".local/share/Trash/files/old-notes.txt"));
}

TEST_F(ScreenshotSeriesTest, APictureThatCannotBeHadIsReportedAndTheSeriesGoesOn) {
    boot();
    camera.blind = {0, 25}; // the first image and the popover
    const auto log = runSeries();
    ASSERT_EQ(log.size(), 33u);
    EXPECT_EQ(log[0], "S04-omnisweep-start FAILED");
    EXPECT_EQ(log[27], "S33-menu-popover FAILED");
    EXPECT_FALSE(std::filesystem::exists(shots / "S04-omnisweep-start.png"));
    EXPECT_FALSE(std::filesystem::exists(shots / "S33-menu-popover.png"));
    EXPECT_EQ(log[28], "S29-mytools ok");
}

TEST_F(ScreenshotSeriesTest, AnImageThatCannotBeWrittenIsNotReportedAsWritten) {
    boot();
    const auto log = ScreenshotSeries(*store, camera, shots / "not-a-folder/below", timings).run();
    ASSERT_EQ(log.size(), 33u);
    for (const auto& line : imageLines(log))
        EXPECT_TRUE(std::find(log.begin(), log.end(), line + " FAILED") != log.end()) << line;
}

// A scan that never ends: the wait gives up, the report says so, the scan is stopped so it cannot
// overwrite what is staged afterwards, and every image is still made.
TEST_F(ScreenshotSeriesTest, AScanThatNeverEndsIsRecordedAndStopped) {
    auto gate = std::make_shared<Gate>();
    auto env = environment();
    auto cleanup = env.cleanupScanner;
    env.cleanupScanner = [gate, cleanup](auto db) {
        gate->wait();
        return cleanup(db);
    };
    store = std::make_unique<AppStore>(env);
    boot();
    // Long enough that the disk map's real scan of the small fixture ends within it on a loaded
    // machine: only the held scan may give up.
    timings.scanLimit = 3;
    const auto log = runSeries();
    gate->open();

    ASSERT_EQ(log.size(), 34u);
    EXPECT_EQ(log[2], "omnisweep scan FAILED: still scanning after 3 s");
    EXPECT_TRUE(log[3].starts_with("scan: ")) << log[3];
    EXPECT_TRUE(log[3].ends_with(", phase idle")) << log[3];
    EXPECT_EQ(imageLines(log), imageNames());
    EXPECT_EQ(store->run(Module::omnisweep)->phase(), Phase::done);
}

} // namespace
} // namespace kestrova::app::ScreenshotMode
