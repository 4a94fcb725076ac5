#include "AppFixtures.h"
#include "Error.h"
#include "apps/AppInventory.h"
#include "files/SafetyRules.h"
#include "protection/MalwareScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <vector>

using namespace kestrova;
using test::InfoKeys;
using test::makeBundle;

namespace {

const std::string stamp = "2026-03-01T10:00:00Z";

std::vector<std::string> names(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> result;
    for (const auto& path : paths)
        result.push_back(path.filename().string());
    return result;
}

InfoKeys app(const std::string& id, const std::string& name = {}) {
    InfoKeys keys{{"CFBundleIdentifier", id}};
    if (!name.empty())
        keys["CFBundleName"] = name;
    return keys;
}

struct Fixture {
    test::TempDir dir{"inventory"};
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    AppInventory::Root applications{dir / "Applications", false, true};
    AppInventory::Root homeApplications{dir / "home/Applications", false, true};
    AppInventory::Root system{dir / "System/Applications", true, true};

    AppInventory inventory(std::optional<std::string> own = std::nullopt) {
        return AppInventory(db, {applications, homeApplications, system}, std::move(own));
    }
    std::vector<InstalledApp> rows() {
        return db->read([](Connection& c) { return c.fetchAll<InstalledApp>("ORDER BY bundle_id"); });
    }
    std::vector<AppResource> resources() {
        return db->read([](Connection& c) { return c.fetchAll<AppResource>("ORDER BY path"); });
    }
    void insert(InstalledApp row) {
        db->write({}, [&](Connection& c) { c.insert(row); });
    }
    void insert(const AppResource& row) {
        db->write({}, [&](Connection& c) { c.insert(row); });
    }
    // As if the rows had been written by a pass in an earlier second.
    void age() {
        db->write({}, [](Connection& c) {
            c.execute("UPDATE installed_app SET seen_at = '2001-01-01T00:00:00Z'");
        });
    }
};

} // namespace

TEST(AppInventoryTest, ListsBundlesOneLevelDeepSortedByName) {
    Fixture f;
    makeBundle(f.dir, "Applications/zeta.app", app("z"));
    makeBundle(f.dir, "Applications/Alpha.app", app("a"));
    makeBundle(f.dir, "Applications/Utilities/Terminal.app", app("t"));
    makeBundle(f.dir, "Applications/Deep/Nested/Two.app", app("two"));
    makeBundle(f.dir, "Applications/Outer.app/Contents/Helpers/Inner.app", app("inner"));
    makeBundle(f.dir, "Applications/.Hidden.app", app("h"));
    makeBundle(f.dir, "Applications/Caps.APP", app("caps"));
    f.dir.write("Applications/Plain.app", "not a folder");
    std::filesystem::create_directory_symlink(f.dir / "Applications/Alpha.app",
                                              f.dir / "Applications/Link.app");
    makeBundle(f.dir, "Applications/Suite/beta.app", app("b"));
    makeBundle(f.dir, "Applications/Suite/.Secret.app", app("s"));

    EXPECT_EQ(names(AppInventory::bundles(f.applications)),
              (std::vector<std::string>{"Alpha.app", "beta.app", "Outer.app", "Terminal.app", "zeta.app"}));
    AppInventory::Root flat{f.dir / "Applications", false, false};
    EXPECT_EQ(names(AppInventory::bundles(flat)),
              (std::vector<std::string>{"Alpha.app", "Outer.app", "zeta.app"}));
    EXPECT_TRUE(AppInventory::bundles({f.dir / "missing", false, true}).empty());
}

