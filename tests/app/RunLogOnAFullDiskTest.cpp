// A run that ends on a disk another program has just filled: its record is stored in the room the
// program holds for it, but its log file finds none. The done view says that the file waits for
// room; once the disk has room, the program writes it (later in the same session, at the next
// start, or later in a next session that started on the disk still full) with the name and the
// lines it would have had on time. As an ordinary user (nobody, for whom ext4 keeps its last
// blocks) on ext4 and on btrfs full to the last block: each case runs in a program of its own,
// this test program started again as that user on the child case below.
#include "app/StoreFixture.h"
#include "cleanup/LogExport.h"
#include "models/ActivityHistoryModel.h"
#include "models/CleanupLog.h"
#include "screens/module/ModuleScreenPresenter.h"
#include "support/ChildTestRun.h"
#include "support/FullDisk.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kestrova::app::test {
namespace {

namespace fs = std::filesystem;
using FullDisk = kestrova::test::Disk;

constexpr const char* caseVariable = "KESTROVA_TEST_RUN_LOG_ON_A_FULL_DISK";
constexpr int items = 12;

// When the disk has room again: while the program that ran still runs; after it quit, before the
// next start; or while a next start, made on the disk still full, runs.
enum class Room { whileItRuns, atTheNextStart, whileTheNextStartRuns };

struct Case {
    const char* name;
    FullDisk::Kind kind;
    off_t megabytes;
    bool trash;
    Room room;
};

const char* const roomWords[] = {"while it runs", "at the next start", "while the next start runs"};

// The file the other program fills the disk with, once.
std::atomic<bool> filled{false};
std::string filler;

void fillTheDisk(sqlite3_context*, int, sqlite3_value**) {
    if (!filled.exchange(true))
        kestrova::test::fillToTheLastBlock(filler);
}

std::vector<fs::path> logFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().extension() == ".log")
            files.push_back(entry->path());
    return files;
}

std::string textOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What Cleanup's done view says, a line per statistic, and the log file it offers to show.
struct DoneView {
    std::string words;
    std::string logPath;
};
DoneView doneView(AppStore& store) {
    ModuleScreenPresenter presenter;
    presenter.setStore(&store);
    presenter.setModule(QStringLiteral("cleanup"));
    DoneView view;
    for (const auto& line : presenter.doneStats())
        view.words += line.toMap().value("primary").toString().toStdString() + " / " +
                      line.toMap().value("secondary").toString().toStdString() + "\n";
    view.logPath = presenter.logPath().toStdString();
    return view;
}

class RunLogOnAFullDiskChild : public StoreFixture {
protected:
    fs::path data;
    bool trash = true;
    Room room = Room::whileItRuns;

    void SetUp() override {
        const char* which = std::getenv(caseVariable);
        if (!which)
            GTEST_SKIP() << "started by RunLogOnAFullDiskTest with the case to run";
        // "<disk>|trash|<when there is room>"
        std::stringstream fields(which);
        std::string disk, policy, when;
        std::getline(fields, disk, '|');
        std::getline(fields, policy, '|');
        std::getline(fields, when, '|');
        data = disk;
        trash = policy == "trash";
        for (const Room each : {Room::whileItRuns, Room::atTheNextStart, Room::whileTheNextStartRuns})
            if (when == roomWords[static_cast<int>(each)])
                room = each;
        filler = (data / "filler").string();
        // The user's home and all of its folders on the disk.
        home = data / "home";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        e2eHome = home.string();
        openDatabase = [](bool) { return AppDatabase::onDisk(); };
    }

    void start() {
        auto env = environment();
        env.logFolder = LogExport::folder();
        store = std::make_unique<AppStore>(std::move(env));
        boot();
    }

    std::string doneWords() { return doneView(*store).words; }
};

