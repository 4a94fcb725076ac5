/*
 * Checks the settings store: typed reads, change signals, and a JSON file that survives bad
 * content, failed saves and slow disks. A change is visible in memory and announced at once, while
 * the file is rewritten behind it on a queue, so the tests call flush before they read the file.
 * Values in the volatile domain lie over the stored ones and stay out of the file. A file that
 * cannot be parsed is moved aside; one that cannot be read is left as it is, and the store then
 * works from memory.
 */
#include "state/UserDefaults.h"

#include "state/SerialQueue.h"

#include "support/AsNobody.h"
#include "support/TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <future>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace kestrova::app {
namespace {

using test::TempDir;

// Gives empty text for a file that cannot be opened as well as for an empty one, so a test that
// cares about the difference has to check existence itself.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Throws on text that is not valid JSON, which fails the running test; a missing file ends the
// same way.
nlohmann::json readJson(const std::filesystem::path& path) {
    return nlohmann::json::parse(readText(path));
}

// The first argument of the changed signal is the key. Order and repeats are kept, so a test can
// compare the exact sequence of notices.
QStringList keysOf(const QSignalSpy& spy) {
    QStringList keys;
    for (const auto& arguments : spy)
        keys << arguments.at(0).toString();
    return keys;
}

class UserDefaultsTest : public ::testing::Test {
protected:
    TempDir dir{"defaults"};
    // Several tests save here without making the folder first, so the store has to create it.
    std::filesystem::path file = dir / "Kestrova/defaults.json";
};

TEST_F(UserDefaultsTest, TypedReadsKeepBooleanTextAndListApart) {
    {
        // No flush is called in this block: the values must have reached the file by the time this
        // store is gone, or the second one would start without them.
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.set("flag", false));
        EXPECT_TRUE(defaults.set("text", std::string("false")));
        EXPECT_TRUE(defaults.set("list", std::vector<std::string>{"b", "a"}));
    }
    // Read back from the file by a fresh store, so the types survive the round trip.
    UserDefaults defaults(file);
    // A key answers just the read that matches its stored type, and the other two give nothing.
    // The text "false" is thus no Boolean, and a list is not joined into a string.
    struct Case {
        std::string key;
        std::optional<bool> boolean;
        std::optional<std::string> string;
        std::optional<std::vector<std::string>> list;
    } cases[] = {
        {"flag", false, std::nullopt, std::nullopt},
        {"text", std::nullopt, "false", std::nullopt},
        {"list", std::nullopt, std::nullopt, std::vector<std::string>{"b", "a"}},
        {"absent", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.contains(c.key), c.key != "absent");
        EXPECT_EQ(defaults.boolean(c.key), c.boolean);
        EXPECT_EQ(defaults.string(c.key), c.string);
        EXPECT_EQ(defaults.stringList(c.key), c.list);
    }
    // Only a stored Boolean overrides the fallback: the text "false" does not mean false.
    EXPECT_FALSE(defaults.flag("flag", true));
    EXPECT_TRUE(defaults.flag("text", true));
    EXPECT_TRUE(defaults.flag("absent", true));

    auto stored = readJson(file);
    EXPECT_TRUE(stored["flag"].is_boolean());
    EXPECT_TRUE(stored["text"].is_string());
}

TEST_F(UserDefaultsTest, ValuesOfForeignTypesAreAbsentToTypedReadsAndKeptOnRewrite) {
    // All of this is valid JSON of types the typed reads do not expect. One number among the
    // strings makes the whole list absent instead of shortening it, and none of it counts as a
    // problem.
    dir.write("Kestrova/defaults.json",
              R"({"count": 3, "mixed": ["a", 1], "nested": {"x": true}, "menu.enabled": "no"})");
    UserDefaults defaults(file);
    EXPECT_TRUE(defaults.contains("count"));
    EXPECT_EQ(defaults.string("count"), std::nullopt);
    EXPECT_EQ(defaults.stringList("mixed"), std::nullopt);
    EXPECT_EQ(defaults.boolean("nested"), std::nullopt);
    EXPECT_TRUE(defaults.flag(UserDefaults::menuEnabledKey, true));
    EXPECT_EQ(defaults.problem(), std::nullopt);

    ASSERT_TRUE(defaults.set(UserDefaults::cleanupPolicyTrashKey, false));
    // The byte e9 alone is not valid UTF-8, and nlohmann's dump throws on such text by default. It
    // is stored as the replacement character U+FFFD, so one bad value does not stop the whole file
    // from being saved.
    EXPECT_TRUE(defaults.set("not.utf8", std::string("caf\xe9")));
    ASSERT_TRUE(defaults.flush());
    auto stored = readJson(file);
    EXPECT_EQ(stored["not.utf8"], "caf\uFFFD");
    EXPECT_EQ(stored["count"], 3);
    EXPECT_EQ(stored["nested"]["x"], true);
    EXPECT_EQ(stored["cleanup.policy.trash"], false);
}

