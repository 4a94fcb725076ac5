/*
 * Drives DefinitionsService against an in-memory database, a clock the test sets by hand and a
 * client that counts its fetches, so neither a network nor real time is involved. The fixture's
 * service() builds a new service from the current db, client and now, which means that replacing
 * those members redirects the next one. Between two services, state lives only in the database. A
 * pack arrives either through updateIfDue, by way of the client, or directly through apply. The
 * DefinitionsURLTest tests need no fixture: they check which configured text, or which property
 * list, yields a feed address.
 */
#include "models/MalwareDefinition.h"
#include "models/Setting.h"
#include "platform/Resources.h"
#include "protection/DefinitionsError.h"
#include "protection/DefinitionsService.h"
#include "protection/MockDefinitionsClient.h"
#include "support/TempDir.h"
#include "support/XmlPlist.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

const std::string eicarHash = MalwareDefinition::eicar().sha256;

// Repeats one character 64 times, the digest length that apply accepts; the tests below show 63
// and 65 being dropped.
std::string hashOf(char c) {
    return std::string(64, c);
}

// Counts fetches so a test can tell whether the feed was asked at all.
class CountingClient : public MockDefinitionsClient {
public:
    using MockDefinitionsClient::MockDefinitionsClient;
    // Mutable because fetch is const and still has to count.
    mutable std::atomic<int> fetches{0};
    DefinitionsPack fetch(std::stop_token stop, const std::string& url) const override {
        // Counted before the call is passed on, so a fetch that throws is counted too.
        ++fetches;
        return MockDefinitionsClient::fetch(stop, url);
    }
};

class DefinitionsServiceTest : public testing::Test {
protected:
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    Date now = *Clock::date("2026-03-01T08:15:00Z");
    std::shared_ptr<CountingClient> client = std::make_shared<CountingClient>();

    DefinitionsService service(std::optional<std::string> url = "https://feed.example/defs.json") {
        // The lambda reads now through this on each call, so a service sees time moved after it
        // was built, but it must not outlive the fixture.
        return DefinitionsService(db, client, std::move(url), [this] { return now; });
    }

    // Sorted by digest so whole lists can be compared; an expected list has to be written in the
    // same order.
    std::vector<MalwareDefinition> rows() {
        return db->read([](Connection& c) { return c.fetchAll<MalwareDefinition>("ORDER BY sha256"); });
    }

    void install(const DefinitionsPack& pack) { service().apply({}, pack); }
};

} // namespace

TEST_F(DefinitionsServiceTest, FreshDatabaseHoldsOnlyTheBuiltInSignatureAndIsDue) {
    // Status holds version, install time, row count and source, in that order. The count of 1
    // before any install is the built-in row.
    EXPECT_EQ(service().status(), (DefinitionsService::Status{std::nullopt, std::nullopt, 1, std::nullopt}));
    auto after = service().updateIfDue({}, false);
    EXPECT_EQ(client->fetches, 1);
    EXPECT_EQ(after.version, "mock");
    EXPECT_EQ(after.source, "mock");
    EXPECT_EQ(after.updatedAt, "2026-03-01T08:15:00Z");
    EXPECT_EQ(after.count, 1);
}