TEST_F(RunLogOnAFullDiskChild, ARunEndingOnTheFullDiskGetsItsLogFileOnceThereIsRoom) {
    // Caches of programs with long identifiers: the log's lines outgrow what btrfs keeps beside
    // its metadata, so the file needs blocks of its own.
    for (int i = 0; i < items; ++i) {
        const fs::path folder =
            home / ".cache" /
            ("org.example.a-program-whose-identifier-runs-long-" + std::string(60, 'x') + "-" + std::to_string(i));
        fs::create_directories(folder);
        std::ofstream(folder / "cache.bin") << std::string(8192, 'c');
    }
    defaults.set(UserDefaults::cleanupPolicyTrashKey, trash);
    start();
    ASSERT_TRUE(store->db());
    scanAndWait(Module::cleanup);
    store->setAll(Module::cleanup, FindingCategory::systemJunk, true);
    settle();
    const auto ticked = findings(Module::cleanup, FindingCategory::systemJunk);
    ASSERT_EQ(ticked.size(), static_cast<size_t>(items));
    // Another program fills the disk to its last block as the run ends: its items all handled,
    // as the run that stands for the user's action is recorded.
    store->db()->write({}, [](Connection& c) {
        ASSERT_EQ(sqlite3_create_function(c.database().getHandle(), "fill_the_disk", 0, SQLITE_UTF8, nullptr,
                                          &fillTheDisk, nullptr, nullptr),
                  SQLITE_OK);
        c.executeScript("CREATE TEMP TRIGGER the_run_ends_on_a_full_disk BEFORE INSERT ON cleanup_run "
                        "WHEN NEW.log_path IS NOT NULL BEGIN SELECT fill_the_disk(); END;");
    });
    cleanAndWait(Module::cleanup, {FindingCategory::systemJunk});
    ASSERT_TRUE(filled);
    auto* run = store->run(Module::cleanup);
    ASSERT_EQ(run->phase(), ModuleRun::Phase::done) << run->error().value_or("");
    ASSERT_TRUE(run->lastRun());
    const std::string id = run->lastRun()->id;
    EXPECT_EQ(run->lastRun()->itemsRemoved, items);
    // Gone, or emptied where the scan keeps the folder.
    for (const auto& finding : ticked)
        EXPECT_TRUE(!fs::exists(finding.path) || fs::is_empty(finding.path)) << finding.path;
    // Recorded and counted in My Activity, without its file, and the done view says why.
    const fs::path folder = LogExport::folder();
    EXPECT_TRUE(logFiles(folder).empty()) << "the disk took the log file: the case shows nothing";
    EXPECT_EQ(store->db()->read([](Connection& c) {
        return c.scalar<int64_t>("SELECT COALESCE(SUM(runs), 0) FROM (" +
                                 std::string(ActivityHistoryModel::historySql) + ")");
    }),
              1);
    EXPECT_NE(doneWords().find("log file waits for room on the disk"), std::string::npos) << doneWords();

    // The other program's file goes: room again.
    if (room != Room::whileItRuns) {
        settle();
        store.reset();
        settle();
    }
    if (room == Room::whileTheNextStartRuns) {
        // The other program takes what room the quit left: the next start finds the disk still
        // full, its try at the file is refused, and the file waits for room as in the session
        // before.
        kestrova::test::fillToTheLastBlock(filler);
        start();
        ASSERT_TRUE(store->db());
        EXPECT_TRUE(logFiles(folder).empty()) << "the start found room: the case shows nothing";
    }
    fs::remove(filler);
    ::sync();
    if (room == Room::atTheNextStart)
        start();
    ASSERT_TRUE(waitFor([&] { return !logFiles(folder).empty(); }, std::chrono::seconds(30)))
        << "no log file once the disk had room";
    settle();
    const auto row = store->db()->read([&](Connection& c) { return c.fetchOne<CleanupRun>(id); });
    ASSERT_TRUE(row && row->logPath);
    const fs::path file = folder / (LogExport::baseName(*row) + ".log");
    EXPECT_EQ(logFiles(folder), std::vector{file});
    EXPECT_EQ(*row->logPath, file.string());
    const auto rows = store->db()->read(
        [&](Connection& c) { return c.fetchAll<CleanupLog>("WHERE run_id = ? ORDER BY at ASC", id); });
    ASSERT_EQ(rows.size(), static_cast<size_t>(items));
    const std::string text = textOf(file);
    EXPECT_EQ(text, LogExport::text(*row, rows));
    // A line for each item, saying what became of it.
    for (const auto& finding : ticked) {
        const auto at = text.find(finding.path);
        ASSERT_NE(at, std::string::npos) << finding.path;
        const auto line = text.rfind('\n', at) + 1;
        EXPECT_EQ(text.substr(line, 14), trash ? "ok   trashed  " : "ok   deleted  ") << text;
    }
    if (room == Room::whileItRuns) {
        EXPECT_EQ(doneWords().find("waits for room"), std::string::npos) << doneWords();
        EXPECT_EQ(doneView(*store).logPath, file.string());
    }
}