TEST_F(UserDefaultsTest, ChangeSignalCarriesTheKeyAndOnlyRealChanges) {
    UserDefaults defaults(file);
    QSignalSpy spy(&defaults, &UserDefaults::changed);

    defaults.set("menu.enabled", false);
    defaults.set("menu.enabled", false);                // same value: rewritten, not announced
    defaults.set("menu.enabled", std::string("false")); // same text, other type: a change
    defaults.remove("menu.enabled");
    defaults.remove("menu.enabled"); // already gone
    defaults.set("tools.favorites", std::string("a,b"));

    // The three menu.enabled notices come from the first set, the change from Boolean to text, and
    // the first remove. The repeated set and the second remove add none.
    EXPECT_EQ(keysOf(spy), (QStringList{"menu.enabled", "menu.enabled", "menu.enabled", "tools.favorites"}));
    ASSERT_TRUE(defaults.flush());
    EXPECT_FALSE(readJson(file).contains("menu.enabled"));
}

TEST_F(UserDefaultsTest, VolatileValuesShadowStoredOnesAndAreNeverWritten) {
    UserDefaults defaults(file);
    defaults.set(UserDefaults::cleanupPolicyTrashKey, true);
    QSignalSpy spy(&defaults, &UserDefaults::changed);

    // The stored true is now hidden behind false. The save that follows must still write true, or
    // a value meant for this run would become permanent.
    defaults.setVolatileDomain({{"cleanup.policy.trash", false}});
    EXPECT_FALSE(defaults.flag(UserDefaults::cleanupPolicyTrashKey, true));
    defaults.set("other", true); // a save while the volatile value is in place
    ASSERT_TRUE(defaults.flush());
    EXPECT_EQ(readJson(file)["cleanup.policy.trash"], true);
    EXPECT_FALSE(readJson(file).contains("menu.enabled"));

    defaults.setVolatileDomain({{"cleanup.policy.trash", false}}); // unchanged: no notice
    defaults.setVolatileDomain({{"menu.enabled", false}});         // replaces the domain
    EXPECT_TRUE(defaults.flag(UserDefaults::cleanupPolicyTrashKey, false));
    EXPECT_EQ(defaults.boolean("menu.enabled"), false);
    // The spy came after the first set, so four notices remain: the shadow over the policy key,
    // the set of other, the policy key again when the new domain uncovers its stored true, and
    // menu.enabled. Setting an equal domain again is silent.
    EXPECT_EQ(keysOf(spy),
              (QStringList{"cleanup.policy.trash", "other", "cleanup.policy.trash", "menu.enabled"}));

    UserDefaults reread(file);
    EXPECT_FALSE(reread.contains("menu.enabled"));
}

// The cases build on each other: the copies moved aside stay in the folder, so the name gets no
// number first, then .1, then .2. The second content is valid JSON but an array where an object is
// needed, and an empty file counts as unparsable too.
TEST_F(UserDefaultsTest, UnparsableFileIsMovedAsideAndTheStoreStartsEmpty) {
    struct Case {
        std::string content;
        std::string aside;
    } cases[] = {
        {"{\"menu.enabled\": fal", "defaults.json.corrupt"},
        {"[\"menu.enabled\"]", "defaults.json.corrupt.1"}, // an earlier copy is not overwritten
        {"", "defaults.json.corrupt.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        dir.write("Kestrova/defaults.json", c.content);
        // Construction alone moves the file aside and sets the problem. No new file appears until
        // something is set.
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.contains("menu.enabled"));
        ASSERT_TRUE(defaults.problem().has_value());
        EXPECT_NE(defaults.problem()->find(c.aside), std::string::npos) << *defaults.problem();
        EXPECT_EQ(readText(dir / "Kestrova" / c.aside), c.content);
        EXPECT_FALSE(std::filesystem::exists(file));

        EXPECT_TRUE(defaults.set("menu.enabled", true));
        ASSERT_TRUE(defaults.flush());
        EXPECT_EQ(readJson(file)["menu.enabled"], true);
        // Just the new file goes; the copy moved aside has to stay for the next case's numbering.
        std::filesystem::remove(file);
    }
}

