#include "screens/settings/SettingsPresenter.h"

#include "app/StoreFixture.h"
#include "cleanup/Format.h"

namespace kestrova::app::test {
namespace {

using Status = HelperClient::Status;

TEST(SettingsPresenterTexts, HelperRowByStatus) {
    struct Case {
        Status status;
        const char* text;
        const char* button;
        const char* hint;
        bool listening = true;
        bool built = true;
    } cases[] = {
        // The units are in place and not enabled: one command is missing, not an installation.
        {Status::notRegistered, "Installed, not enabled", "Enable",
         "Or run as root: systemctl enable --now com.vellorquadin.quorvanel.helper.socket"},
        // A masked unit: the button lifts the mask, and the line below names the root commands.
        {Status::requiresApproval, "Turned off: its unit is masked", "Unmask and Enable",
         "Or run as root: systemctl unmask com.vellorquadin.quorvanel.helper.socket "
         "com.vellorquadin.quorvanel.helper.service && systemctl enable --now "
         "com.vellorquadin.quorvanel.helper.socket"},
        {Status::enabled, "Enabled", "Remove", ""},
        // Enabled, with its socket closed: nothing answers until it is started.
        {Status::enabled, "Enabled, not running", "Start",
         "Or run as root: systemctl start com.vellorquadin.quorvanel.helper.socket", false},
        // No units anywhere: a build that made the helper has it only not installed; one that left
        // it out has none to install.
        {Status::notFound, "Not installed", "Install", ""},
        {Status::notFound, "Missing from this build", "Install", "", true, false},
        {Status::unavailable, "Unavailable", "Install", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsPresenter::helperText(c.status, c.listening, c.built), c.text);
        EXPECT_EQ(SettingsPresenter::helperButton(c.status, c.listening), c.button);
        EXPECT_EQ(SettingsPresenter::helperHint(c.status, c.listening), c.hint);
        // The view sets the command apart from the hint's words: it has to be found in them.
        const QString command = SettingsPresenter::helperCommand(c.status, c.listening);
        EXPECT_EQ(!command.isEmpty(), *c.hint != 0) << c.text;
        if (!command.isEmpty()) {
            EXPECT_TRUE(QString::fromUtf8(c.hint).contains(command)) << c.text;
        }
    }
}

TEST(SettingsPresenterTexts, DefinitionsRow) {
    const Date now = *Clock::date("2026-03-10T12:00:00Z");
    auto status = [](int64_t count, std::optional<std::string> updatedAt) {
        DefinitionsService::Status s;
        s.count = count;
        s.updatedAt = std::move(updatedAt);
        return std::optional<DefinitionsService::Status>(s);
    };
    struct Case {
        std::optional<DefinitionsService::Status> status;
        QString text;
    } cases[] = {
        {std::nullopt, QString::fromUtf8("\u2014")},
        {status(1, std::nullopt), QString::fromUtf8("1 signatures \u00b7 never downloaded")},
        {status(12000, "yesterday"), QString::fromUtf8("12000 signatures \u00b7 \u2014")},
        {status(3, "2026-03-10T11:55:00Z"),
         QString::fromUtf8("3 signatures \u00b7 ") +
             QString::fromStdString(Format::relative("2026-03-10T11:55:00Z", now))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsPresenter::definitionsText(c.status, now), c.text);
}

class SettingsPresenterTest : public StoreFixture {
protected:
    void SetUp() override {
        makeStore();
        presenter.setStore(store.get());
    }
    SettingsPresenter presenter;
};

TEST_F(SettingsPresenterTest, TheTwoSwitchesAreOnWhenAbsentAndWriteTheirKeys) {
    EXPECT_TRUE(presenter.menuEnabled());
    EXPECT_TRUE(presenter.trashFirst());
    EXPECT_EQ(store->cleanupPolicy(), CleanupRun::Policy::trash);

    presenter.setMenuEnabled(false);
    presenter.setTrashFirst(false);
    EXPECT_EQ(defaults.boolean(UserDefaults::menuEnabledKey), false);
    EXPECT_EQ(defaults.boolean(UserDefaults::cleanupPolicyTrashKey), false);
    EXPECT_FALSE(presenter.menuEnabled());
    // The next run deletes instead of trashing.
    EXPECT_EQ(store->cleanupPolicy(), CleanupRun::Policy::delete_);
}

TEST_F(SettingsPresenterTest, ScanningSwitchesStoreTheExcludedSetSorted) {
    const auto tree = SettingsPresenter::scanningTree();
    QStringList titles, keys;
    for (const auto& section : tree) {
        titles << section.toMap()["title"].toString();
        for (const auto& category : section.toMap()["categories"].toList())
            keys << category.toMap()["key"].toString();
    }
    EXPECT_EQ(titles, (QStringList{"Cleanup", "Protection", "Performance", "Applications", "Heapwise"}));
    EXPECT_EQ(keys, (QStringList{"system_junk", "mail_attachments", "trash", "ai_clutter", "malware",
                                 "login_item", "background_item", "maintenance_task", "app", "leftover",
                                 "large_old", "duplicate", "download"}));

    for (const auto& key : keys)
        EXPECT_TRUE(presenter.isScanned(key));
    // A category with no switch here stays excluded through every change.
    store->setExcluded(FindingCategory::privacy, true);

    using List = std::vector<std::string>;
    struct Step {
        const char* key;
        bool on;
        List stored;
    } steps[] = {
        {"trash", false, {"privacy", "trash"}},
        {"system_junk", false, {"privacy", "system_junk", "trash"}},
        {"trash", true, {"privacy", "system_junk"}},
        {"system_junk", true, {"privacy"}},
    };
    for (const auto& step : steps) {
        presenter.setScanned(step.key, step.on);
        EXPECT_EQ(presenter.isScanned(step.key), step.on) << step.key;
        EXPECT_EQ(defaults.stringList(UserDefaults::scanExcludedKey), step.stored) << step.key;
    }
    store->setExcluded(FindingCategory::privacy, false);
    EXPECT_EQ(defaults.stringList(UserDefaults::scanExcludedKey), List{});
}

TEST_F(SettingsPresenterTest, HelperButtonActsByStatus) {
    boot();
    // This build makes the helper: with no units anywhere it is only not installed.
    ASSERT_TRUE(SettingsPresenter::helperBuilt);
    helper->current = Status::notFound;
    store->refreshPermissions();
    EXPECT_EQ(presenter.helperText(), "Not installed");
    EXPECT_EQ(presenter.helperButton(), "Install");

    helper->current = Status::notRegistered;
    store->refreshPermissions();
    EXPECT_EQ(presenter.helperButton(), "Enable");
    presenter.helperAction();
    settle();
    EXPECT_EQ(store->helperStatus(), Status::enabled);
    EXPECT_EQ(presenter.helperText(), "Enabled");

    // A failed removal shows its error and keeps the status it reads afterwards.
    helper->unregisterError = "no polkit agent";
    presenter.helperAction();
    ASSERT_TRUE(waitFor([&] { return store->helperError().has_value(); }));
    settle();
    EXPECT_EQ(store->helperError(), "no polkit agent");
    EXPECT_EQ(presenter.helperButton(), "Remove");

    helper->unregisterError.reset();
    presenter.helperAction();
    ASSERT_TRUE(waitFor([&] { return store->helperStatus() == Status::notRegistered; }));
    // What was said of the status before is gone with it.
    EXPECT_FALSE(store->helperError().has_value());

    // An enabling that failed says why, until the status changes some other way (an administrator
    // enabled it from a root shell) and is read again, as showing the settings does.
    helper->registerError = "No administrator prompt is available; only its socket unit needs enabling.";
    helper->afterRegister = Status::notRegistered;
    presenter.helperAction();
    ASSERT_TRUE(waitFor([&] { return store->helperError().has_value(); }));
    settle();
    EXPECT_EQ(presenter.helperText(), "Installed, not enabled");
    helper->current = Status::enabled;
    store->refreshPermissions();
    EXPECT_EQ(presenter.helperText(), "Enabled");
    EXPECT_FALSE(store->helperError().has_value());

    // Enabled, but its socket is closed: the row says so and starts it.
    helper->registerError.reset();
    helper->afterRegister = Status::enabled;
    helper->socketOpen = false;
    store->refreshPermissions();
    EXPECT_EQ(presenter.helperText(), "Enabled, not running");
    EXPECT_EQ(presenter.helperButton(), "Start");
    EXPECT_EQ(presenter.helperCommand(), "systemctl start com.vellorquadin.quorvanel.helper.socket");
    presenter.helperAction();
    ASSERT_TRUE(waitFor([&] { return presenter.helperText() == "Enabled"; }));
    EXPECT_EQ(presenter.helperButton(), "Remove");
}

} // namespace
} // namespace kestrova::app::test
