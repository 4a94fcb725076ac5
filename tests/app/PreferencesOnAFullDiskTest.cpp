// A preference changed while the home's disk is full, as an ordinary user (nobody, for whom ext4
// keeps its last blocks) on ext4 and on btrfs: the settings file cannot take it, so the change
// holds for the session and Settings says so; once the disk has room it is written (while the
// program runs, or as it ends) and the next start reads it. A rewrite the disk refuses, half way
// or at once, leaves the file as it was. Each case runs in a program of its own, this test program
// started again as that user on the child cases below.
#include "app/StoreFixture.h"
#include "platform/ProgramEnd.h"
#include "screens/settings/SettingsPresenter.h"
#include "state/SerialQueue.h"
#include "support/ChildTestRun.h"
#include "support/FullDisk.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kestrova::app::test {
namespace {

namespace fs = std::filesystem;
using FullDisk = kestrova::test::Disk;

constexpr const char* caseVariable = "KESTROVA_TEST_PREFERENCES_ON_A_FULL_DISK";

std::string textOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        names.push_back(entry->path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The case as the parent hands it on: "<disk's folder>|<settings file there before or not>|<room
// while the program runs, or at its end>".
struct ChildCase {
    fs::path data;
    bool startedBefore = false;
    bool roomAtTheEnd = false;
};

std::optional<ChildCase> childCase() {
    const char* which = std::getenv(caseVariable);
    if (!which)
        return std::nullopt;
    std::stringstream fields(which);
    std::string data, before, when;
    std::getline(fields, data, '|');
    std::getline(fields, before, '|');
    std::getline(fields, when, '|');
    return ChildCase{data, before == "before", when == "end"};
}

class PreferencesOnAFullDiskChild : public StoreFixture {
protected:
    ChildCase c;
    fs::path file;
    fs::path filler;
    std::optional<UserDefaults> onDisk;

    void SetUp() override {
        auto found = childCase();
        if (!found)
            GTEST_SKIP() << "started by PreferencesOnAFullDiskTest with the case to run";
        c = *found;
        home = c.data / "home";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        file = UserDefaults::standardPath();
        filler = c.data / "filler";
        if (c.startedBefore) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "{\n  \"menu.enabled\": true\n}\n";
        }
    }

    // The file as the case began with it: whole, or not there, and nothing beside it.
    void expectTheFileAsItWas() {
        if (c.startedBefore) {
            EXPECT_EQ(textOf(file), "{\n  \"menu.enabled\": true\n}\n");
            EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"defaults.json"});
        } else {
            EXPECT_TRUE(namesIn(file.parent_path()).empty());
        }
    }
};

TEST_F(PreferencesOnAFullDiskChild, TheTrashSwitchTurnedOffIsSavedOnceThereIsRoom) {
    kestrova::test::fillToTheLastBlock(filler);
    onDisk.emplace(file);
    auto env = environment();
    env.defaults = &*onDisk;
    store = std::make_unique<AppStore>(std::move(env));
    boot();
    SettingsPresenter settings;
    settings.setStore(store.get());
    EXPECT_EQ(settings.unsavedNotice().toStdString(), "");

    settings.setTrashFirst(false);
    // The session goes by the change at once.
    EXPECT_FALSE(settings.trashFirst());
    EXPECT_EQ(store->cleanupPolicy(), CleanupRun::Policy::delete_);
    ASSERT_TRUE(waitFor([&] { return !settings.unsavedNotice().isEmpty(); })) << "Settings says nothing";
    EXPECT_EQ(settings.unsavedNotice().toStdString(), SettingsPresenter::heldForRoomText);
    expectTheFileAsItWas();

    // The other program's file goes: room again.
    fs::remove(filler);
    ::sync();
    if (c.roomAtTheEnd) {
        // The program is quit before it looks for room again.
        endProgram(*store, JobPool::shared());
        ASSERT_TRUE(fs::exists(file)) << "not written by the program's end";
    } else {
        ASSERT_TRUE(waitFor(
            [&] { return textOf(file).find("\"cleanup.policy.trash\": false") != std::string::npos; },
            std::chrono::seconds(30)))
            << "not written once the disk had room";
        ASSERT_TRUE(waitFor([&] { return settings.unsavedNotice().isEmpty(); }));
    }
    const auto stored = nlohmann::json::parse(textOf(file));
    EXPECT_EQ(stored["cleanup.policy.trash"], false);
    if (c.startedBefore) {
        EXPECT_EQ(stored["menu.enabled"], true);
    }
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"defaults.json"});
    // The next start reads it.
    EXPECT_FALSE(UserDefaults(file).flag(UserDefaults::cleanupPolicyTrashKey, true));
}

