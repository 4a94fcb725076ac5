/*
 * Checks the texts, warnings and actions behind a menu popover in three layers. The pure
 * formatting functions are fed hand-built readings and compared with exact strings. Next a
 * presenter runs on a stubbed Trash measurement and no store, which shows when measuring happens
 * and on which thread. Last, a presenter is wired to a booted store, so that emptying the Trash
 * and running suggestions go through the real monitor and helper state. Those tests depend on the
 * event loop: results arrive from workers, so a test waits for a signal or a condition before it
 * reads the presenter.
 */
#include "screens/popover/MenuPopoverPresenter.h"
#include "screens/popover/PopoverFormat.h"
#include "state/RecommendationList.h"

#include "app/StoreFixture.h"
#include "cleanup/Format.h"
#include "platform/Trash.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;
using Tile = PopoverFormat::Tile;

// One fixed moment for the whole suite, so that ages such as "a week and a second" come out the
// same on every run.
const Date now = Clock::date("2026-12-14T12:00:00Z").value();

// Returns a reference into the vector passed in, so a caller that keeps the result must keep that
// vector alive or copy the tile. A missing label throws, which fails the test with the label in
// the message instead of reading a wrong tile.
const Tile& tileNamed(const std::vector<Tile>& tiles, std::string_view label) {
    for (const auto& tile : tiles)
        if (tile.label == label)
            return tile;
    throw std::runtime_error("no tile " + std::string(label));
}

// Keeps the order of the tiles, so comparing the result checks both which tiles exist and how they
// are arranged.
std::vector<std::string> labels(const std::vector<Tile>& tiles) {
    std::vector<std::string> out;
    for (const auto& tile : tiles)
        out.push_back(tile.label);
    return out;
}

TEST(PopoverFormatTest, UptimeAndPercentages) {
    struct Case {
        int64_t seconds;
        std::string text;
    };
    // Minutes are dropped once a full day is reached: 90061 seconds is one day, one hour, one
    // minute and one second, and reads "1d 1h". Below a day the hours stay even at zero, and
    // leftover seconds are cut, so 3599 gives "0h 59m".
    for (const auto& c : std::vector<Case>{{0, "0h 0m"},
                                           {3599, "0h 59m"},
                                           {18720, "5h 12m"},
                                           {86399, "23h 59m"},
                                           {86400, "1d 0h"},
                                           {90061, "1d 1h"},
                                           {273600, "3d 4h"}})
        EXPECT_EQ(PopoverFormat::uptime(c.seconds), c.text) << c.seconds;

    struct Percent {
        double value;
        std::string text;
    };
    // Percentages are cut, not rounded: 90.5 reads "90 %" and 79.9 reads "79 %". Nothing caps them
    // at 100, since a process using several cores can pass it.
    for (const auto& c : std::vector<Percent>{{0.9 * 100, "90 %"},
                                              {0.905 * 100, "90 %"},
                                              {1.0 * 100, "100 %"},
                                              {9.99, "9 %"},
                                              {79.9, "79 %"},
                                              {250, "250 %"}})
        EXPECT_EQ(PopoverFormat::percent(c.value), c.text) << c.value;

    EXPECT_EQ(PopoverFormat::batteryValue(85, 135), "85 % · 2h 15m");
    // Zero minutes left is a real value and is printed; only an absent estimate drops the time
    // part.
    EXPECT_EQ(PopoverFormat::batteryValue(85, 0), "85 % · 0h 0m");
    EXPECT_EQ(PopoverFormat::batteryValue(85, std::nullopt), "85 %");
}

TEST(PopoverFormatTest, BadgeScoreTakesBothSpellingsOfAttention) {
    // The match is exact, including case, so "Good" falls back to "unknown" just as an empty score
    // does.
    for (auto [score, badge] :
         std::vector<std::pair<std::string, std::string>>{{"requires_attention", "requiresAttention"},
                                                          {"requiresAttention", "requiresAttention"},
                                                          {"excellent", "excellent"},
                                                          {"critical", "critical"},
                                                          {"Good", "unknown"},
                                                          {"", "unknown"}})
        EXPECT_EQ(PopoverFormat::badgeScore(score), badge) << score;
    EXPECT_EQ(PopoverFormat::header(0), "System health · 0");
}

