/*
 * Checks the records against the real schema: that a record and its table list the same columns,
 * that a stored row reads back as an equal record, and that a damaged row is refused. A fixture
 * test starts from a new in-memory database holding one session, and the findings it builds carry
 * that session's id. Rows go in through the database's write call and are looked at either inside
 * that same call or through a later read. The remaining tests cover what constructors fill in,
 * finding metadata, ignore rules and settings, the sums of a loaded session, and the texts of the
 * enumerations.
 */
#include "database/AppDatabase.h"
#include "models/AppResource.h"
#include "models/CleanupLog.h"
#include "models/CleanupRun.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/HealthSnapshot.h"
#include "models/IgnoreRule.h"
#include "models/InstalledApp.h"
#include "models/MalwareDefinition.h"
#include "models/MonitorSample.h"
#include "models/ScanSession.h"
#include "models/SessionSnapshot.h"
#include "models/Setting.h"
#include "models/SpaceNode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kestrova;
using namespace std::chrono;

namespace {

class RecordsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no rows carry over from one test to the
    // next.
    std::shared_ptr<AppDatabase> database = AppDatabase::inMemory();
    ScanSession session{Module::clutter, std::string("/home/u"), true};

    void SetUp() override {
        // The session goes in before the test body runs, so the rows that carry its id have a
        // session to belong to.
        database->write({}, [&](Connection& db) { db.insert(session); });
    }

    // The path comes from the size, so 10 gives /home/u/f10, and two findings of one size share a
    // path. The last argument is false so that `selected` stays as the caller asked; true there
    // would clear it.
    Finding finding(int64_t bytes, bool selected, std::optional<std::string> groupId = std::nullopt,
                    FindingCategory category = FindingCategory::largeOld) {
        return Finding(session.id, std::move(groupId), category, "/home/u/f" + std::to_string(bytes), "f",
                       std::string("file"), bytes, 42, std::nullopt, std::nullopt, std::nullopt, selected,
                       Finding::SelectionReason::manual, false);
    }

    template <class R> std::vector<std::string> tableColumns() {
        return database->read([](Connection& db) {
            return db.column<std::string>("SELECT name FROM pragma_table_info(?) ORDER BY cid",
                                          std::string(R::databaseTableName));
        });
    }
    // The fold over the comma operator appends from left to right, so the names keep the order of
    // the record's column tuple.
    template <class R> std::vector<std::string> recordColumns() {
        std::vector<std::string> names;
        std::apply([&](const auto&... columns) { (names.emplace_back(columns.name), ...); }, R::columns());
        return names;
    }
};

} // namespace

// The schema's columns are exactly the records' fields, in field order.
TEST_F(RecordsTest, TablesMatchTheirRecords) {
    // Vectors compare place by place, so the same columns in another order fail as well. The pairs
    // are listed by hand: a new record type is checked only once it has its own line here.
    EXPECT_EQ(tableColumns<ScanSession>(), recordColumns<ScanSession>());
    EXPECT_EQ(tableColumns<FindingGroup>(), recordColumns<FindingGroup>());
    EXPECT_EQ(tableColumns<Finding>(), recordColumns<Finding>());
    EXPECT_EQ(tableColumns<CleanupRun>(), recordColumns<CleanupRun>());
    EXPECT_EQ(tableColumns<CleanupLog>(), recordColumns<CleanupLog>());
    EXPECT_EQ(tableColumns<IgnoreRule>(), recordColumns<IgnoreRule>());
    EXPECT_EQ(tableColumns<Setting>(), recordColumns<Setting>());
    EXPECT_EQ(tableColumns<InstalledApp>(), recordColumns<InstalledApp>());
    EXPECT_EQ(tableColumns<AppResource>(), recordColumns<AppResource>());
    EXPECT_EQ(tableColumns<SpaceNode>(), recordColumns<SpaceNode>());
    EXPECT_EQ(tableColumns<MonitorSample>(), recordColumns<MonitorSample>());
    EXPECT_EQ(tableColumns<HealthSnapshot>(), recordColumns<HealthSnapshot>());
    EXPECT_EQ(tableColumns<MalwareDefinition>(), recordColumns<MalwareDefinition>());
}