TEST_F(DefinitionsServiceTest, DueOnlyWhenTheLastInstallIsADayOldOrUnreadable) {
    struct Case {
        const char* name;
        std::optional<std::string> storedUpdatedAt;
        bool force;
        bool fetches;
    };
    // A day is 86400 seconds and the limit is inclusive: an install 86399 seconds old is left
    // alone, one of 86400 is renewed. A stored time ahead of the clock is not due, text that is no
    // time is due, and force wins over an age of one second.
    const Case cases[] = {
        {"justUnderADay", Clock::string(now - 86399s), false, false},
        {"exactlyADay", Clock::string(now - 86400s), false, true},
        {"inTheFuture", Clock::string(now + 3600s), false, false},
        {"notAClockTime", "yesterday", false, true},
        {"forcedAfterOneSecond", Clock::string(now - 1s), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database and client for each case keep the stored settings and the fetch count
        // from carrying over.
        db = AppDatabase::inMemory();
        client = std::make_shared<CountingClient>(DefinitionsPack{"new", "g", "feed", {}});
        // The settings are written directly because an install would stamp the fixture's now and
        // could not store a text such as "yesterday".
        db->writeEvenIfCancelled([&](Connection& conn) {
            conn.insert(Setting(DefinitionsService::versionKey, "old"));
            conn.insert(Setting(DefinitionsService::updatedAtKey, *c.storedUpdatedAt));
        });
        auto status = service().updateIfDue({}, c.force);
        EXPECT_EQ(client->fetches, c.fetches ? 1 : 0);
        EXPECT_EQ(status.version, c.fetches ? "new" : "old");
        EXPECT_EQ(status.updatedAt, c.fetches ? Clock::string(now) : *c.storedUpdatedAt);
    }
}

TEST_F(DefinitionsServiceTest, WithoutAURLNothingIsAskedEvenWhenForced) {
    for (bool force : {false, true}) {
        // The catch is written out because EXPECT_THROW checks only the type, while here the
        // error's value matters.
        try {
            service(std::nullopt).updateIfDue({}, force);
            FAIL() << "no error";
        } catch (const DefinitionsError& error) {
            EXPECT_EQ(error, DefinitionsError::notConfigured());
        }
    }
    EXPECT_EQ(client->fetches, 0);
    EXPECT_EQ(service(std::nullopt).status().count, 1);
}

TEST_F(DefinitionsServiceTest, AFailedFetchChangesNothing) {
    install({"1", "g", "feed", {{hashOf('a'), "A", std::nullopt, std::nullopt}}});
    auto before = service().status();
    auto rowsBefore = rows();
    // Each round swaps in a client that has no pack and throws the given error.
    for (auto error : {DefinitionsError::offline(), DefinitionsError::badResponse("x")}) {
        client = std::make_shared<CountingClient>(std::nullopt, error);
        // With the clock moved on, a failed attempt that stamped its own time would show up as a
        // difference from the earlier status.
        now += 48h;
        EXPECT_THROW(service().updateIfDue({}, true), DefinitionsError);
        EXPECT_EQ(service().status(), before);
        EXPECT_EQ(rows(), rowsBefore);
    }
}

TEST_F(DefinitionsServiceTest, ApplyReplacesDownloadedRowsAndKeepsTheBuiltInOne) {
    install({"1",
             "g",
             "feed",
             {{hashOf('a'), "Old", std::nullopt, std::nullopt},
              {hashOf('b'), "Gone", std::nullopt, std::nullopt}}});
    // Moves the clock so the second install's time differs from the first one's.
    now += 1h;
    // Six entries leave two rows: the 63- and 65-character digests are dropped, the upper-case D
    // digest is stored in lower case, and the second entry for a wins over the first. With the
    // built-in row that gives the count of 3 checked below, and b from the first pack is gone.
    install({"2",
             "g",
             "feed2",
             {
                 {std::string(63, 'c'), "TooShort", std::nullopt, std::nullopt},
                 {std::string(65, 'c'), "TooLong", std::nullopt, std::nullopt},
                 {std::string(64, 'D'), "Upper", "macho", "2025-01-01"},
                 {hashOf('a'), "First", std::nullopt, std::nullopt},
                 {hashOf('a'), "Later", std::nullopt, std::nullopt},
                 // A feed carrying the test signature's digest does not take over the built-in row.
                 {eicarHash, "Renamed", "exe", std::nullopt},
             }});
    // The last field of a downloaded row is its source, which comes from the pack and not from the
    // entry.
    auto expected = std::vector<MalwareDefinition>{
        MalwareDefinition::eicar(),
        {hashOf('a'), "Later", std::nullopt, std::nullopt, "feed2"},
        {hashOf('d'), "Upper", "macho", "2025-01-01", "feed2"},
    };
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(service().status(), (DefinitionsService::Status{"2", Clock::string(now), 3, "feed2"}));

    // An empty pack removes every downloaded row; the test signature stays.
    install({"3", "g", "feed3", {}});
    EXPECT_EQ(rows(), std::vector<MalwareDefinition>{MalwareDefinition::eicar()});
    // The source is that of the last pack installed, even though no row carries it.
    EXPECT_EQ(service().status(), (DefinitionsService::Status{"3", Clock::string(now), 1, "feed3"}));
}

TEST_F(DefinitionsServiceTest, APackClaimingTheBuiltInSourceIsRefused) {
    // The entry itself is well formed, so the pack's source name is what the refusal rests on.
    client =
        std::make_shared<CountingClient>(DefinitionsPack{"1", "g", "built-in", {{hashOf('e'), "E", {}, {}}}});
    try {
        service().updateIfDue({}, true);
        FAIL() << "accepted";
    } catch (const DefinitionsError& error) {
        // Only the kind is compared, because a badResponse also carries a text that this test does
        // not pin down.
        EXPECT_EQ(error.kind(), DefinitionsError::Kind::badResponse);
    }
    EXPECT_EQ(rows(), std::vector<MalwareDefinition>{MalwareDefinition::eicar()});
}

TEST_F(DefinitionsServiceTest, InstallingTheSamePackTwiceOnlyMovesTheTime) {
    DefinitionsPack pack{"1", "g", "feed", {{hashOf('a'), "A", std::nullopt, std::nullopt}}};
    install(pack);
    auto first = rows();
    now += 10min;
    install(pack);
    EXPECT_EQ(rows(), first);
    EXPECT_EQ(service().status().updatedAt, Clock::string(now));
}

TEST_F(DefinitionsServiceTest, AStoppedInstallLeavesThePreviousState) {
    install({"1", "g", "feed", {{hashOf('a'), "A", std::nullopt, std::nullopt}}});
    auto before = rows();
    std::stop_source stop;
    stop.request_stop();
    // The second pack is empty and has another version, so even a partial install would show as a
    // missing row or a changed version.
    EXPECT_THROW(service().apply(stop.get_token(), {"2", "g", "feed2", {}}), Cancelled);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(service().status().version, "1");
}

TEST(DefinitionsURLTest, OnlyAParsableConfiguredAddressTurnsUpdatesOn) {
    struct Case {
        std::optional<std::string> configured;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"https://", std::nullopt},
        {"not a url", std::nullopt},
        {"https://feed.example/defs.json", "https://feed.example/defs.json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefinitionsService::urlFrom(c.configured), c.expected) << c.configured.value_or("<absent>");
}

TEST(DefinitionsURLTest, ReadsTheProgramsPropertyList) {
    // The property list that ships with the program leaves updates off.
    EXPECT_TRUE(Resources::find(DefinitionsService::propertyListName).has_value());
    // Has to run before the directory is overridden below, as it reads the program's own file.
    EXPECT_EQ(DefinitionsService::fromBundle(), std::nullopt);

    test::TempDir dir("bundle");
    auto plist = [](const std::string& value) {
        return test::xmlPlist("<key>KestrovaDefinitionsURL</key>" + value);
    };
    struct Case {
        const char* name;
        std::optional<std::string> content;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"missingFile", std::nullopt, std::nullopt},
        {"number", plist("<integer>5</integer>"), std::nullopt},
        {"placeholder", plist("<string>https://</string>"), std::nullopt},
        {"address", plist("<string>https://feed.example/d.json</string>"), "https://feed.example/d.json"},
        {"notAPropertyList", std::string("{}"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one folder, so the previous case's file must go first. Removing a file
        // that does not exist is no error, which lets the first round pass.
        std::filesystem::remove(dir / "Info.plist");
        if (c.content)
            dir.write("Info.plist", *c.content);
        Resources::overrideDirectory(dir.path());
        auto url = DefinitionsService::fromBundle();
        // The override is static and would outlast this test, so it is taken back before the
        // temporary folder disappears.
        Resources::overrideDirectory({});
        EXPECT_EQ(url, c.expected);
    }
}