TEST(PopoverFormatTest, BeforeTheFirstReadingFiveTilesShowDashes) {
    // The four inputs are the reading, the Trash size in bytes, the definitions status and the
    // current time. Null stands for a reading or status that has not arrived yet. The Battery tile
    // is left out entirely here, while the others stay and show a dash.
    auto tiles = PopoverFormat::tiles({nullptr, 0, nullptr, now});
    EXPECT_EQ(labels(tiles), (std::vector<std::string>{"Storage", "Memory", "CPU", "Network", "Protection"}));
    for (const auto& tile : tiles) {
        EXPECT_EQ(tile.value, "\u2014") << tile.label;
        EXPECT_FALSE(tile.warning) << tile.label;
        EXPECT_FALSE(tile.progress) << tile.label;
    }
    EXPECT_FALSE(tileNamed(tiles, "Storage").detail);
    EXPECT_EQ(tileNamed(tiles, "Storage").extra, Tile::Extra::none);
    EXPECT_FALSE(tileNamed(tiles, "Memory").detail);
    // The CPU tile asks for its history even with no reading, unlike Storage, whose bar needs one.
    EXPECT_EQ(tileNamed(tiles, "CPU").extra, Tile::Extra::cpuHistory);
    EXPECT_EQ(tileNamed(tiles, "Protection").detail, "built-in only");
    EXPECT_TRUE(PopoverFormat::processes(nullptr).empty());

    // The Trash measured before any reading still shows.
    EXPECT_EQ(tileNamed(PopoverFormat::tiles({nullptr, 2000000, nullptr, now}), "Storage").detail,
              "Trash 2 MB");
}

TEST(PopoverFormatTest, WithAReadingEveryTileFormatsAndWarns) {
    // The values sit at telling points: 9 of 100 free is just under the tenth that triggers the
    // storage warning, swap is zero so that memory's detail leaves it out, and the battery has a
    // charge, which is what brings in the sixth tile.
    MonitorReading r;
    r.diskFree = 9;
    r.diskTotal = 100;
    r.ramUsed = 2000000;
    r.ramTotal = 8000000;
    r.ramPressure = "warning";
    r.swapBytes = 0;
    r.cpuLoad = 0.905;
    r.uptimeSeconds = 18720;
    r.batteryPct = 85;
    r.minutesRemaining = 135;
    r.charging = true;
    r.netDownBps = 2000000;
    r.netUpBps = 1200000000;
    auto tiles = PopoverFormat::tiles({&r, 0, nullptr, now});
    EXPECT_EQ(labels(tiles),
              (std::vector<std::string>{"Storage", "Memory", "CPU", "Battery", "Network", "Protection"}));

    const auto& storage = tileNamed(tiles, "Storage");
    // Sizes use decimal units, so 2000000 bytes reads "2 MB" and 1200000000 reads "1.2 GB". Small
    // amounts are spelled out in bytes.
    EXPECT_EQ(storage.value, "9 bytes free");
    EXPECT_TRUE(storage.warning);
    EXPECT_EQ(storage.extra, Tile::Extra::storageBar);
    EXPECT_FALSE(storage.detail);

    const auto& memory = tileNamed(tiles, "Memory");
    EXPECT_EQ(memory.value, "2 MB used");
    EXPECT_EQ(memory.detail, "pressure warning");
    EXPECT_DOUBLE_EQ(memory.progress.value(), 0.25);
    // Pressure "warning" is shown in the detail but does not raise the tile's own warning;
    // "critical" does.
    EXPECT_FALSE(memory.warning);

    const auto& cpu = tileNamed(tiles, "CPU");
    EXPECT_EQ(cpu.value, "90 %");
    // The warning compares the raw load, not the printed text: 0.905 is above 0.9 and warns,
    // although it prints as "90 %", the same text a load of exactly 0.9 gives without a warning.
    EXPECT_TRUE(cpu.warning);
    EXPECT_EQ(cpu.detail, "up 5h 12m");

    const auto& battery = tileNamed(tiles, "Battery");
    EXPECT_EQ(battery.symbol, "battery.100.bolt");
    EXPECT_EQ(battery.value, "85 % · 2h 15m");
    // The detail is present but empty, which is different from the absent detail of the Storage
    // tile above.
    EXPECT_EQ(battery.detail, "");
    EXPECT_DOUBLE_EQ(battery.progress.value(), 0.85);
    EXPECT_FALSE(battery.warning);

    EXPECT_EQ(tileNamed(tiles, "Network").value, "↓ 2 MB/s");
    EXPECT_EQ(tileNamed(tiles, "Network").detail, "↑ 1.2 GB/s");
}