TEST_F(UserDefaultsTest, UnreadableFileIsLeftAloneAndChangesStayInMemory) {
    dir.write("Kestrova/defaults.json", R"({"menu.enabled": false})");
    ::chmod(file.c_str(), 0600);
    // The outcomes come back as one string, a word for each step. "empty;kept;true;told" means the
    // old value was not seen, set reported no save, the new value still reads back from memory,
    // and the problem names the failed read.
    auto answer = test::runAsNobody([&] {
        UserDefaults defaults(file);
        std::string out = defaults.contains("menu.enabled") ? "read;" : "empty;";
        out += defaults.set("menu.enabled", true) ? "saved;" : "kept;";
        out += defaults.flag("menu.enabled", false) ? "true;" : "false;";
        out += defaults.problem() && defaults.problem()->find("Couldn't read") != std::string::npos
                   ? "told"
                   : "silent";
        return out;
    });
    EXPECT_EQ(answer, "empty;kept;true;told");
    // Saving over a file that could not be read would wipe settings the store never saw, so its
    // text must be unchanged.
    EXPECT_EQ(readText(file), R"({"menu.enabled": false})");
}

TEST_F(UserDefaultsTest, AFolderInThePlaceOfTheFileIsNeverReplaced) {
    dir.mkdir("Kestrova/defaults.json");
    UserDefaults defaults(file);
    // False tells that the value will not reach the disk; it is still taken over in memory, as the
    // next line checks.
    EXPECT_FALSE(defaults.set("menu.enabled", false));
    EXPECT_EQ(defaults.boolean("menu.enabled"), false);
    EXPECT_TRUE(defaults.problem().has_value());
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(UserDefaultsTest, FailedSaveKeepsTheValueAndSaysWhy) {
    // A regular file sits where the parent folder should be, so the folder cannot be created and
    // the save has to fail.
    dir.write("blocked", "a file where the folder should be");
    UserDefaults defaults(dir / "blocked/defaults.json");
    defaults.set("menu.enabled", false);
    EXPECT_FALSE(defaults.flush());
    EXPECT_EQ(defaults.boolean("menu.enabled"), false);
    ASSERT_TRUE(defaults.problem().has_value());
    EXPECT_NE(defaults.problem()->find("Couldn't save"), std::string::npos);
    // Nothing half-written is left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(UserDefaultsTest, SaveLeavesOnlyTheFinishedFilePrivateToTheUser) {
    UserDefaults defaults(file);
    defaults.set("tools.favorites", std::string("clean,scan"));
    ASSERT_TRUE(defaults.flush());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        names.push_back(entry.path().filename());
    // An exact list also catches a temporary file that a save left behind.
    EXPECT_EQ(names, std::vector<std::string>{"defaults.json"});
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner, nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(UserDefaultsTest, ExcludedCategoriesAreStoredSortedByTheirText) {
    UserDefaults defaults(file);
    // nlohmann turns a braced list of plain strings into an array. The empty case has to say
    // array(), because empty braces would make a null.
    struct Case {
        std::set<FindingCategory> categories;
        nlohmann::json stored;
    } cases[] = {
        // Enumeration order would put system_junk first.
        {{FindingCategory::systemJunk, FindingCategory::duplicate}, {"duplicate", "system_junk"}},
        {{FindingCategory::systemJunk}, {"system_junk"}},
        {{FindingCategory::trash, FindingCategory::aiClutter, FindingCategory::largeOld,
          FindingCategory::app},
         {"ai_clutter", "app", "large_old", "trash"}},
        {{}, nlohmann::json::array()}, // the key stays, as an empty array
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(defaults.storeExcludedCategories(c.categories));
        ASSERT_TRUE(defaults.flush());
        EXPECT_EQ(readJson(file)["scan.excluded"], c.stored);
        // A fresh store reads the file again, so this checks the way back from text to categories
        // and not the memory of the first store.
        EXPECT_EQ(UserDefaults(file).excludedCategories(), c.categories);
    }
}

TEST_F(UserDefaultsTest, ExcludedCategoriesDropUnknownNamesAndRepeats) {
    // Names match by exact spelling, so "Malware" is dropped while the known names beside it stay.
    // A plain string in place of the array gives no categories, even when it is a valid name.
    struct Case {
        std::string stored;
        std::set<FindingCategory> categories;
    } cases[] = {
        {R"({"scan.excluded": ["malware", "malware", "not_a_category"]})", {FindingCategory::malware}},
        {R"({"scan.excluded": ["Malware", "trash"]})", {FindingCategory::trash}},
        {R"({"scan.excluded": "malware"})", {}},
        {R"({})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        dir.write("Kestrova/defaults.json", c.stored);
        EXPECT_EQ(UserDefaults(file).excludedCategories(), c.categories);
    }
}

TEST_F(UserDefaultsTest, OneStorePerFileSoNoChangeIsOverwritten) {
    auto& first = UserDefaults::at(file);
    // The detour through .. and . leads to the same file, so the path has to be normalised before
    // the lookup. Two stores on one file would each rewrite it from their own memory, and the
    // later save would drop the other's change.
    auto& again = UserDefaults::at(dir / "Kestrova/../Kestrova/./defaults.json");
    EXPECT_EQ(&first, &again);
    EXPECT_NE(&first, &UserDefaults::at(dir / "other.json"));

    first.set("menu.enabled", false);
    again.set("tools.favorites", std::string("a"));
    ASSERT_TRUE(first.flush());
    auto stored = readJson(file);
    EXPECT_EQ(stored["menu.enabled"], false);
    EXPECT_EQ(stored["tools.favorites"], "a");
}

// A change never waits for the disk: the caller reads the new value at once while the rewrite waits
// behind earlier work on its queue, and of the rewrites that waited only the newest is written.
TEST_F(UserDefaultsTest, RewritesRunOnTheirQueueInOrderAndTheLastValueWins) {
    // The first job blocks the queue until the gate opens, which holds back the store's rewrites
    // behind it and makes the state before the write observable.
    auto queue = std::make_shared<SerialQueue>();
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    queue->enqueue({}, [opened](std::stop_token) { opened.wait(); });

    UserDefaults defaults(file, nullptr, queue);
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    for (const char* value : {"a", "a,b", "a,b,c"})
        EXPECT_TRUE(defaults.set(UserDefaults::toolsFavoritesKey, std::string(value)));
    EXPECT_TRUE(defaults.set(UserDefaults::menuEnabledKey, false));
    // Read and announced at once, written not yet.
    EXPECT_EQ(defaults.string(UserDefaults::toolsFavoritesKey), "a,b,c");
    // Three values for the favorites and one for the menu: a rewrite may be skipped for a newer
    // one, but the notices are not merged.
    EXPECT_EQ(spy.count(), 4);
    EXPECT_FALSE(std::filesystem::exists(file));

    // The queue's next job sees the file as the last change left it.
    std::promise<nlohmann::json> seen;
    // The gate opens before the flush, because the rewrite that flush needs is queued behind the
    // blocked job.
    gate.set_value();
    ASSERT_TRUE(defaults.flush());
    queue->enqueue({}, [&](std::stop_token) { seen.set_value(readJson(file)); });
    auto stored = seen.get_future().get();
    EXPECT_EQ(stored["tools.favorites"], "a,b,c");
    EXPECT_EQ(stored["menu.enabled"], false);
}

// The program's end waits for a rewrite under way only so long: a disk that does not answer does
// not hold the quit. The rewrite still lands once it can.
TEST_F(UserDefaultsTest, TheEndWaitsForARewriteUnderWayOnlySoLong) {
    auto queue = std::make_shared<SerialQueue>();
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    queue->enqueue({}, [opened](std::stop_token) { opened.wait(); });
    UserDefaults defaults(file, nullptr, queue);
    defaults.set(UserDefaults::cleanupPolicyTrashKey, false);

    // The ending runs on its own thread, so one that hangs shows up as a timeout after 30 seconds
    // instead of freezing the test. Its own limit is 50 milliseconds, far below that.
    auto ending = std::async(std::launch::async, [&] { return defaults.saveBeforeEnd(std::chrono::milliseconds(50)); });
    const bool ended = ending.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Opened before the assertion on purpose: a future from std::async waits for its task when
    // destroyed, so leaving the test early with the gate shut could hang it.
    gate.set_value();
    ASSERT_TRUE(ended) << "the end waited for the disk";
    // False says the rewrite was not finished in time. The change is not lost: with the gate open,
    // the flush below brings it to the file.
    EXPECT_FALSE(ending.get());
    ASSERT_TRUE(defaults.flush());
    EXPECT_EQ(readJson(file)["cleanup.policy.trash"], false);
}

TEST_F(UserDefaultsTest, StandardStoreLivesInTheConfigFolder) {
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // The value is copied, because setenv may invalidate the pointer that getenv returned.
    std::string saved = previous ? previous : "";
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(UserDefaults::standardPath(), file);
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::at(file));
    // A variable that was unset before is unset again, not left empty. The checks above are EXPECT
    // and not ASSERT, so a failed one still reaches this restore and later tests see the old
    // environment.
    if (previous)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace kestrova::app