TEST(AppInventoryTest, InspectFallsBackForNameAndVersion) {
    test::TempDir dir;
    struct Case {
        const char* label;
        InfoKeys keys;
        std::string name;
        std::optional<std::string> version;
    };
    const std::vector<Case> cases{
        {"display name first",
         {{"CFBundleDisplayName", "Shown"}, {"CFBundleName", "Named"}},
         "Shown",
         std::nullopt},
        {"empty display name",
         {{"CFBundleDisplayName", ""}, {"CFBundleName", "Named"}},
         "Named",
         std::nullopt},
        {"folder name", {{"CFBundleName", ""}}, "Folder Name", std::nullopt},
        {"short version",
         {{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "210"}},
         "Folder Name",
         "2.1"},
        {"empty short version",
         {{"CFBundleShortVersionString", ""}, {"CFBundleVersion", "210"}},
         "Folder Name",
         ""},
        {"build version", {{"CFBundleVersion", "210"}}, "Folder Name", "210"},
    };
    int index = 0;
    for (auto c : cases) {
        c.keys["CFBundleIdentifier"] = "com.example.case";
        auto bundle = makeBundle(dir, std::to_string(index++) + "/Folder Name.app", c.keys);
        auto record = AppInventory::inspect(bundle, false, stamp);
        ASSERT_TRUE(record) << c.label;
        EXPECT_EQ(record->name, c.name) << c.label;
        EXPECT_EQ(record->version, c.version) << c.label;
        EXPECT_EQ(record->path, bundle.string()) << c.label;
        EXPECT_EQ(record->seenAt, stamp);
        EXPECT_EQ(record->createdAt, stamp);
        EXPECT_EQ(record->updatedAt, stamp);
        EXPECT_FALSE(record->vendor); // no signatures on this system
        EXPECT_FALSE(record->teamId);
    }
    EXPECT_FALSE(AppInventory::inspect(makeBundle(dir, "NoId.app", {{"CFBundleName", "x"}}), false, stamp));
    EXPECT_FALSE(
        AppInventory::inspect(makeBundle(dir, "EmptyId.app", {{"CFBundleIdentifier", ""}}), false, stamp));
    EXPECT_FALSE(AppInventory::inspect(dir.mkdir("NoPlist.app"), false, stamp));
    EXPECT_FALSE(AppInventory::inspect(dir / "Missing.app", false, stamp));
}

TEST(AppInventoryTest, InspectAssignsStoreFirstMatchWins) {
    test::TempDir dir;
    struct Case {
        const char* relative;
        bool receipt;
        bool isSystem;
        InstalledApp::Store store;
    };
    const std::vector<Case> cases{
        {"Plain/App.app", false, false, InstalledApp::Store::direct},
        {"Plain/Store.app", true, false, InstalledApp::Store::appstore},
        {"Setapp/Receipt.app", true, false, InstalledApp::Store::appstore},
        {"Setapp/Tool.app", false, false, InstalledApp::Store::setapp},
        {"Games/Steam/Game.app", false, false, InstalledApp::Store::steam},
        {"Games/MySteamThing.app", false, false, InstalledApp::Store::steam},
        {"Games/steam/Lower.app", false, false, InstalledApp::Store::direct},
        {"Setapp/System.app", true, true, InstalledApp::Store::system},
    };
    for (const auto& c : cases) {
        auto bundle = makeBundle(dir, c.relative, app("com.example.store"));
        if (c.receipt)
            dir.write(std::filesystem::path(c.relative) / "Contents/_MASReceipt/receipt", "r");
        auto record = AppInventory::inspect(bundle, c.isSystem, stamp);
        ASSERT_TRUE(record) << c.relative;
        EXPECT_EQ(record->store, c.store) << c.relative;
        EXPECT_EQ(record->isSystem, c.isSystem) << c.relative;
    }
}

