/*
 * Runs ticked maintenance tasks through the service against a SQLite database and a scripted
 * helper, then checks what each outcome leaves behind. A task added with addTask() goes through
 * run() to the helper or to local code, and the tests read the result back from the log rows, the
 * maintenance_task row, the finding's tick and the progress events. Tasks that ran or failed lose
 * their tick, while skipped ones and those a stop kept from starting keep it. An external pgrep
 * command decides whether Thunderbird counts as running, so tests pass one with the exit status
 * they need.
 */
#include "ServiceFixture.h"

#include "support/FileFacts.h"

#include <fstream>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Both fields are empty for a task that has never run, which is how the tests tell "untouched"
// from "tried and failed".
struct TaskRow {
    std::optional<std::string> lastRunAt;
    std::optional<std::string> lastResult;
};

class TaskRunnerTest : public ServiceFixture {
protected:
    // The pgrep default, /bin/false, exits non-zero and so reads as "Thunderbird is not running";
    // /bin/true reads as running. A default stop_token has no source behind it and can never ask
    // for a stop.
    CleanupRun run(bool withHelper, const std::string& pgrep = "/bin/false", std::stop_token stop = {}) {
        return service(withHelper, pgrep).runTasks(stop, session, recorder());
    }

    // A key without a row gives the same empty TaskRow as a task never run, because the callback
    // is then not called.
    TaskRow taskRow(const std::string& key) {
        return db->read([&](Connection& c) {
            TaskRow row;
            c.each(
                "SELECT last_run_at, last_result FROM maintenance_task WHERE key = ?",
                [&](const SQLite::Statement& s) {
                    row.lastRunAt = sql::read<std::optional<std::string>>(s.getColumn(0), "last_run_at");
                    row.lastResult = sql::read<std::optional<std::string>>(s.getColumn(1), "last_result");
                },
                key);
            return row;
        });
    }

    // Inserts the row directly, so that a key the program has no code for can be put to the
    // runner; taskRow() later reads last_result from this same row.
    void addCustomTask(const std::string& key, bool needsHelper) {
        db->writeEvenIfCancelled([&](Connection& c) {
            c.execute("INSERT INTO maintenance_task (key, needs_helper, in_cocktail, updated_at) "
                      "VALUES (?, ?, 0, '2026-01-01T00:00:00Z')",
                      key, needsHelper);
        });
    }

    // A Thunderbird profile: a folder of ~/.thunderbird with a prefs.js of its own.
    std::filesystem::path mailData() const { return dir / "home/.thunderbird/k3x.default-release"; }
    void writeProfile() const { dir.write(mailData() / "prefs.js", "user_pref(\"a\", 1);"); }
};

} // namespace

TEST_F(TaskRunnerTest, NothingTickedStillRecordsADoneRun) {
    // The last argument leaves the task unticked; the other tests rely on its default, which ticks
    // it.
    addTask("flush_dns", true, false);
    auto result = run(true);
    EXPECT_EQ(result.status, CleanupRun::Status::done);
    EXPECT_EQ(result.action, CleanupRun::Action::run);
    EXPECT_EQ(result.policy, CleanupRun::Policy::delete_);
    EXPECT_EQ(result.categories, R"(["maintenance_task"])");
    // The run itself is stored as done, but an unticked task gets no log row, not even a skipped
    // one.
    EXPECT_TRUE(logs(result.id).empty());
    EXPECT_FALSE(taskRow("flush_dns").lastRunAt);
    EXPECT_TRUE(helper->tasks.empty());
}