TEST(PopoverFormatTest, WarningRules) {
    struct Case {
        std::string name;
        std::function<void(MonitorReading&)> set;
        std::string label;
        bool warning;
    };
    // Each case sets only the fields it needs, on a fresh reading, and sits on one side of a
    // limit. Free space warns below a tenth of the total, CPU above 0.9, battery charge below 10
    // and battery health below 80; the limit itself does not warn. A missing disk total counts as
    // 1, so 0 free of 1 is under a tenth. Both health cases hold the charge at 50 so that it
    // cannot cause the warning.
    const std::vector<Case> cases{
        {"free 10 of 100", [](auto& r) { r.diskFree = 10, r.diskTotal = 100; }, "Storage", false},
        {"free 9 of 100", [](auto& r) { r.diskFree = 9, r.diskTotal = 100; }, "Storage", true},
        {"no total counts as 1", [](auto& r) { r.diskFree = 0; }, "Storage", true},
        {"pressure critical", [](auto& r) { r.ramPressure = "critical"; }, "Memory", true},
        {"pressure Critical", [](auto& r) { r.ramPressure = "Critical"; }, "Memory", false},
        {"cpu 0.9", [](auto& r) { r.cpuLoad = 0.9; }, "CPU", false},
        {"cpu 1.0", [](auto& r) { r.cpuLoad = 1.0; }, "CPU", true},
        {"battery 9.99", [](auto& r) { r.batteryPct = 9.99; }, "Battery", true},
        {"battery 10", [](auto& r) { r.batteryPct = 10; }, "Battery", false},
        {"battery health 79.9", [](auto& r) { r.batteryPct = 50, r.batteryHealthPct = 79.9; }, "Battery",
         true},
        {"battery health 80", [](auto& r) { r.batteryPct = 50, r.batteryHealthPct = 80; }, "Battery", false},
        {"network never", [](auto& r) { r.netDownBps = 0, r.netUpBps = 0; }, "Network", false},
    };
    for (const auto& c : cases) {
        MonitorReading r;
        c.set(r);
        EXPECT_EQ(tileNamed(PopoverFormat::tiles({&r, 0, nullptr, now}), c.label).warning, c.warning)
            << c.name;
    }
}

TEST(PopoverFormatTest, DetailLines) {
    // Only some fields are set, to show that each part of a detail line stands alone: swap is
    // shown beside a dash for the unknown pressure, and the Trash size appears without any disk
    // figures.
    MonitorReading r;
    r.swapBytes = 2000000;
    r.batteryPct = 50;
    r.batteryHealthPct = 79.9;
    r.batteryCycles = 312;
    r.charging = false;
    auto tiles = PopoverFormat::tiles({&r, 1500000000, nullptr, now});
    EXPECT_EQ(tileNamed(tiles, "Memory").detail, "pressure \u2014 · swap 2 MB");
    EXPECT_EQ(tileNamed(tiles, "Memory").value, "\u2014");
    EXPECT_FALSE(tileNamed(tiles, "Memory").progress);
    EXPECT_EQ(tileNamed(tiles, "Battery").detail, "health 79 % · 312 cycles");
    EXPECT_EQ(tileNamed(tiles, "Battery").symbol, "battery.75percent");
    EXPECT_EQ(tileNamed(tiles, "Storage").detail, "Trash 1.5 GB");
    EXPECT_FALSE(tileNamed(tiles, "CPU").detail);
    EXPECT_FALSE(tileNamed(tiles, "Network").detail);
}