TEST(AppInventoryTest, InspectReadsTheMainExecutableAndMeasuresTheBundle) {
    test::TempDir dir;
    const std::string i386Thin("\xCE\xFA\xED\xFE\x07\x00\x00\x00", 8);
    const std::string arm64Thin("\xCF\xFA\xED\xFE\x0C\x00\x00\x01", 8);
    auto old = makeBundle(dir, "Old.app", app("com.example.old"), i386Thin);
    auto modern = makeBundle(dir, "Modern.app", app("com.example.modern"), arm64Thin);
    auto named = makeBundle(dir, "Named.app", {{"CFBundleIdentifier", "n"}, {"CFBundleExecutable", "runner"}},
                            i386Thin);
    auto missing = makeBundle(dir, "NoExe.app", app("com.example.noexe"));
    dir.write("Old.app/Contents/Resources/big.bin", std::string(64 * 1024, 'x'));

    EXPECT_TRUE(AppInventory::inspect(old, false, stamp)->is32bit);
    EXPECT_FALSE(AppInventory::inspect(modern, false, stamp)->is32bit);
    EXPECT_TRUE(AppInventory::inspect(named, false, stamp)->is32bit);
    EXPECT_FALSE(AppInventory::inspect(missing, false, stamp)->is32bit);
    EXPECT_GE(AppInventory::inspect(old, false, stamp)->bundleBytes, 64 * 1024);
    EXPECT_TRUE(AppInventory::inspect(old, false, stamp)->lastOpenedAt); // the access time stands in
}

TEST(AppInventoryTest, VendorNameFromCertificateNames) {
    struct Case {
        std::optional<std::string_view> commonName;
        std::optional<std::string_view> teamId;
        std::optional<std::string> vendor;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, std::nullopt},
        {" \t ", std::nullopt, std::nullopt},
        {"Software Signing", std::nullopt, "Apple"},
        {"Apple Mac OS Application Signing", std::nullopt, "Apple"},
        {"Apple Mac OS Application Signing", "ABCDE12345", std::nullopt},
        {"Developer ID Application: Example Corp (ABCDE12345)", "ABCDE12345", "Example Corp"},
        {"Apple Development: Jane Doe (ABCDE12345)", "ABCDE12345", "Jane Doe"},
        {"Developer ID Application: Example Corp (ZZZZZ99999)", "ABCDE12345", "Example Corp (ZZZZZ99999)"},
        {"Developer ID Application: Example Corp (ABCDE12345)", std::nullopt, "Example Corp (ABCDE12345)"},
        // Only the first matching prefix goes.
        {"Mac Developer: iPhone Developer: Someone", std::nullopt, "iPhone Developer: Someone"},
        {"\t3rd Party Mac Developer Application: Shop Ltd  ", std::nullopt, "Shop Ltd"},
        {"Developer ID Application: (ABCDE12345)", "ABCDE12345", std::nullopt},
        {"Plain Name", "T", "Plain Name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppInventory::vendorName(c.commonName, c.teamId), c.vendor)
            << (c.commonName ? std::string(*c.commonName) : "<none>");
}

TEST(AppInventoryTest, RefreshKeepsOneRowPerIdentifierAndSkipsItself) {
    Fixture f;
    makeBundle(f.dir, "Applications/Editor.app", app("com.example.editor", "Editor"));
    makeBundle(f.dir, "home/Applications/Editor Copy.app", app("com.example.editor", "Editor Copy"));
    makeBundle(f.dir, "Applications/Self.app", app("com.example.self", "Self"));
    makeBundle(f.dir, "System/Applications/Clock.app", app("com.example.clock", "Clock"));
    makeBundle(f.dir, "Applications/Broken.app", {{"CFBundleName", "No identifier"}});

    std::vector<std::string> progress;
    int count = f.inventory("com.example.self").refresh({}, [&](const std::string& name) {
        progress.push_back(name);
    });

    EXPECT_EQ(count, 2);
    EXPECT_EQ(progress, (std::vector<std::string>{"Editor", "Editor Copy", "Clock"}));
    auto rows = f.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].bundleId, "com.example.clock");
    EXPECT_EQ(rows[0].store, InstalledApp::Store::system);
    EXPECT_TRUE(rows[0].isSystem);
    EXPECT_EQ(rows[1].bundleId, "com.example.editor");
    EXPECT_EQ(rows[1].path, (f.dir / "home/Applications/Editor Copy.app").string()); // the later root wins
}