TEST_F(TaskRunnerTest, SpeedUpMailMovesThunderbirdsSearchIndexWhenItIsClosed) {
    writeProfile();
    // The index and its journal must go together, while "Other" shows that the rest of the profile
    // is left alone.
    for (const char* name : {"global-messages-db.sqlite", "global-messages-db.sqlite-journal", "Other"})
        dir.write(mailData() / name, "index");
    // This folder has no prefs.js, so the file in it must survive although its name matches.
    dir.write("home/.thunderbird/Crash Reports/global-messages-db.sqlite", "not a profile");
    // pgrep answers "none running" and notes what it was asked.
    auto pgrep =
        dir.write("bin/pgrep", "#!/bin/sh\necho \"$@\" > " + (dir / "pgrep.args").string() + "\nexit 1\n");
    // The service starts this script as a program, so it needs the execute bit.
    std::filesystem::permissions(pgrep, std::filesystem::perms::owner_all);
    auto task = addTask("speed_up_mail", false);
    auto result = run(false, pgrep.string());

    // With -x the pattern has to match the whole process name, so either of the two names counts
    // but a longer one does not. With -u only processes of user 501 are looked at, the same id
    // that repair_permissions hands to the helper.
    EXPECT_EQ(test::readText(dir / "pgrep.args"), "-u 501 -x thunderbird|thunderbird-bin\n");
    EXPECT_FALSE(std::filesystem::exists(mailData() / "global-messages-db.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(mailData() / "global-messages-db.sqlite-journal"));
    EXPECT_TRUE(std::filesystem::exists(mailData() / "Other"));
    EXPECT_TRUE(std::filesystem::exists(mailData() / "prefs.js"));
    EXPECT_TRUE(std::filesystem::exists(dir / "home/.thunderbird/Crash Reports/global-messages-db.sqlite"));
    auto rows = logs(result.id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].action, "ran");
    // The index is moved, not deleted, so the task counts as one item but frees no bytes.
    EXPECT_EQ(rows[0].bytes, 0);
    EXPECT_EQ(rows[0].path, "task://speed_up_mail");
    EXPECT_EQ(taskRow("speed_up_mail").lastResult,
              "ok: Thunderbird will rebuild its search index on next start");
    EXPECT_TRUE(taskRow("speed_up_mail").lastRunAt.has_value());
    // The finding stays in the database after the run and only loses its tick, so the next run
    // does not repeat the task.
    auto kept = finding(task.id);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->selected);
    EXPECT_EQ(result.status, CleanupRun::Status::done);
    EXPECT_EQ(result.itemsRemoved, 1);
    EXPECT_EQ(result.bytesFreed, 0);
    // A local task sends a single event once it is handled; a helper task sends one before and one
    // after.
    EXPECT_EQ(events, (std::vector<CleanProgressEvent>{{"speed_up_mail", 0, 1, 1}}));
}

TEST_F(TaskRunnerTest, LocalTasksThatCannotRunFailWithTheirReason) {
    struct Case {
        const char* name;
        std::string key;
        bool needsHelper;
        std::string pgrep;
        bool withIndex;
        std::string message;
    };
    addCustomTask("custom_root_job", true);
    // The cases fail for different reasons although the helper is present in each. /bin/true makes
    // pgrep report a match, so the index must stay in place. custom_root_job is a key that no
    // helper task stands for, and flush_dns marked as local is not among localTaskKeys(); both end
    // with the same message without the helper being called.
    const Case cases[] = {
        {"thunderbirdRunning", "speed_up_mail", false, "/bin/true", true,
         "Quit Thunderbird first, then run this task."},
        {"noIndexInTheProfile", "speed_up_mail", false, "/bin/false", false,
         "No Thunderbird search index found"},
        {"unknownKeyNeedingHelper", "custom_root_job", true, "/bin/false", false,
         "This task needs the privileged helper"},
        {"helperTaskMarkedLocal", "flush_dns", false, "/bin/false", false,
         "This task needs the privileged helper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case fails and leaves its index behind; without this wipe the second would
        // find it and not fail with "No Thunderbird search index found".
        std::filesystem::remove_all(dir / "home");
        writeProfile();
        if (c.withIndex)
            dir.write(mailData() / "global-messages-db.sqlite", "index");
        auto task = addTask(c.key, c.needsHelper);
        auto result = run(true, c.pgrep);
        auto rows = logs(result.id);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].action, "failed");
        EXPECT_EQ(rows[0].error, c.message);
        EXPECT_EQ(taskRow(c.key).lastResult, "failed: " + c.message);
        EXPECT_EQ(result.status, CleanupRun::Status::partial);
        // A failed task is unticked too. The cases share one session, so this also keeps an
        // earlier case's task out of the next run, which expects a single log row.
        EXPECT_FALSE(finding(task.id)->selected);
        if (c.withIndex) {
            EXPECT_TRUE(std::filesystem::exists(mailData() / "global-messages-db.sqlite"));
        }
        EXPECT_TRUE(helper->tasks.empty());
    }
}

