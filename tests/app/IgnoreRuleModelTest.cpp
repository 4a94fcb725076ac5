/*
 * Drives the list model of ignore rules against a store booted on a fixture home. The tests change
 * rules through the model, wait until it has read its list again, and then compare the listed rows
 * with a count taken straight from the database. The expected numbers build on the seven default
 * rules the first test finds. One test goes further and scans before and after a rule is added,
 * and the last one uses a model that never got a store.
 */
#include "models/IgnoreRuleModel.h"

#include "models/IgnoreRule.h"

#include "app/StoreFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace kestrova::app::test {
namespace {

class IgnoreRuleModelTest : public StoreFixture {
protected:
    void SetUp() override {
        buildHome();
        boot();
        // The store exists only once boot() has run, so the model is connected to it last.
        model.setStore(store.get());
    }
    // Runs one change and waits for the list read after it.
    template <class F> void andWait(F change) {
        // The spy has to exist before the change runs, or a signal emitted during the change would
        // be missed and the wait would time out. A timeout fails the test but returns from this
        // helper only, so the test body goes on.
        QSignalSpy loaded(&model, &IgnoreRuleModel::loaded);
        change();
        ASSERT_TRUE(waitFor([&] { return loaded.count() > 0; }));
    }
    struct Row {
        std::string id, module, kind, value, addedFrom;
        bool isDefault;
    };
    // Copies the rows out through get(), in model order, so a snapshot stays usable after later
    // changes reload the model.
    std::vector<Row> rules() const {
        std::vector<Row> rows;
        for (int i = 0; i < model.count(); ++i) {
            const auto row = model.get(i);
            rows.push_back(
                {row.value("ruleId").toString().toStdString(), row.value("module").toString().toStdString(),
                 row.value("kind").toString().toStdString(), row.value("value").toString().toStdString(),
                 row.value("addedFrom").toString().toStdString(), row.value("isDefault").toBool()});
        }
        return rows;
    }
    // Compares the whole stored string, so a path matches only in its standardized form.
    bool listed(const std::string& value) const {
        const auto rows = rules();
        return std::any_of(rows.begin(), rows.end(), [&](const Row& rule) { return rule.value == value; });
    }
    // Writes past the model, as a rule coming from a results list, under another module and origin
    // than add() uses. The caller reloads the model before it relies on the row.
    void addFromResults(const std::string& path) {
        store->db()->write(
            {}, [&](Connection& c) { c.insert(IgnoreRule("duplicates", "path", path, "results")); });
    }
    // A read that yields no value gives -1, which no expected count equals.
    int userRules() {
        return int(store->db()
                       ->read([](Connection& c) {
                           return c.scalar<int64_t>("SELECT COUNT(*) FROM ignore_rule WHERE is_default = 0");
                       })
                       .value_or(-1));
    }

    IgnoreRuleModel model;
    // Declared after the model, so it is built after it and destroyed before it. In Warning mode a
    // broken model contract is logged and does not fail the test.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Warning};
};

TEST_F(IgnoreRuleModelTest, DefaultsOnlyListFirstAndCannotBeRemovedOrReset) {
    andWait([&] { model.reload(); });
    ASSERT_EQ(model.count(), 7);
    const auto rows = rules();
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](auto& r) { return r.isDefault; }));
    EXPECT_FALSE(model.hasUserRules());
    EXPECT_FALSE(model.removeEnabled());
    model.setSelectedRule(QString::fromStdString(rows.front().id));
    EXPECT_FALSE(model.removeEnabled());
    // A selection whose row is gone can still be pressed.
    model.setSelectedRule("not-a-rule");
    EXPECT_TRUE(model.removeEnabled());
}