TEST(AppInventoryTest, RefreshCarriesStoredValuesOver) {
    Fixture f;
    auto bundle = makeBundle(f.dir, "Applications/Editor.app", app("com.example.editor", "Editor"));
    auto stored = test::appRow("com.example.editor", "Old name", bundle.string(), "2020-01-01T00:00:00Z");
    stored.resourcesBytes = 4242;
    stored.glintFeedUrl = "https://example.com/feed";
    stored.updateJson = "{\"v\":2}";
    stored.isSuspicious = true;
    stored.pluginType = "legacy";
    f.insert(stored);

    f.inventory().refresh({});
    auto rows = f.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Editor");
    EXPECT_EQ(rows[0].createdAt, "2020-01-01T00:00:00Z");
    EXPECT_EQ(rows[0].resourcesBytes, 4242);
    EXPECT_EQ(rows[0].glintFeedUrl, stored.glintFeedUrl);
    EXPECT_EQ(rows[0].updateJson, stored.updateJson);
    EXPECT_FALSE(rows[0].isSuspicious);
    EXPECT_FALSE(rows[0].pluginType);
    EXPECT_GT(rows[0].seenAt, "2020-01-01T00:00:00Z");
    EXPECT_EQ(rows[0].updatedAt, rows[0].seenAt);
}

TEST(AppInventoryTest, SweepDropsVanishedAppsAndFlagsTheirFiles) {
    Fixture f;
    auto editor = makeBundle(f.dir, "Applications/Editor.app", app("com.example.editor", "Editor"));
    auto viewer = makeBundle(f.dir, "Applications/Viewer.app", app("com.example.viewer", "Viewer"));
    auto inventory = f.inventory();
    inventory.refresh({});
    f.insert(
        test::resourceRow("com.example.editor", "/x/editor-prefs", AppResource::Kind::preferences, 1, false));
    f.insert(
        test::resourceRow("com.example.viewer", "/x/viewer-prefs", AppResource::Kind::preferences, 1, false));

    // A second pass in the same second must not take its own rows for gone.
    inventory.refresh({});
    EXPECT_EQ(f.rows().size(), 2u);

    std::filesystem::remove_all(editor);
    // The viewer's folder now holds another application: its old row goes, unflagged.
    std::filesystem::remove(viewer / "Contents/Info.plist");
    f.dir.write("Applications/Viewer.app/Contents/Info.plist",
                test::infoPlist(app("com.example.viewer2", "Viewer")));
    f.age();
    inventory.refresh({});

    auto rows = f.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].bundleId, "com.example.viewer2");
    auto resources = f.resources();
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_TRUE(resources[0].isLeftover);  // editor's
    EXPECT_FALSE(resources[1].isLeftover); // viewer's
}

TEST(AppInventoryTest, SweepOnlyTakesRowsUnderRootsThatCouldBeListed) {
    Fixture f;
    auto editor = makeBundle(f.dir, "Applications/Editor.app", app("com.example.editor", "Editor"));
    auto notes = makeBundle(f.dir, "home/Applications/Notes.app", app("com.example.notes", "Notes"));
    auto inventory = f.inventory();
    inventory.refresh({});
    f.insert(test::resourceRow("com.example.editor", "/x/editor", AppResource::Kind::support, 1, false));
    f.insert(test::resourceRow("com.example.notes", "/x/notes", AppResource::Kind::support, 1, false));
    ASSERT_EQ(f.rows().size(), 2u);

    // The home folder's Applications folder is gone (an unmounted or unreadable home, say): its
    // applications cannot be told apart from removed ones, so they stay.
    std::filesystem::remove_all(f.dir / "home/Applications");
    f.age();
    inventory.refresh({});
    auto rows = f.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(f.resources()[1].isLeftover);

    // No root readable at all: nothing is swept.
    std::filesystem::remove_all(f.dir / "Applications");
    f.age();
    EXPECT_EQ(inventory.refresh({}), 0);
    EXPECT_EQ(f.rows().size(), 2u);
    for (const auto& resource : f.resources())
        EXPECT_FALSE(resource.isLeftover) << resource.path;

    // Once the root is readable again, the application missing from it is swept.
    f.dir.mkdir("Applications");
    f.age();
    inventory.refresh({});
    rows = f.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].bundleId, "com.example.notes");
    EXPECT_TRUE(f.resources()[0].isLeftover);
    (void)editor;
    (void)notes;
}