TEST_F(TaskRunnerTest, HelperTasksGetTheirExtraAndReportBytes) {
    addTask("repair_permissions", true);
    addTask("free_ram", true);
    addTask("flush_dns", true);
    addTask("periodic_scripts", true);
    addTask("reindex_spotlight", true);
    // Tasks without an entry here get the helper's default reply, seen below as "ok: done" for
    // repair_permissions.
    helper->taskReplies[HelperTask::freeRAM] = HelperClient::TaskReply{true, "freed", 1'000'000};
    // Asked and never answered: the task may have run. Never asked: it did not.
    helper->taskReplies[HelperTask::flushDNS] = HelperError::Kind::timeout;
    helper->taskReplies[HelperTask::reindexFileSearch] = HelperError::Kind::unreachable;
    // Some scripts ran, one failed: the task did run, though not in full.
    const std::string partly =
        "Ran /etc/cron.daily/a; run-parts: /etc/cron.weekly/b exited with return code 3";
    // Not ok, but with the last member set: this has to be logged as "ran" with ok false, not as
    // "failed".
    helper->taskReplies[HelperTask::periodicScripts] = HelperClient::TaskReply{false, partly, 0, true};
    auto result = run(true);

    // The helper is called in the order the tasks were added. Only repairPermissions gets an extra
    // argument, the user id; the others get an empty string.
    EXPECT_EQ(helper->tasks,
              (std::vector<std::pair<HelperTask, std::string>>{{HelperTask::repairPermissions, "501"},
                                                               {HelperTask::freeRAM, ""},
                                                               {HelperTask::flushDNS, ""},
                                                               {HelperTask::periodicScripts, ""},
                                                               {HelperTask::reindexFileSearch, ""}}));
    auto rows = logs(result.id);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].action, "ran");
    EXPECT_EQ(rows[1].bytes, 1'000'000);
    const std::string mayHaveRun = "The helper didn't answer in time; the task may have run in part";
    // After a timeout nobody knows how far the task got, so it is logged as "ran" with an error.
    // An unreachable helper never started it, so row 4 is "failed".
    EXPECT_EQ(rows[2].action, "ran");
    EXPECT_FALSE(rows[2].ok);
    EXPECT_EQ(rows[2].error, mayHaveRun);
    EXPECT_EQ(rows[3].action, "ran");
    EXPECT_FALSE(rows[3].ok);
    EXPECT_EQ(rows[3].error, partly);
    EXPECT_EQ(rows[4].action, "failed");
    EXPECT_EQ(rows[4].error, "The helper isn't running.");
    // The helper answered for all but the ones it never answered for.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].viaHelper, i != 2 && i != 4) << i;
    EXPECT_EQ(taskRow("repair_permissions").lastResult, "ok: done");
    // The log says "ran" for this task, yet last_result starts with "failed: ", because that
    // prefix follows ok and not the action.
    EXPECT_EQ(taskRow("flush_dns").lastResult, "failed: " + mayHaveRun);
    EXPECT_EQ(taskRow("periodic_scripts").lastResult, "failed: " + partly);
    EXPECT_EQ(result.bytesFreed, 1'000'000);
    // Only repair_permissions and free_ram count as removed. The timeout, the partial run and the
    // unreachable helper make up the three failures, although two of them were logged as "ran".
    EXPECT_EQ(result.itemsRemoved, 2);
    EXPECT_EQ(result.itemsFailed, 3);
    EXPECT_EQ(result.status, CleanupRun::Status::partial);
    // Each task the helper runs is named while it runs, then counted once it answered.
    ASSERT_EQ(events.size(), 10u);
    std::vector<CleanProgressEvent> handled;
    // Events come in pairs, so five tasks give ten: the even index announces a task, the odd one
    // after it reports the same path with done one higher.
    for (std::size_t i = 0; i < events.size(); i += 2) {
        EXPECT_EQ(events[i].helper, CleanProgressEvent::HelperStep::runningTask) << i;
        EXPECT_EQ(events[i].path, events[i + 1].path) << i;
        EXPECT_EQ(events[i].done, events[i + 1].done - 1) << i;
        EXPECT_EQ(events[i + 1].helper, CleanProgressEvent::HelperStep::none) << i;
        handled.push_back(events[i + 1]);
    }
    EXPECT_EQ(handled[0].bytesFreed, 0);
    EXPECT_EQ(handled[1].bytesFreed, 1'000'000);
    // bytesFreed is a running total, so it stays at 1'000'000 after flush_dns, which freed
    // nothing. done counts handled tasks whether they succeeded or not, hence 3 here despite the
    // timeout.
    EXPECT_EQ(handled[2].bytesFreed, 1'000'000);
    EXPECT_EQ(handled[2].done, 3);
}

