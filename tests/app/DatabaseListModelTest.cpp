// The lists a screen fills from one database read: a run's log rows, the monthly history, the
// ignore rules with their changes, an application's resources; each read on a worker, only the
// newest shown, and nothing shown by a model that went away meanwhile.
#include "StoreFixture.h"

#include "SnapshotBuilder.h"
#include "apps/AppInventory.h"
#include "models/ActivityHistoryModel.h"
#include "models/AppResourceModel.h"
#include "models/CleanupLog.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/IgnoreRule.h"
#include "models/IgnoreRuleModel.h"
#include "models/RunLogModel.h"
#include "models/AppResource.h"
#include "platform/SystemFolders.h"
#include "platform/Trash.h"

#include <QSignalSpy>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

namespace kestrova::app::test {
namespace {

class DatabaseListModelTest : public StoreFixture {
protected:
    void SetUp() override { boot(); }

    template <class M> bool settled(M& model) {
        return waitFor([&] { return !model.loading(); });
    }
    std::vector<QString> column(const DatabaseListModel& model, const char* role) {
        std::vector<QString> values;
        for (int row = 0; row < model.count(); ++row)
            values.push_back(model.get(row).value(role).toString());
        return values;
    }
    ScanSession session() {
        ScanSession s(kestrova::Module::cleanup, std::nullopt, true);
        store->db()->write({}, [&](Connection& c) { c.insert(s); });
        return s;
    }
    CleanupRun run(const ScanSession& s, CleanupRun::Action action, CleanupRun::Status status,
                   std::string started, int64_t bytes, int64_t items, bool withLog = true) {
        CleanupRun r(s.id, {}, action, CleanupRun::Policy::trash);
        r.status = status;
        r.startedAt = std::move(started);
        r.bytesFreed = bytes;
        r.itemsRemoved = items;
        if (withLog)
            r.logPath = "/logs/" + r.id + ".log";
        store->db()->write({}, [&](Connection& c) { c.insert(r); });
        return r;
    }
    struct Row {
        std::string finding;
        std::string path;
        const char* action;
        bool ok = true;
        // As an uninstall now keeps it; rows written before have none.
        std::optional<std::string> category = std::nullopt;
    };
    // What an uninstall wrote, as its rows stand under the logged run `r` (the umbrella of a merged
    // run, or an old build's uninstall with a log of its own) that covered the application findings.
    void uninstalled(const CleanupRun& r, const std::vector<Row>& rows) {
        store->db()->write({}, [&](Connection& c) {
            c.execute("UPDATE cleanup_run SET categories = ? WHERE id = ?",
                      std::string(R"(["app","leftover"])"), r.id);
            // As stored: the finding's id stays on its rows after the finding is gone.
            for (const auto& row : rows) {
                CleanupLog log(r.id, row.finding, row.path, row.action, 4096, row.ok, std::nullopt);
                log.category = row.category;
                c.insert(log);
            }
        });
    }
    static std::string appImage(const std::string& name) {
        return AppInventory::homeFolder() + "/Applications/" + name;
    }
    static std::string userEntry(const std::string& name) {
        return (SystemFolders::applicationSupport() / "applications" / name).string();
    }
    static std::string config(const std::string& name) {
        return AppInventory::homeFolder() + "/.config/" + name;
    }
};

TEST_F(DatabaseListModelTest, RunLogListsTheRowsOfOneRunAndFollowsItsId) {
    auto s = session();
    auto first = run(s, CleanupRun::Action::clean, CleanupRun::Status::done, "2026-03-01T10:00:00Z", 3, 2);
    auto second = run(s, CleanupRun::Action::clean, CleanupRun::Status::done, "2026-03-02T10:00:00Z", 1, 1);
    store->db()->write({}, [&](Connection& c) {
        const std::vector<CleanupLog> logs{
            CleanupLog(first.id, std::nullopt, "/a", CleanupLog::trashed, 2, true, std::nullopt),
            CleanupLog(first.id, std::nullopt, "/b", CleanupLog::failed, 0, false,
                       std::string("Permission denied")),
            CleanupLog(second.id, std::nullopt, "/c", CleanupLog::deleted, 1, true, std::nullopt)};
        CleanupLog::insertAll(logs, c);
    });
    RunLogModel model;
    ModelWatch watch(&model);
    model.setStore(store.get());
    EXPECT_EQ(model.count(), 0); // no run chosen: nothing read
    model.setRunId(QString::fromStdString(first.id));
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(column(model, "path"), (std::vector<QString>{"/a", "/b"}));
    EXPECT_EQ(model.get(1).value("error").toString(), "Permission denied");
    EXPECT_FALSE(model.get(1).value("ok").toBool());
    model.setRunId(QString::fromStdString(second.id));
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(column(model, "path"), (std::vector<QString>{"/c"}));
}

TEST_F(DatabaseListModelTest, HistorySumsFinishedLoggedRunsByMonthNewestFirst) {
    auto s = session();
    run(s, CleanupRun::Action::clean, CleanupRun::Status::done, "2026-03-05T10:00:00Z", 1'000'000, 10);
    uninstalled(
        run(s, CleanupRun::Action::uninstall, CleanupRun::Status::partial, "2026-03-09T10:00:00Z", 0, 2),
        {{"f1", appImage("Editor.AppImage"), CleanupLog::trashed},
         {"f2", "/usr/share/applications/viewer.desktop", CleanupLog::uninstalled}});
    run(s, CleanupRun::Action::run, CleanupRun::Status::cancelled, "2026-01-31T23:30:00Z", 0, 3);
    run(s, CleanupRun::Action::clean, CleanupRun::Status::failed, "2026-03-10T10:00:00Z", 99, 99);
    run(s, CleanupRun::Action::clean, CleanupRun::Status::running, "2026-03-11T10:00:00Z", 99, 99);
    run(s, CleanupRun::Action::clean, CleanupRun::Status::done, "2026-02-11T10:00:00Z", 99, 99, false);
    ActivityHistoryModel model;
    ModelWatch watch(&model);
    QSignalSpy totals(&model, &ActivityHistoryModel::totalsChanged);
    model.setStore(store.get());
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(column(model, "month"), (std::vector<QString>{"2026-03", "2026-01"}));
    EXPECT_EQ(model.get(0).value("runs").toLongLong(), 2);
    EXPECT_EQ(model.get(0).value("items").toLongLong(), 12);
    EXPECT_EQ(model.get(0).value("bytes").toLongLong(), 1'000'000);
    EXPECT_EQ(model.totalRuns(), 3);
    EXPECT_EQ(model.totalItems(), 15);
    EXPECT_EQ(model.totalApps(), 2);
    EXPECT_EQ(model.totalTasks(), 3);
    EXPECT_EQ(model.totalBytes(), 1'000'000);
    EXPECT_EQ(totals.count(), 1);

    struct Case {
        int64_t items, apps, tasks;
        const char* text;
    } cases[] = {{0, 0, 0, "0 min"},
                 {19, 0, 0, "0 min"},
                 {1199, 0, 0, "59 min"},
                 {1200, 0, 0, "1 h 0 min"},
                 {100, 30, 15, "1 h 20 min"}};
    for (const auto& c : cases)
        EXPECT_EQ(ActivityHistoryModel::minutesText(c.items, c.apps, c.tasks), c.text) << c.items;
}

// One user action is stored as an umbrella run with the log plus part runs without one; the
// umbrella's items already hold what its uninstall and task parts removed. The task parts tell
// which items were tasks; the rows tell which were applications, as an uninstall's items also
// count each file of an application and each leftover.
TEST_F(DatabaseListModelTest, HistoryCountsAppsAndTasksFromTheParts) {
    using A = CleanupRun::Action;
    using S = CleanupRun::Status;
    auto s = session();
    // A merged run that cleaned files and uninstalled two applications; the rows of its parts
    // stand under it.
    uninstalled(
        run(s, A::clean, S::done, "2026-03-05T09:00:00Z", 1'000'000, 12),
        {{"junk", config("old.log"), CleanupLog::deleted},
         {"f1", "/var/lib/flatpak/exports/share/applications/org.x.Paint.desktop", CleanupLog::uninstalled},
         {"f2", userEntry("notes.desktop"), CleanupLog::trashed}});
    run(s, A::uninstall, S::done, "2026-03-05T09:00:01Z", 0, 2, false);
    // Three tasks, cancelled half-way.
    run(s, A::clean, S::cancelled, "2026-03-20T08:00:00Z", 0, 3);
    run(s, A::run, S::cancelled, "2026-03-20T08:00:01Z", 0, 3, false);
    // An umbrella started in the last second of January whose task part started in February: the
    // part belongs with its umbrella, and February gets no row of its own.
    run(s, A::clean, S::partial, "2026-01-31T23:59:59Z", 2'000, 1);
    run(s, A::run, S::done, "2026-02-01T00:00:00Z", 0, 1, false);
    // A failed part adds nothing; an old build's uninstall with a log of its own is a run.
    run(s, A::uninstall, S::failed, "2026-01-31T23:59:59Z", 0, 4, false);
    uninstalled(run(s, A::uninstall, S::done, "2025-12-01T00:00:00Z", 0, 1),
                {{"f3", appImage("Old.AppImage"), CleanupLog::trashed}});
    // An Omnisweep run that removed one leftover folder and no application.
    uninstalled(run(s, A::clean, S::done, "2026-04-02T09:00:00Z", 4'096, 1),
                {{"leftover", config("gone-app"), CleanupLog::trashed}});
    run(s, A::uninstall, S::done, "2026-04-02T09:00:01Z", 4'096, 1, false);
    // Two versions of an application and the folder they share; the shared folder and the entry
    // the older one was integrated with carry its finding. A third application failed.
    uninstalled(run(s, A::clean, S::partial, "2026-05-02T09:00:00Z", 300'000, 4),
                {{"v1", appImage("Obsidian-1.4.16.AppImage"), CleanupLog::trashed},
                 {"v1", config("obsidian"), CleanupLog::trashed},
                 {"v1", userEntry("appimagekit_obsidian.desktop"), CleanupLog::trashed},
                 {"v2", appImage("Obsidian/Obsidian-1.5.3.AppImage"), CleanupLog::trashed},
                 {"v3", appImage("Running.AppImage"), CleanupLog::failed, false}});
    run(s, A::uninstall, S::partial, "2026-05-02T09:00:01Z", 300'000, 4, false);
    // An application uninstalled with the leftovers of an AppImage deleted by hand, among them the
    // launcher it was integrated with, which lies where entries of applications do.
    uninstalled(run(s, A::clean, S::done, "2026-06-02T09:00:00Z", 20'000, 5),
                {{"krita", appImage("krita-5.2.AppImage"), CleanupLog::trashed, true, "app"},
                 {"krita", config("kritarc"), CleanupLog::trashed, true, "app"},
                 {"zim1", userEntry("appimagekit_0a1b-Zim.desktop"), CleanupLog::trashed, true, "leftover"},
                 {"zim2", config("zim"), CleanupLog::trashed, true, "leftover"},
                 {"zim3", appImage("Zim/notes.txt"), CleanupLog::trashed, true, "leftover"}});
    run(s, A::uninstall, S::done, "2026-06-02T09:00:01Z", 20'000, 5, false);
    ActivityHistoryModel model;
    ModelWatch watch(&model);
    model.setStore(store.get());
    ASSERT_TRUE(settled(model));

    struct Month {
        const char* id;
        int64_t bytes, items, runs, apps, tasks;
    } expected[] = {{"2026-06", 20'000, 5, 1, 1, 0}, {"2026-05", 300'000, 4, 1, 2, 0},
                    {"2026-04", 4'096, 1, 1, 0, 0},  {"2026-03", 1'000'000, 15, 2, 2, 3},
                    {"2026-01", 2'000, 1, 1, 0, 1},  {"2025-12", 0, 1, 1, 1, 0}};
    ASSERT_EQ(model.count(), 6);
    for (int row = 0; row < 6; ++row) {
        const auto got = model.get(row);
        const auto& want = expected[row];
        EXPECT_EQ(got.value("month").toString(), want.id);
        EXPECT_EQ(got.value("bytes").toLongLong(), want.bytes) << want.id;
        EXPECT_EQ(got.value("items").toLongLong(), want.items) << want.id;
        EXPECT_EQ(got.value("runs").toLongLong(), want.runs) << want.id;
        EXPECT_EQ(got.value("apps").toLongLong(), want.apps) << want.id;
        EXPECT_EQ(got.value("tasks").toLongLong(), want.tasks) << want.id;
    }
    EXPECT_EQ(model.totalBytes(), 1'326'096);
    EXPECT_EQ(model.totalItems(), 27);
    EXPECT_EQ(model.totalApps(), 6);
    EXPECT_EQ(model.totalTasks(), 4);
    EXPECT_EQ(model.totalRuns(), 7);
    // 27 items: 1 min; 6 apps: 12 min; 4 tasks: 4 min.
    EXPECT_EQ(model.minutesSaved(), "17 min");
}

// A run the next start found cut short never became part of a merged run: it counts on its own for
// what it did, with its log file or, set right by an older version, without one. A run still
// running does not count.
TEST_F(DatabaseListModelTest, HistoryCountsRunsCutShortWithOrWithoutTheirLogFile) {
    using A = CleanupRun::Action;
    using S = CleanupRun::Status;
    auto s = session();
    run(s, A::clean, S::interrupted, "2026-03-05T10:00:00Z", 100'000, 4);
    run(s, A::clean, S::interrupted, "2026-03-06T10:00:00Z", 20'000, 1, false);
    // An uninstall cut short after its first application went to the Trash, and one leftover.
    uninstalled(run(s, A::uninstall, S::interrupted, "2026-03-07T10:00:00Z", 8'192, 2),
                {{"app", appImage("Tool.AppImage"), CleanupLog::trashed, true, "app"},
                 {"left", userEntry("appimagekit_gone.desktop"), CleanupLog::trashed, true, "leftover"}});
    run(s, A::run, S::interrupted, "2026-02-07T10:00:00Z", 0, 1, false);
    run(s, A::clean, S::running, "2026-03-08T10:00:00Z", 99, 99);
    ActivityHistoryModel model;
    ModelWatch watch(&model);
    model.setStore(store.get());
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(column(model, "month"), (std::vector<QString>{"2026-03", "2026-02"}));
    EXPECT_EQ(model.get(0).value("runs").toLongLong(), 3);
    EXPECT_EQ(model.get(0).value("apps").toLongLong(), 1);
    EXPECT_EQ(model.get(1).value("tasks").toLongLong(), 1);
    EXPECT_EQ(model.totalRuns(), 4);
    EXPECT_EQ(model.totalItems(), 8);
    EXPECT_EQ(model.totalBytes(), 128'192);
    EXPECT_EQ(model.totalApps(), 1);
    EXPECT_EQ(model.totalTasks(), 1);
}

// The program killed in a Cleanup (its rows stored a batch at a time) and in an uninstall (its
// AppImage in the Trash, no row stored): the next start sets both right, writes each one's log file
// into the program's log folder, and My Activity counts what they did.
TEST_F(DatabaseListModelTest, RunsTheStartSetsRightCountInTheHistoryWithTheirLogFiles) {
    store.reset();
    settle();
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const std::string previous = dataHome ? dataHome : "";
    setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
    struct Restore {
        std::string value;
        ~Restore() { setenv("XDG_DATA_HOME", value.c_str(), 1); }
    } restore{previous};
    openDatabase = [](bool) { return AppDatabase::onDisk(); };

    ScanSession scan(kestrova::Module::applications, std::nullopt, true);
    FindingGroup group(scan.id, FindingCategory::app, "All Applications", std::nullopt, 0);
    const auto tool = dir.write("Applications/Tool.AppImage", "elf");
    Finding app(scan.id, group.id, FindingCategory::app, tool.string(), "Tool", std::nullopt, 50'000,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
                Finding::SelectionReason::manual, false);
    app.metadata = R"({"bundle_id":"org.tool.Tool","store":"appimage"})";
    CleanupRun cleanup(scan.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                       CleanupRun::Policy::delete_);
    CleanupRun uninstall(scan.id, std::vector{FindingCategory::app}, CleanupRun::Action::uninstall,
                         CleanupRun::Policy::trash);
    // Written by a process that is gone: neither run ended.
    cleanup.owner = uninstall.owner = "999999999 1";
    {
        auto db = AppDatabase::onDisk();
        db->write({}, [&](Connection& c) {
            c.insert(scan);
            c.insert(group);
            c.insert(app);
            c.insert(cleanup);
            c.insert(uninstall);
            CleanupLog::insertAll(std::vector{CleanupLog(cleanup.id, std::nullopt, (dir / "cache/a").string(),
                                                         CleanupLog::deleted, 30'000, true, std::nullopt),
                                              CleanupLog(cleanup.id, std::nullopt, (dir / "cache/b").string(),
                                                         CleanupLog::deleted, 12'000, true, std::nullopt)},
                                  c);
        });
    }
    Trash().moveToTrash(tool.string());

    boot();
    EXPECT_TRUE(store->notice().isEmpty()) << store->notice().toStdString();
    ActivityHistoryModel model;
    ModelWatch watch(&model);
    model.setStore(store.get());
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.totalRuns(), 2);
    EXPECT_EQ(model.totalItems(), 3);
    EXPECT_EQ(model.totalBytes(), 92'000);
    EXPECT_EQ(model.totalApps(), 1);

    for (const auto& [id, path] :
         {std::pair{cleanup.id, (dir / "cache/b").string()}, std::pair{uninstall.id, tool.string()}}) {
        const auto run = *store->db()->read([&](Connection& c) { return c.fetchOne<CleanupRun>(id); });
        EXPECT_EQ(run.status, CleanupRun::Status::interrupted);
        ASSERT_TRUE(run.logPath) << id;
        EXPECT_EQ(std::filesystem::path(*run.logPath).parent_path(), dir / "logs");
        std::ifstream file(*run.logPath);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_TRUE(text.str().starts_with("Wox Quorvanel " + std::string(rawValue(run.action))))
            << text.str();
        EXPECT_NE(text.str().find(path), std::string::npos) << text.str();
    }
}

// The ignore rules as they stand, with writes the test can hold back.
class HeldWrites : public DatabaseListModel {
public:
    HeldWrites() : DatabaseListModel({"value"}, nullptr) {}
    void add(const std::string& value, std::shared_future<void> after = {}) {
        writeThenReload([value, after](AppDatabase& db) {
            if (after.valid())
                after.wait();
            db.write({}, [&](Connection& c) {
                c.insert(IgnoreRule("cleanup", "path", value, "settings"), Conflict::ignore);
            });
        });
    }

protected:
    Query query() const override {
        return [](AppDatabase& db) {
            Rows rows;
            for (const auto& value : db.read([](Connection& c) {
                     return c.column<std::string>("SELECT value FROM ignore_rule ORDER BY value");
                 }))
                rows.push_back({{"value", QString::fromStdString(value)}});
            return rows;
        };
    }
};

// Two changes made in quick succession: the second's read is shown before the first is written.
// The first still shows once it lands, though a newer read was shown meanwhile.
TEST_F(DatabaseListModelTest, AChangeThatLandsAfterANewerReadIsShownAllTheSame) {
    HeldWrites model;
    model.setStore(store.get());
    ASSERT_TRUE(settled(model));
    const int before = model.count();
    std::promise<void> go;
    model.add("/home/al/first", go.get_future().share());
    model.add("/home/al/second");
    ASSERT_TRUE(waitFor([&] { return !model.loading() && model.count() == before + 1; }));
    go.set_value();
    EXPECT_TRUE(waitFor([&] { return !model.loading() && model.count() == before + 2; }))
        << "shows " << model.count() - before << " of the two rules added";
}

TEST_F(DatabaseListModelTest, IgnoreRulesAddRemoveAndResetNeverTouchingDefaults) {
    IgnoreRuleModel model;
    ModelWatch watch(&model);
    model.setStore(store.get());
    ASSERT_TRUE(settled(model));
    const int defaultRules = model.count();
    ASSERT_GT(defaultRules, 0);
    EXPECT_FALSE(model.hasUserRules());
    const auto defaultId = model.get(0).value("ruleId").toString();

    const auto folder = QString::fromStdString((home / "Projects").string());
    model.add(folder + "/./sub/..");
    ASSERT_TRUE(settled(model));
    model.add(QUrl::fromLocalFile(folder).toString()); // the same rule again: left as it is
    model.add("relative/path");                        // not a path of a file: ignored
    ASSERT_TRUE(settled(model));
    ASSERT_EQ(model.count(), defaultRules + 1);
    EXPECT_TRUE(model.hasUserRules());
    // Default rules first.
    const auto added = model.get(defaultRules);
    EXPECT_EQ(added.value("value").toString(), folder);
    EXPECT_EQ(added.value("addedFrom").toString(), "settings");
    EXPECT_EQ(added.value("kind").toString(), "path");
    EXPECT_FALSE(added.value("isDefault").toBool());

    model.remove(defaultId);
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.count(), defaultRules + 1);
    model.remove(added.value("ruleId").toString());
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.count(), defaultRules);

    // Reset removes the user's rules wherever they were added.
    store->db()->write({}, [](Connection& c) {
        c.insert(IgnoreRule("system_junk", "path", "/x", "results"));
        c.insert(IgnoreRule("system_junk", "path", "/y", "settings"));
    });
    model.reload();
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.count(), defaultRules + 2);
    model.reset();
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.count(), defaultRules);
    EXPECT_FALSE(model.hasUserRules());
}

TEST_F(DatabaseListModelTest, AppResourcesAreTheBundlesOwnLargestFirst) {
    store->db()->write({}, [](Connection& c) {
        const std::string seen = Clock::now();
        c.insert(AppResource("com.example.editor", "/a", AppResource::Kind::cache, 10, false, seen));
        c.insert(AppResource("com.example.editor", "/b", AppResource::Kind::preferences, 30, false, seen));
        c.insert(AppResource("com.example.other", "/c", AppResource::Kind::cache, 99, false, seen));
    });
    AppResourceModel model;
    ModelWatch watch(&model);
    model.setStore(store.get());
    model.setBundleId("com.example.editor");
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(column(model, "path"), (std::vector<QString>{"/b", "/a"}));
    EXPECT_EQ(model.get(0).value("kind").toString(), "preferences");
}

TEST_F(DatabaseListModelTest, AReadThatEndsAfterItsModelIsGoneIsDroppedAndNoDatabaseReadsNothing) {
    for (int round = 0; round < 5; ++round) {
        auto model = std::make_unique<IgnoreRuleModel>();
        model->setStore(store.get());
        EXPECT_TRUE(model->loading());
        model.reset();
    }
    settle();
    AppStore unbooted(environment());
    IgnoreRuleModel model;
    model.setStore(&unbooted);
    EXPECT_FALSE(model.loading());
    EXPECT_EQ(model.count(), 0);
}

} // namespace
} // namespace kestrova::app::test