TEST_F(IgnoreRuleModelTest, AddStandardizesAndStoresEachPathOnce) {
    const std::string docs = (home / "Documents").string();
    struct Case {
        std::string chosen;
        std::string stored;
    } cases[] = {
        {docs, docs},
        {home.string() + "//Library/./Logs/../Caches", home.string() + "/Library/Caches"},
        {docs + "/report.pdf", docs + "/report.pdf"}, // a file goes in like a folder
        {docs + "/", docs},                           // the same folder again: nothing new
    };
    // The fourth path is the first with a trailing slash, so four adds leave three user rules.
    // That repeated add must still end in a loaded signal, since andWait waits for one.
    for (const auto& c : cases)
        andWait([&] { model.add(QString::fromStdString(c.chosen)); });
    EXPECT_EQ(userRules(), 3);
    for (const auto& c : cases)
        EXPECT_TRUE(listed(c.stored)) << c.stored;
    const auto rows = rules();
    for (const auto& rule : rows)
        if (!rule.isDefault) {
            EXPECT_EQ(rule.module, "system_junk");
            EXPECT_EQ(rule.kind, "path");
            EXPECT_EQ(rule.addedFrom, "settings");
        }
    // Defaults first, then by module and value.
    EXPECT_TRUE(rows.front().isDefault);
    EXPECT_FALSE(rows.back().isDefault);
    EXPECT_TRUE(model.hasUserRules());
}

TEST_F(IgnoreRuleModelTest, RemoveTakesTheSelectedUserRuleOnlyAndResetKeepsDefaults) {
    andWait([&] { model.add(QString::fromStdString((home / "a").string())); });
    andWait([&] { model.add(QString::fromStdString((home / "b").string())); });
    addFromResults((home / "c").string());
    andWait([&] { model.reload(); });
    ASSERT_EQ(userRules(), 3);

    const auto rows = rules();
    // Selection goes by rule id, so the id is looked up from the path.
    const auto target =
        std::find_if(rows.begin(), rows.end(), [&](auto& r) { return r.value == (home / "a").string(); });
    model.setSelectedRule(QString::fromStdString(target->id));
    EXPECT_TRUE(model.removeEnabled());
    andWait([&] { model.removeSelected(); });
    EXPECT_TRUE(model.selectedRule().isEmpty());
    EXPECT_EQ(userRules(), 2);
    EXPECT_FALSE(listed((home / "a").string()));
    EXPECT_TRUE(listed((home / "b").string()));

    // A default rule is never deleted, even by a stale selection.
    model.setSelectedRule("00000000-0000-4000-8000-000000000001");
    andWait([&] { model.removeSelected(); });
    // Seven defaults plus the user rules b and c make nine, so the default rule survived.
    EXPECT_EQ(model.count(), 9);

    // Reset deletes the rules from the settings and from the results alike.
    andWait([&] { model.reset(); });
    EXPECT_EQ(userRules(), 0);
    EXPECT_EQ(model.count(), 7);
    EXPECT_FALSE(model.hasUserRules());
}

// A rule added here keeps its folder out of every scan, not only the junk scan.
TEST_F(IgnoreRuleModelTest, EveryScanHonoursAnAddedRule) {
    // These scans look for different kinds of findings, yet add() files each rule under
    // system_junk, so the rule's module must not limit where it applies. Rules of earlier rounds
    // stay in place, which is why each case has a folder of its own.
    struct Case {
        Module module;
        FindingCategory category;
        const char* folder;
    } cases[] = {
        {Module::heapwise, FindingCategory::duplicate, "Documents"},
        {Module::protection, FindingCategory::malware, "Downloads"},
        {Module::cleanup, FindingCategory::systemJunk, ".cache"},
    };
    for (const auto& c : cases) {
        scanAndWait(c.module);
        const auto below = [&](const Finding& f) { return f.path.starts_with((home / c.folder).string()); };
        auto before = findings(c.module, c.category);
        // The first scan must find something below the folder, otherwise the check after the
        // second scan would pass without proving anything.
        ASSERT_TRUE(std::any_of(before.begin(), before.end(), below)) << c.folder;

        andWait([&] { model.add(QString::fromStdString((home / c.folder).string())); });
        store->startOver(c.module);
        settle();
        scanAndWait(c.module);
        auto after = findings(c.module, c.category);
        EXPECT_TRUE(std::none_of(after.begin(), after.end(), below)) << c.folder;
    }
}

TEST_F(IgnoreRuleModelTest, WithoutADatabaseNothingHappens) {
    IgnoreRuleModel orphan;
    QSignalSpy loaded(&orphan, &IgnoreRuleModel::loaded);
    orphan.reload();
    orphan.add("/tmp/x");
    orphan.reset();
    // Gives queued work its chance to run, so that a count of zero does not merely mean the check
    // came too early.
    settle();
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(orphan.count(), 0);
}

} // namespace
} // namespace kestrova::app::test