TEST_F(TaskRunnerTest, WithoutTheHelperItsTasksAreSkippedUntouched) {
    auto task = addTask("flush_dns", true);
    auto result = run(false);
    auto rows = logs(result.id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].action, "skipped");
    EXPECT_EQ(rows[0].error, "needs the helper");
    EXPECT_FALSE(taskRow("flush_dns").lastRunAt);
    // Unlike a failed task, a skipped one keeps its tick and gets no last_run_at, so a later run
    // with the helper can still pick it up.
    EXPECT_TRUE(finding(task.id)->selected);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(result.itemsSkipped, 1);
    EXPECT_EQ(result.status, CleanupRun::Status::partial);
}

TEST_F(TaskRunnerTest, AStopBeforeATaskEndsTheRunCancelled) {
    auto a = addTask("flush_dns", true);
    auto b = addTask("free_ram", true);
    auto c = addTask("periodic_scripts", true);
    std::stop_source stop;
    int seen = 0;
    // Calls runTasks() directly because run() always passes recorder(). Only events with
    // HelperStep::none are counted, since each helper task also sends one before it starts;
    // counting both kinds would stop the run after the first task instead of the second.
    auto result = service(true).runTasks(stop.get_token(), session, [&](const CleanProgressEvent& event) {
        if (event.helper == CleanProgressEvent::HelperStep::none && ++seen == 2)
            stop.request_stop();
    });
    EXPECT_EQ(helper->tasks.size(), 2u);
    EXPECT_EQ(result.status, CleanupRun::Status::cancelled);
    EXPECT_EQ(result.itemsRemoved, 2);
    EXPECT_EQ(logs(result.id).size(), 2u);
    // The stored run must carry the cancelled status as well, not just the returned object.
    EXPECT_EQ(storedRun(result.id)->status, CleanupRun::Status::cancelled);
    EXPECT_FALSE(finding(a.id)->selected);
    EXPECT_FALSE(finding(b.id)->selected);
    EXPECT_TRUE(finding(c.id)->selected);
    EXPECT_FALSE(taskRow("periodic_scripts").lastRunAt);
}

TEST_F(TaskRunnerTest, AStopDuringATaskStillRecordsThatTask) {
    auto a = addTask("flush_dns", true);
    auto b = addTask("free_ram", true);
    std::stop_source stop;
    // The stop arrives while flush_dns is still with the helper. That task is finished, logged and
    // unticked, and the stop takes effect before free_ram.
    helper->duringTask = [&] { stop.request_stop(); };
    auto result = run(true, "/bin/false", stop.get_token());

    EXPECT_EQ(helper->tasks.size(), 1u);
    EXPECT_EQ(result.status, CleanupRun::Status::cancelled);
    auto rows = logs(result.id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].action, "ran");
    EXPECT_EQ(taskRow("flush_dns").lastResult, "ok: done");
    EXPECT_FALSE(finding(a.id)->selected);
    EXPECT_TRUE(finding(b.id)->selected);
    EXPECT_EQ(storedRun(result.id)->itemsRemoved, 1);
}

TEST_F(TaskRunnerTest, AStopBeforeTheStartRecordsNothing) {
    addTask("flush_dns", true);
    std::stop_source stop;
    stop.request_stop();
    // A stop already requested at the start throws and stores no run, whereas a stop between tasks
    // returns a run marked cancelled.
    EXPECT_THROW(run(true, "/bin/false", stop.get_token()), Cancelled);
    EXPECT_EQ(runCount(), 0);
    EXPECT_TRUE(helper->tasks.empty());
}

// Any other key that is marked local fails as needing the helper, as the helperTaskMarkedLocal
// case above shows.
TEST(LocalTaskKeysTest, OnlyMailIsDoneByTheProgram) {
    EXPECT_EQ(PerformanceService::localTaskKeys(), std::set<std::string>{"speed_up_mail"});
}