TEST(PopoverFormatTest, ProtectionTileAgesTheDefinitions) {
    struct Case {
        std::string name;
        std::optional<std::string> updatedAt;
        std::optional<std::string> source;
        bool warning;
    };
    // Definitions may be exactly seven days old; one second more warns. A date that cannot be
    // read, or is absent, counts as outdated only when a source is configured, because without one
    // there is nothing to update from.
    const std::vector<Case> cases{
        {"a week old", "2026-12-07T12:00:00Z", std::nullopt, false},
        {"a week and a second", "2026-12-07T11:59:59Z", std::nullopt, true},
        {"unparsable with a source", "yesterday", "https://example.invalid", true},
        {"unparsable without a source", "yesterday", std::nullopt, false},
        {"never updated, with a source", std::nullopt, "bundled", true},
    };
    for (const auto& c : cases) {
        DefinitionsService::Status status{std::nullopt, c.updatedAt, 1234, c.source};
        // The tile is copied on purpose: the vector it comes from is a temporary that is gone
        // after this statement, so a reference would dangle.
        const auto tile = tileNamed(PopoverFormat::tiles({nullptr, 0, &status, now}), "Protection");
        EXPECT_EQ(tile.value, "1234 signatures") << c.name;
        EXPECT_EQ(tile.warning, c.warning) << c.name;
        // The expected age comes from the same formatter and the same fixed time, so this checks
        // how the line is put together, not the wording of the age. An unreadable date still gets
        // an "updated" line.
        EXPECT_EQ(tile.detail,
                  c.updatedAt ? "updated " + Format::relative(*c.updatedAt, now) : "built-in only")
            << c.name;
    }
}

// Parts never go below zero; a purgeable part shows only when there is something in it.
TEST(PopoverFormatTest, StorageSegmentsNeverGoBelowZero) {
    struct Case {
        std::optional<int64_t> free, total, purgeable;
        std::vector<std::pair<std::string, double>> parts;
    };
    // Used is the total less free and purgeable, held at zero: 100 - 30 - 10 gives 60, while 100 -
    // 95 - 10 would be -5 and gives 0. An absent total counts as 1, so used is 1 - 0 = 1, but a
    // total of 0 is taken as it stands.
    for (const auto& c : std::vector<Case>{{30, 100, 10, {{"Used", 60}, {"Purgeable", 10}, {"Free", 30}}},
                                           {95, 100, 10, {{"Used", 0}, {"Purgeable", 10}, {"Free", 95}}},
                                           {30, 100, 0, {{"Used", 70}, {"Free", 30}}},
                                           {0, std::nullopt, std::nullopt, {{"Used", 1}, {"Free", 0}}},
                                           {5, 0, 0, {{"Used", 0}, {"Free", 5}}}}) {
        MonitorReading r;
        r.diskFree = c.free;
        r.diskTotal = c.total;
        r.diskPurgeable = c.purgeable;
        auto segments = PopoverFormat::storageSegments(r);
        // Stops the test on a mismatch, because the loop below indexes the expected parts by the
        // same position.
        ASSERT_EQ(segments.size(), c.parts.size());
        for (size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].id, c.parts[i].first);
            EXPECT_DOUBLE_EQ(segments[i].value, c.parts[i].second) << c.parts[i].first;
            EXPECT_EQ(segments[i].tone, c.parts[i].first == "Used"        ? "accent"
                                        : c.parts[i].first == "Purgeable" ? "warning"
                                                                          : "border");
        }
    }
}

TEST(PopoverFormatTest, BusiestAppsAndButtons) {
    MonitorReading r;
    // Five processes go in and four rows come out. The first has a load of 2.5, meaning two and a
    // half cores, and must print as "250 %".
    for (int i = 1; i <= 5; ++i)
        r.topProcesses.push_back({i, "proc" + std::to_string(i), i == 1 ? 2.5 : 0.1, 2000000});
    auto rows = PopoverFormat::processes(&r);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].pid, 1);
    EXPECT_EQ(rows[0].name, "proc1");
    EXPECT_EQ(rows[0].figures, "250 % · 2 MB");
    EXPECT_EQ(rows[3].name, "proc4");

    EXPECT_EQ(PopoverFormat::emptyTrashTitle(0), "Empty Trash");
    EXPECT_EQ(PopoverFormat::emptyTrashTitle(1500000000), "Empty Trash · 1.5 GB");
    EXPECT_EQ(PopoverFormat::freeRamHelp(false), "Needs the privileged helper (Settings ▸ General)");
}