TEST_F(RecordsTest, RecordsRoundTripThroughTheirRows) {
    database->write({}, [&](Connection& db) {
        FindingGroup group(session.id, FindingCategory::duplicate, "Copies", std::nullopt, 3);
        db.insert(group);
        // The 700 ms are there to be dropped: the finding keeps whole seconds in UTC, so the text
        // ends in 09Z and is not rounded up to 10.
        auto mtime = sys_days{2025y / March / 7} + 14h + 5min + 9s + 700ms;
        Finding f(session.id, group.id, FindingCategory::duplicate, "/a", "a", std::nullopt, 7, std::nullopt,
                  mtime, std::nullopt, std::nullopt, true, Finding::SelectionReason::smart, false);
        // The constructor leaves "{}" here, so another value shows that the column is really
        // stored and read.
        f.metadata = R"({"keep_folder":true})";
        db.insert(f);
        EXPECT_EQ(db.fetchOne<FindingGroup>(group.id), group);
        EXPECT_EQ(db.fetchOne<Finding>(f.id), f);
        EXPECT_EQ(f.mtime, "2025-03-07T14:05:09Z");

        InstalledApp app("com.example.app", "App", "/Applications/App.app", std::nullopt, 10, 0, std::nullopt,
                         std::nullopt, std::nullopt, InstalledApp::Store::flatpak, false, false, false,
                         std::nullopt, std::nullopt, std::nullopt, "2025-03-07T14:05:09Z");
        db.insert(app);
        EXPECT_EQ(app.createdAt, app.seenAt);
        EXPECT_EQ(db.fetchOne<InstalledApp>(app.bundleId), app);
        app.name = "Renamed";
        db.save(app); // same bundle id: replaces the row
        EXPECT_EQ(db.scalar<int64_t>("SELECT COUNT(*) FROM installed_app"), 1);
        EXPECT_EQ(db.fetchOne<InstalledApp>(app.bundleId)->name, "Renamed");

        // Going through all the kinds shows that the table takes the text of each one and the
        // decoder knows it again. The kind is part of the path, so the paths differ too.
        for (auto kind : allCases<AppResource::Kind>()) {
            AppResource resource("com.example.app", "/r/" + std::string(rawValue(kind)), kind, 1, false,
                                 app.seenAt);
            db.insert(resource);
            EXPECT_EQ(db.fetchOne<AppResource>(resource.id), resource);
        }
        // Deleting an app does not delete its resources: one row for each kind is still there
        // afterwards.
        db.deleteOne<InstalledApp>(app.bundleId);
        EXPECT_EQ(db.scalar<int64_t>("SELECT COUNT(*) FROM app_resource"),
                  static_cast<int64_t>(allCases<AppResource::Kind>().size()));

        SpaceNode root(session.id, std::nullopt, "/home/u", "u", true, 0, 0, 0, false, true);
        EXPECT_FALSE(root.id);
        // The id is empty until the insert fills it in, so the root must be stored before the
        // child can name it as its parent.
        db.insert(root);
        ASSERT_TRUE(root.id);
        SpaceNode child(session.id, root.id, "/home/u/x", "x", false, 5, 0, 1, true, true);
        EXPECT_FALSE(child.selected); // protected nodes are never selected
        db.insert(child);
        EXPECT_NE(child.id, root.id);
        EXPECT_EQ(db.fetchOne<SpaceNode>(*child.id), child);

        // Only the time is set, to show that cpuLoad and charging still test false after the trip
        // through the row.
        MonitorSample sample;
        sample.takenAt = Clock::now();
        db.insert(sample);
        ASSERT_TRUE(sample.id);
        auto read = db.fetchOne<MonitorSample>(*sample.id);
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->cpuLoad);
        EXPECT_FALSE(read->charging);
    });
}