TEST(AppInventoryTest, CancelledRefreshLeavesTheTableAsItWas) {
    Fixture f;
    auto bundle = makeBundle(f.dir, "Applications/Editor.app", app("com.example.editor", "Editor"));
    auto stored = test::appRow("com.example.gone", "Gone", (f.dir / "Applications/Gone.app").string());
    f.insert(stored);
    f.insert(test::resourceRow("com.example.gone", "/x/gone", AppResource::Kind::cache, 1, false));

    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(f.inventory().refresh(source.get_token()), Cancelled);
    auto rows = f.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], stored);
    EXPECT_FALSE(f.resources()[0].isLeftover);
    (void)bundle;
}

TEST(AppInventoryTest, DefaultRootsAreTheThreeApplicationFolders) {
    const auto& roots = AppInventory::defaultRoots();
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0], (AppInventory::Root{"/Applications", false, true}));
    EXPECT_EQ(roots[1],
              (AppInventory::Root{std::filesystem::path(SafetyRules::home()) / "Applications", false, true}));
    EXPECT_EQ(roots[2], (AppInventory::Root{"/System/Applications", true, true}));
}

// "Last opened" is read from a time our own scans never move: an application nobody started for
// years stays unused through any number of refreshes and malware scans (which list, size, hash and
// read every file of the bundle), while starting it (reading its executable) counts as a use.
TEST(AppInventoryTest, OurScansLeaveTheLastOpenedDateAlone) {
    Fixture f;
    const std::string machO("\xCF\xFA\xED\xFE\x0C\x00\x00\x01", 8);
    auto bundle = makeBundle(f.dir, "Applications/Old.app", app("com.example.old"), machO);
    auto executable = bundle / "Contents/MacOS/Old";
    // Read in 2020, written before: the next plain read moves the access time ("relatime").
    const time_t readAt = 1577836800, writtenAt = 1546300800;
    for (const auto& path : {bundle, bundle / "Contents", bundle / "Contents/MacOS",
                             bundle / "Contents/Info.plist", executable}) {
        timespec times[2]{{readAt, 0}, {writtenAt, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
    const std::string longAgo = "2020-01-01T00:00:00Z";
    auto lastOpened = [&] {
        auto rows = f.rows();
        return rows.size() == 1 ? rows[0].lastOpenedAt : std::nullopt;
    };

    f.inventory().refresh({});
    EXPECT_EQ(lastOpened(), longAgo);

    ScanSession protection(Module::protection, std::nullopt, false);
    f.db->write({}, [&](Connection& c) { c.insert(protection); });
    MalwareScanner(f.db).scan({}, protection, f.dir.path().string(),
                              std::vector{MalwareScanner::Root((f.dir / "Applications").string(), false, 6)},
                              false, {});
    f.inventory().refresh({});
    EXPECT_EQ(lastOpened(), longAgo);

    // What starting the program does to its executable: a plain read.
    { std::ifstream(executable).get(); }
    f.inventory().refresh({});
    ASSERT_TRUE(lastOpened());
    EXPECT_GT(*Clock::date(lastOpened()), std::chrono::system_clock::now() - std::chrono::hours(1));
}