// What the panel says while the Trash empties and once it ended: a failure is one, with its reason.
TEST(PopoverFormatTest, EmptyingTheTrashSaysHowFarThenHowItWent) {
    // With a total of zero the amount of work is not known yet, so the note leaves out the count.
    EXPECT_EQ(PopoverFormat::emptyingTrashNote(0, 0), "Emptying the Trash…");
    EXPECT_EQ(PopoverFormat::emptyingTrashNote(12345, 50199), "Emptying the Trash… 12345 of 50199");
    struct Case {
        int64_t removed, failed;
        std::string error;
        // The outcome is compared as a whole, text and failure flag together. The failed count
        // decides the flag. When nothing at all was removed, the text says the Trash couldn't be
        // emptied instead of "Deleted 0 items".
        PopoverFormat::TrashOutcome note;
    } cases[] = {
        {50199, 0, "", {"Deleted 50199 items in the Trash for good.", false}},
        {0, 0, "", {"The Trash was empty.", false}},
        {7,
         2,
         "Permission denied",
         {"Deleted 7 items for good; 2 couldn't be deleted: Permission denied", true}},
        {0,
         1,
         EmptyTrash::linkedTrashText,
         {std::string("Couldn't empty the Trash: ") + EmptyTrash::linkedTrashText, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PopoverFormat::trashEmptiedNote(c.removed, c.failed, c.error), c.note) << c.note.text;
}

// A presenter with a stubbed measurement and clock. The counters are atomic because the
// measurement runs on a worker while the test reads them. The presenter is declared last, so the
// members its callback uses are built before it and destroyed after it.
struct PresenterFixture {
    std::atomic<int> measured{0};
    std::atomic<int> onMainThread{0};
    int64_t size = 1500000000;
    // Each counts a call made on the main thread: the Trash work belongs on a worker.
    int64_t measure() {
        ++measured;
        onMainThread += QThread::currentThread() == QCoreApplication::instance()->thread() ? 1 : 0;
        return size;
    }
    MenuPopoverPresenter presenter{
        MenuPopoverPresenter::Environment{[this](std::stop_token) { return measure(); }, [] { return now; }}};

    // Call this straight after shown(), before the event loop runs again: the spy sees only
    // signals emitted after it is created, and an earlier one would leave it waiting the full ten
    // seconds. The assertion ends this function only, so the calling test goes on to its own
    // checks after a timeout.
    void waitForMeasurement() {
        QSignalSpy spy(&presenter, &MenuPopoverPresenter::trashMeasured);
        ASSERT_TRUE(spy.wait(10000));
    }
};

TEST(MenuPopoverPresenterTest, TrashIsMeasuredWhenShownOffTheMainThread) {
    PresenterFixture f;
    EXPECT_EQ(f.presenter.emptyTrashTitle(), "Empty Trash");
    EXPECT_FALSE(f.presenter.canEmptyTrash());
    // Building the presenter and asking for its title must not start a measurement; only showing
    // the panel does.
    EXPECT_EQ(f.measured, 0) << "measured before the panel was shown";

    f.presenter.shown();
    f.waitForMeasurement();
    EXPECT_EQ(f.presenter.trashBytes(), 1500000000);
    EXPECT_EQ(f.presenter.emptyTrashTitle(), "Empty Trash · 1.5 GB");
    EXPECT_TRUE(f.presenter.canEmptyTrash());
    EXPECT_EQ(f.presenter.tiles()[0].toMap()["detail"].toString(), "Trash 1.5 GB");

    // Without a monitor to empty it the confirmation closes and nothing else happens.
    f.presenter.setConfirmTrash(true);
    // The size is checked again afterwards, to show that the call changed nothing but the open
    // confirmation.
    f.presenter.emptyTrash();
    EXPECT_FALSE(f.presenter.confirmTrash());
    EXPECT_EQ(f.presenter.trashBytes(), 1500000000);
    EXPECT_EQ(f.onMainThread, 0) << "the Trash was walked on the main thread";
}

// The base fixture supplies the store and the fake helper, along with boot(), waitFor() and
// settle() that the tests below rely on.
class MenuPopoverStoreTest : public test::StoreFixture {};

TEST_F(MenuPopoverStoreTest, EmptyingGoesThroughTheMonitorAndMeasuresAgain) {
    boot();
    // The home Trash of this test (HOME points at the test's own folder).
    const fs::path trash = Trash::homeTrashLocation();
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    std::ofstream(trash / "files/big.bin") << std::string(5000, 'x');
    std::ofstream(trash / "info/big.bin.trashinfo") << "[Trash Info]\n";
    // Built without a stubbed environment, so the size comes from the files just written above.
    MenuPopoverPresenter presenter;
    presenter.setStore(store.get());
    presenter.shown();
    ASSERT_TRUE(waitFor([&] { return presenter.trashBytes() > 0; }));
    EXPECT_TRUE(presenter.canEmptyTrash());

    presenter.setConfirmTrash(true);
    presenter.emptyTrash();
    EXPECT_FALSE(presenter.confirmTrash());
    // The size has to fall to zero without another shown() call, so the end of an emptying must
    // itself update the presenter.
    ASSERT_TRUE(waitFor([&] { return presenter.trashBytes() == 0; }));
    EXPECT_FALSE(presenter.canEmptyTrash());
    EXPECT_FALSE(fs::exists(trash / "files/big.bin"));
    EXPECT_FALSE(fs::exists(trash / "info/big.bin.trashinfo"));
}

// Emptying a Trash of tens of thousands of entries takes minutes: meanwhile the panel says it empties
// and how far, its button is off, no second emptying starts (from the button, a confirmation or the
// store), and the end says what went or, when entries stayed, that it failed and why.
TEST_F(MenuPopoverStoreTest, WhileTheTrashEmptiesThePanelSaysHowFarAndTakesNoSecondEmptying) {
    boot();
    const fs::path trash = Trash::homeTrashLocation();
    fs::create_directories(trash / "files");
    std::ofstream(trash / "files/big.bin") << std::string(5000, 'x');
    struct Case {
        const char* what;
        TrashEmptier::Result result;
        std::string note;
        bool failed;
    } cases[] = {
        {"every entry went", {3, 0, ""}, "Deleted 3 items in the Trash for good.", false},
        {"two stayed",
         {1, 2, "Permission denied"},
         "Deleted 1 items for good; 2 couldn't be deleted: Permission denied",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto gate = std::make_shared<test::Gate>();
        std::atomic<int> emptyings = 0;
        store->monitors()->setTrashEmptier(
            [&, gate, result = c.result](const std::string&, std::stop_token,
                                         const TrashEmptier::Progress& progress) {
                ++emptyings;
                progress(0, 3);
                progress(1, 3);
                gate->wait();
                return result;
            });
        MenuPopoverPresenter presenter;
        presenter.setStore(store.get());
        presenter.shown();
        ASSERT_TRUE(waitFor([&] { return presenter.canEmptyTrash(); }));
        presenter.setConfirmTrash(true);
        presenter.emptyTrash();

        // Both conditions are needed: the gate shows that the worker has sent its progress, and
        // the value shows that the presenter has received the latest step.
        ASSERT_TRUE(waitFor([&] { return gate->reached() && presenter.trashProgressValue() == 1; }));
        EXPECT_TRUE(presenter.emptyingTrash());
        EXPECT_EQ(presenter.trashNote().toStdString(), "Emptying the Trash… 1 of 3");
        EXPECT_EQ(presenter.trashProgressTotal(), 3);
        EXPECT_FALSE(presenter.trashNoteFailed());
        EXPECT_FALSE(presenter.canEmptyTrash());
        // Neither the button's confirmation nor the one the suggestions ask for opens meanwhile.
        presenter.setConfirmTrash(true);
        EXPECT_FALSE(presenter.confirmTrash());
        presenter.emptyTrash();
        // Goes past the presenter to the monitor, which has to refuse a second emptying by itself.
        store->monitors()->emptyTrash();
        // A second emptying would be on a worker by now.
        QTest::qWait(200);
        EXPECT_EQ(emptyings, 1);

        gate->open();
        // The note changes to the outcome when the emptying ends, so reading it before this wait
        // could still give the progress text.
        ASSERT_TRUE(waitFor([&] { return !presenter.emptyingTrash(); }));
        EXPECT_EQ(presenter.trashNote().toStdString(), c.note);
        EXPECT_EQ(presenter.trashNoteFailed(), c.failed);
        EXPECT_EQ(emptyings, 1);
        // Lets pending work finish while this iteration's presenter and counter still exist.
        settle();
    }
}

// The "Worth doing" list is the layer's suggestions cut to three; a module item opens its module
// and asks for the main window, an item that is no module's leaves the window where it is.
TEST_F(MenuPopoverStoreTest, WorthDoingIsTheSharedListCutToThree) {
    boot();
    MenuPopoverPresenter presenter;
    QSignalSpy forward(&presenter, &MenuPopoverPresenter::openWindowRequested);
    presenter.setStore(store.get());
    // Turned off after the presenter got its store, so the presenter has to follow later changes
    // in order to match the list built afterwards.
    store->defaultsStore()->setMenuEnabled(false);
    RecommendationList shared;
    shared.setStore(store.get());
    ASSERT_EQ(shared.count(), 3); // omnisweep, helper, menu
    ASSERT_EQ(presenter.recommendations().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(presenter.recommendations()[i].toMap()["id"], shared.items()[i].toMap()["id"]) << i;

    // The argument is a position in the list as it stands now, not a fixed identity. Running the
    // helper item removes it, so the positions after it shift down by one.
    presenter.runRecommendation(1); // "helper": installs, no module to show
    settle();
    EXPECT_EQ(helper->current, HelperClient::Status::enabled);
    EXPECT_EQ(forward.count(), 0);
    presenter.runRecommendation(3); // past the three shown: nothing
    presenter.runRecommendation(-1);
    EXPECT_EQ(forward.count(), 0);
    // The helper's item went; the menu's moved up.
    EXPECT_EQ(presenter.recommendations()[1].toMap()["id"], "menu");

    // Starts from a different module, so that the selection checked below can only come from the
    // suggestion.
    store->setSelection(design::AppModule::cleanup);
    presenter.runRecommendation(0); // "omnisweep": open Omnisweep and scan
    EXPECT_EQ(store->selection(), design::AppModule::omnisweep);
    // At least one request is enough; the exact number of signals is not part of the rule.
    EXPECT_GE(forward.count(), 1);
    settle();
}

// Every getter and action must cope with a missing store: lists are empty, texts fall back to
// their defaults, and actions return without leaving a note.
TEST(MenuPopoverPresenterTest, WithoutAStoreNothingIsOfferedAndRamStaysOff) {
    PresenterFixture f;
    EXPECT_EQ(f.presenter.healthScore(), "unknown");
    EXPECT_EQ(f.presenter.header(), "System health · 0");
    EXPECT_EQ(f.presenter.tiles().size(), 5);
    EXPECT_TRUE(f.presenter.recommendations().isEmpty());
    EXPECT_TRUE(f.presenter.storageSegments().isEmpty());
    EXPECT_FALSE(f.presenter.canFreeRam());
    EXPECT_EQ(f.presenter.freeRamHelp(), "Needs the privileged helper (Settings ▸ General)");
    f.presenter.freeRam(); // no helper: nothing to ask
    EXPECT_TRUE(f.presenter.ramNote().isEmpty());
    // Any position is out of range for an empty list, and the call must simply do nothing.
    f.presenter.runRecommendation(5);
    // A detail that is absent reaches the view as a null value, not as an empty string. The Trash
    // has not been measured here, so Storage has nothing to say.
    EXPECT_TRUE(f.presenter.tiles()[0].toMap()["detail"].isNull());
}

} // namespace
} // namespace kestrova::app