// A NULL in a required column or an unknown enumeration text fails the read instead of inventing a value.
TEST_F(RecordsTest, DecodingIsStrict) {
    // `corrupt` is run on the stored rows, and `readable` says whether they can still be decoded.
    // 'largeOld' is the enumerator's name where the stored text is 'large_old', and 'Cleanup'
    // differs in case alone.
    struct Case {
        const char* corrupt;
        bool readable;
    } cases[] = {
        {"UPDATE finding SET category = 'largeOld'", false},
        {"UPDATE finding SET selection_reason = 'auto'", false},
        {"UPDATE finding SET kind = NULL, inode = NULL, mtime = NULL", true},
        {"UPDATE scan_session SET status = 'paused'", false},
        {"UPDATE scan_session SET module = 'Cleanup'", false},
    };
    for (const auto& c : cases) {
        auto f = finding(10, true);
        database->write({}, [&](Connection& db) {
            db.insert(f);
            // With the checks on, SQLite could refuse the UPDATE itself, and the decoder would
            // never meet the bad text.
            db.execute("PRAGMA ignore_check_constraints = ON");
            db.execute(c.corrupt);
        });
        auto read = [&] {
            database->read([&](Connection& db) {
                db.fetchAll<Finding>();
                db.fetchAll<ScanSession>();
            });
        };
        if (c.readable)
            EXPECT_NO_THROW(read()) << c.corrupt;
        else
            EXPECT_THROW(read(), DecodeError) << c.corrupt;
        // Puts the rows back so that each case has only its own damage. If 'paused' stayed in the
        // session, the next case would throw because of it, whether or not 'Cleanup' was refused.
        database->write({}, [&](Connection& db) {
            db.execute("DELETE FROM finding");
            db.execute("UPDATE scan_session SET status = 'running', module = 'clutter'");
        });
    }

    // NOT NULL columns cannot hold NULL in the schema, so the decoder's own check is shown on a
    // query that yields one.
    database->read([](Connection& db) {
        // The callback runs once for each session row, so this check depends on the one SetUp
        // stored; with an empty table it would pass without testing anything.
        db.each("SELECT id, NULL, module, location, status, fda_granted, started_at, finished_at, error, "
                "created_at, updated_at FROM scan_session",
                [](const SQLite::Statement& row) {
                    EXPECT_THROW(Connection::decode<ScanSession>(row), DecodeError);
                });
    });
}

TEST_F(RecordsTest, ConstructorsFollowTheirRules) {
    // Asks for a finding that is both selected and protected: protection wins, while the reason
    // for the selection is kept as given.
    Finding locked(session.id, std::nullopt, FindingCategory::systemJunk, "/p", "p", std::nullopt, 1,
                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
                   Finding::SelectionReason::smart, true);
    EXPECT_FALSE(locked.selected);
    EXPECT_EQ(locked.selectionReason, Finding::SelectionReason::smart);
    EXPECT_EQ(locked.metadata, "{}");
    EXPECT_FALSE(locked.mtime);

    std::vector<FindingCategory> none, two{FindingCategory::systemJunk, FindingCategory::trash};
    CleanupRun empty(session.id, none, CleanupRun::Action::clean, CleanupRun::Policy::trash);
    CleanupRun run(session.id, two, CleanupRun::Action::clean, CleanupRun::Policy::delete_);
    EXPECT_EQ(empty.categories, "[]");
    EXPECT_EQ(run.categories, R"(["system_junk","trash"])");
    EXPECT_EQ(run.status, CleanupRun::Status::running);
    // The three times are compared for equality, which holds reliably only while the constructor
    // takes them from one reading of the clock.
    EXPECT_EQ(run.startedAt, run.createdAt);
    EXPECT_EQ(run.startedAt, run.updatedAt);
    EXPECT_FALSE(run.finishedAt);

    ScanSession fresh(Module::cleanup, std::nullopt, false);
    EXPECT_EQ(fresh.startedAt, fresh.updatedAt);
    EXPECT_EQ(fresh.status, ScanSession::Status::running);

    // The factors are given as b, a and written as a, b: the text is ordered by key, not by how
    // the caller listed them.
    HealthSnapshot health("Good", 80, {{"b", false}, {"a", true}});
    EXPECT_EQ(health.factors, R"({"a":true,"b":false})");
    EXPECT_EQ(HealthSnapshot("Good", 80, {}).factors, "{}");
    EXPECT_EQ(health.id.size(), 36u);
}

TEST_F(RecordsTest, MetadataValuesAndKeepFolder) {
    // Only true and the number 1 keep the folder. The string "true" and the number 2 do not, and
    // text that is not a JSON object counts as no instead of throwing.
    struct Case {
        const char* metadata;
        bool keepsFolder;
    } cases[] = {
        {R"({"keep_folder":true})", true},
        {R"({"keep_folder":1})", true},
        {R"({"keep_folder":"true"})", false},
        {R"({"keep_folder":2})", false},
        {R"({"keep_folder":false})", false},
        {"{}", false},
        {"not json", false},
        {"[]", false},
    };
    for (const auto& c : cases) {
        auto f = finding(1, false);
        f.metadata = c.metadata;
        EXPECT_EQ(f.keepsFolder(), c.keepsFolder) << c.metadata;
    }
    auto f = finding(1, false);
    f.metadata = R"({"reason":null})";
    // A key that holds null is present, so the result has a value, and that value is JSON null. A
    // caller must tell this apart from a missing key.
    auto value = f.metaValue("reason");
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->is_null());
    f.metadata = "";
    EXPECT_FALSE(f.metaValue("reason"));
}