// A rewrite larger than the room left: the disk takes part of it and refuses the rest.
TEST_F(PreferencesOnAFullDiskChild, ARewriteRefusedHalfWayLeavesTheFileWhole) {
    const fs::path spare = c.data / "spare";
    std::ofstream(spare) << std::string(256 * 1024, 's');
    kestrova::test::fillToTheLastBlock(filler);
    fs::remove(spare);
    ::sync();
    // Its own queue on a pool of its own: nothing else of the program runs here.
    JobPool pool;
    UserDefaults large(file, nullptr, std::make_shared<SerialQueue>(pool));
    large.set(UserDefaults::toolsFavoritesKey, std::string(1024 * 1024, 'f'));
    EXPECT_FALSE(large.flush());
    EXPECT_TRUE(large.unsaved());
    EXPECT_TRUE(large.waitsForRoom()) << large.problem().value_or("");
    expectTheFileAsItWas();

    fs::remove(filler);
    ::sync();
    EXPECT_TRUE(large.saveAgain());
    EXPECT_TRUE(large.flush()) << large.problem().value_or("");
    EXPECT_FALSE(large.unsaved());
    EXPECT_EQ(UserDefaults(file).string(UserDefaults::toolsFavoritesKey), std::string(1024 * 1024, 'f'));
}

TEST(PreferencesOnAFullDiskTest, AChangeTheFullDiskRefusedIsWrittenOnceThereIsRoom) {
    const struct Case {
        const char* name;
        FullDisk::Kind kind;
        off_t megabytes;
        bool startedBefore;
        bool roomAtTheEnd;
    } cases[] = {
        {"ext4, settings saved before, room while the program runs", FullDisk::Kind::ext4, 64, true, false},
        {"ext4, never saved before, room at the program's end", FullDisk::Kind::ext4, 64, false, true},
        {"btrfs, never saved before, room while the program runs", FullDisk::Kind::btrfs, 300, false, false},
        {"btrfs, settings saved before, room at the program's end", FullDisk::Kind::btrfs, 300, true, true},
    };
    for (const auto& c : cases) {
        for (const char* child : {"PreferencesOnAFullDiskChild.TheTrashSwitchTurnedOffIsSavedOnceThereIsRoom",
                                  "PreferencesOnAFullDiskChild.ARewriteRefusedHalfWayLeavesTheFileWhole"}) {
            SCOPED_TRACE(std::string(c.name) + ": " + child);
            FullDisk disk("preferences-full-disk", c.megabytes, c.kind);
            KESTROVA_REQUIRE_MOUNT(disk.disk);
            const std::string which = (disk.here / "data").string() + "|" + (c.startedBefore ? "before" : "never") +
                                      "|" + (c.roomAtTheEnd ? "end" : "running");
            const auto ended = kestrova::test::runChildTest(child, {std::string(caseVariable) + "=" + which},
                                                            disk.here.path(), std::chrono::seconds(120),
                                                            kestrova::test::nobody);
            EXPECT_TRUE(ended.inTime) << ended.output;
            EXPECT_EQ(ended.status, 0) << ended.output;
            EXPECT_NE(ended.output.find("[  PASSED  ] 1 test"), std::string::npos) << ended.output;
        }
    }
}

} // namespace
} // namespace kestrova::app::test