// A log file that fails for another reason than room (here a file stands where its folder goes) is
// said too, in the system's words, and not promised for when the disk has room.
class RunLogRefusedTest : public StoreFixture {};

TEST_F(RunLogRefusedTest, ALogFileThatCannotBeWrittenIsSaidWithWhy) {
    buildHome();
    std::ofstream(dir / "logs") << "not a folder";
    boot();
    scanAndWait(Module::cleanup);
    store->setAll(Module::cleanup, FindingCategory::systemJunk, true);
    settle();
    cleanAndWait(Module::cleanup, {FindingCategory::systemJunk});
    auto* run = store->run(Module::cleanup);
    ASSERT_EQ(run->phase(), ModuleRun::Phase::done) << run->error().value_or("");
    ASSERT_TRUE(run->lastRun());
    EXPECT_FALSE(run->lastRun()->logPath);
    const auto view = doneView(*store);
    EXPECT_NE(view.words.find("The run's log file couldn't be written / Not a directory"), std::string::npos)
        << view.words;
    EXPECT_EQ(view.words.find("waits for room"), std::string::npos) << view.words;
    EXPECT_TRUE(view.logPath.empty());
}

TEST(RunLogOnAFullDiskTest, ARunEndingOnAFullDiskGetsItsLogFileOnceThereIsRoom) {
    const Case cases[] = {
        {"Trash on ext4, room while the program runs", FullDisk::Kind::ext4, 64, true, Room::whileItRuns},
        {"delete on ext4, room at the next start", FullDisk::Kind::ext4, 64, false, Room::atTheNextStart},
        {"Trash on btrfs, room at the next start", FullDisk::Kind::btrfs, 300, true, Room::atTheNextStart},
        {"delete on btrfs, room while the program runs", FullDisk::Kind::btrfs, 300, false,
         Room::whileItRuns},
        {"delete on ext4, room while the next start runs", FullDisk::Kind::ext4, 64, false,
         Room::whileTheNextStartRuns},
        {"Trash on btrfs, room while the next start runs", FullDisk::Kind::btrfs, 300, true,
         Room::whileTheNextStartRuns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FullDisk disk("run-log-full-disk", c.megabytes, c.kind);
        KESTROVA_REQUIRE_MOUNT(disk.disk);
        const std::string which = (disk.here / "data").string() + "|" + (c.trash ? "trash" : "delete") + "|" +
                                  roomWords[static_cast<int>(c.room)];
        const auto ended = kestrova::test::runChildTest(
            "RunLogOnAFullDiskChild.ARunEndingOnTheFullDiskGetsItsLogFileOnceThereIsRoom",
            {std::string(caseVariable) + "=" + which}, disk.here.path(), std::chrono::seconds(150),
            kestrova::test::nobody);
        EXPECT_TRUE(ended.inTime) << ended.output;
        EXPECT_EQ(ended.status, 0) << ended.output;
        EXPECT_NE(ended.output.find("[  PASSED  ] 1 test"), std::string::npos) << ended.output;
    }
}

} // namespace
} // namespace kestrova::app::test