TEST_F(RecordsTest, IgnoreRulesAndSettingsKeepTheirGuarantees) {
    database->write({}, [](Connection& db) {
        IgnoreRule rule("system_junk", "path", "/home/u/keep", "settings");
        db.insert(rule, Conflict::ignore);
        IgnoreRule copy("system_junk", "path", "/home/u/keep", "settings");
        db.insert(copy, Conflict::ignore); // dropped without an error
        // A new database already holds default rules, so the count leaves them out.
        EXPECT_EQ(db.scalar<int64_t>("SELECT COUNT(*) FROM ignore_rule WHERE is_default = 0"), 1);
        auto defaultId = db.scalar<std::string>("SELECT id FROM ignore_rule WHERE is_default = 1");
        ASSERT_TRUE(defaultId);
        // What spares the default rule is the statement's own condition: the id matches,
        // is_default = 0 does not, and no row is deleted.
        EXPECT_EQ(db.execute("DELETE FROM ignore_rule WHERE id = ? AND is_default = 0", *defaultId), 0);
        db.execute("DELETE FROM ignore_rule WHERE is_default = 0");
        EXPECT_EQ(db.scalar<int64_t>("SELECT COUNT(*) FROM ignore_rule WHERE is_default = 0"), 0);

        db.insert(Setting("definitions.version", "1"), Conflict::replace);
        db.insert(Setting("definitions.version", "2"), Conflict::replace);
        EXPECT_EQ(db.fetchAll<Setting>().size(), 1u);
        EXPECT_EQ(db.fetchOne<Setting>(std::string("definitions.version"))->value, "2");
        EXPECT_FALSE(db.fetchOne<Setting>(std::string("definitions.source")));
    });
}

TEST_F(RecordsTest, SnapshotSumsAndGroupFilter) {
    FindingGroup group(session.id, FindingCategory::largeOld, "Large", std::nullopt, 0);
    // Same session, category and title as the group, but another id, and never stored. It must
    // find nothing, which shows that findings are matched by group id and not by category.
    FindingGroup otherSession = group;
    otherSession.id = newID();
    database->write({}, [&](Connection& db) {
        db.insert(group);
        db.insert(finding(10, true, group.id));
        db.insert(finding(30, false, group.id));
        db.insert(finding(20, true, std::nullopt, FindingCategory::download));
    });
    auto snapshot = SessionSnapshot::load(*database, session.id);
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->findings.size(), 3u);
    // Findings come largest first: 30, 20, 10. The total is 60, the selected ones are 10 + 20 =
    // 30, and the large-old category has 10 + 30 = 40, selected or not.
    EXPECT_EQ(snapshot->findings[0].bytes, 30);
    EXPECT_EQ(snapshot->findings[2].bytes, 10);
    EXPECT_EQ(snapshot->totalBytes(), 60);
    EXPECT_EQ(snapshot->selectedBytes(), 30);
    EXPECT_EQ(snapshot->selectedCount(), 2);
    EXPECT_EQ(snapshot->bytes(FindingCategory::largeOld), 40);
    EXPECT_EQ(snapshot->selectedBytes(FindingCategory::download), 20);
    EXPECT_EQ(snapshot->findingsIn(group).size(), 2u);
    EXPECT_TRUE(snapshot->findingsIn(otherSession).empty());
    EXPECT_FALSE(SessionSnapshot::load(*database, "no-such-session"));
}

TEST(CategoryTest, RawValuesTitlesAndOwners) {
    EXPECT_EQ(fromRawValue<FindingCategory>("large_old"), FindingCategory::largeOld);
    // Raw texts match exactly: another case, the enumerator's own spelling or a leading space
    // gives no value.
    for (const char* text : {"Large_Old", "largeOld", "", " large_old"})
        EXPECT_FALSE(fromRawValue<FindingCategory>(text)) << text;
    // The counts are fixed numbers, so adding or removing a category or module fails here until
    // they are updated.
    EXPECT_EQ(allCases<FindingCategory>().size(), 18u);
    EXPECT_EQ(allCases<Module>().size(), 7u);
    // No category may belong to omnisweep; a new category has to be given to one of the other
    // modules.
    for (auto category : allCases<FindingCategory>())
        EXPECT_NE(owningModule(category), Module::omnisweep) << rawValue(category);
    EXPECT_EQ(title(FindingCategory::largeOld), "Large & Old Files");
    EXPECT_EQ(owningModule(FindingCategory::spaceItem), Module::orbiscope);
}
