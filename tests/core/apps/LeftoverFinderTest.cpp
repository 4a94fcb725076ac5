#include "AppFixtures.h"
#include "Error.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/IgnoreRule.h"
#include "apps/LeftoverFinder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace kestrova;

namespace {

using Kind = AppResource::Kind;

struct Fixture {
    test::TempDir dir{"leftovers"};
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    ScanSession session{Module::applications, std::nullopt, true};
    LeftoverFinder finder{db, dir.path()};

    Fixture() {
        db->write({}, [&](Connection& c) { c.insert(session); });
    }

    std::string library(const std::string& relative) const { return (dir / "Library" / relative).string(); }
    void leftover(const std::string& bundleId, const std::string& path, Kind kind = Kind::support,
                  int64_t bytes = 7) {
        auto row = test::resourceRow(bundleId, path, kind, bytes, true);
        db->write({}, [&](Connection& c) { c.insert(row); });
    }
    void ignore(const std::string& kind, const std::string& value) {
        IgnoreRule rule("uninstaller", kind, value, "test");
        db->write({}, [&](Connection& c) { c.insert(rule); });
    }
    std::vector<FindingGroup> groups() {
        return db->read([](Connection& c) { return c.fetchAll<FindingGroup>("ORDER BY sort_order"); });
    }
    std::vector<Finding> findings() {
        return db->read([](Connection& c) { return c.fetchAll<Finding>("ORDER BY path"); });
    }
    std::vector<std::string> resourcePaths() {
        return db->read([](Connection& c) {
            return c.column<std::string>("SELECT path FROM app_resource ORDER BY path");
        });
    }
};

} // namespace

TEST(LeftoverFinderTest, CollectsWhatMatchesTheIdentifierOrTheName) {
    Fixture f;
    struct Entry {
        const char* relative;
        std::optional<Kind> expected; // nothing: must not be collected
    };
    const std::vector<Entry> entries{
        {"Application Support/com.example.editor/data.db", Kind::support},
        {"Application Support/Editor/state", Kind::support},
        {"Application Support/editor.txt", std::nullopt}, // the name plus an extension
        {"Application Support/TEAMID.com.example.editor/x", std::nullopt},
        {"Caches/com.example.editor.ShipIt/update", Kind::cache},
        {"Caches/EDITOR/blob", Kind::cache},
        {"Caches/com.example.editorx/blob", std::nullopt},
        {"Caches/.com.example.editor/blob", std::nullopt},
        {"Preferences/com.Example.Editor.plist", Kind::preferences},
        {"Preferences/editor.plist", std::nullopt},
        {"Containers/Editor/x", std::nullopt},
        {"Containers/com.example.editor/x", Kind::container},
        {"Group Containers/TEAMID.com.example.editor/x", Kind::container},
        {"Logs/editor/today.log", Kind::log},
        {"Saved Application State/com.Example.Editor.savedState/window", Kind::savedState},
        {"WebKit/com.example.editor/x", Kind::webkit},
        {"HTTPStorages/com.example.editor.binarycookies", Kind::cache},
        {"Application Scripts/com.example.editor/x", Kind::other},
        {"Cookies/com.example.editor.binarycookies", Kind::other},
        {"LaunchAgents/com.example.editor.helper.plist", Kind::launchAgent},
        {"Elsewhere/com.example.editor/x", std::nullopt},
    };
    std::map<std::string, Kind> expected;
    for (const auto& entry : entries) {
        f.dir.write(std::filesystem::path("Library") / entry.relative, "12345");
        if (entry.expected) {
            // The collected item is the entry directly inside the location folder.
            std::filesystem::path relative(entry.relative);
            auto top = *relative.begin() / *std::next(relative.begin());
            expected[f.library(top.string())] = *entry.expected;
        }
    }
    std::filesystem::create_directories(f.dir / "Library/Logs");
    std::filesystem::create_symlink(f.dir / "nowhere", f.dir / "Library/Logs/com.example.editor.log");

    auto found = f.finder.collectResources({}, "com.Example.Editor", " Editor\t");

    std::map<std::string, Kind> got;
    for (const auto& resource : found) {
        got[resource.path] = resource.kind;
        EXPECT_EQ(resource.appBundleId, "com.Example.Editor");
        EXPECT_FALSE(resource.isLeftover);
        EXPECT_EQ(resource.seenAt, found.front().seenAt);
        EXPECT_EQ(resource.createdAt, resource.seenAt);
        EXPECT_GT(resource.bytes, 0) << resource.path;
    }
    EXPECT_EQ(got.size(), found.size()) << "a path was returned twice";
    EXPECT_EQ(got, expected);

    // Locations come in table order.
    auto rank = [&](const AppResource& resource) {
        auto folder = std::filesystem::path(resource.path).parent_path().filename().string();
        for (size_t i = 0; i < LeftoverFinder::locations.size(); ++i)
            if (LeftoverFinder::locations[i].folder == folder)
                return i;
        return LeftoverFinder::locations.size();
    };
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(),
                               [&](const auto& a, const auto& b) { return rank(a) < rank(b); }));
}

TEST(LeftoverFinderTest, NoNameMatchForAnEmptyNameAndNoErrorForMissingFolders) {
    Fixture f;
    EXPECT_TRUE(f.finder.collectResources({}, "com.example.none", "Editor").empty()); // no Library at all
    f.dir.write("Library/Application Support/   /x", "1");
    f.dir.write("Library/Caches/Editor/x", "1");
    EXPECT_TRUE(f.finder.collectResources({}, "com.example.none", "   ").empty());
    EXPECT_TRUE(f.finder.collectResources({}, "com.example.none", "").empty());
    EXPECT_EQ(f.finder.collectResources({}, "com.example.none", "editor").size(), 1u);
}

TEST(LeftoverFinderTest, FixedPlacesAreFoundWithTheIdentifierAsWritten) {
    Fixture f;
    // Only the exact-case names exist; the listing finds them too, and each is returned once.
    f.dir.write("Library/Preferences/com.Example.App.plist", "p");
    f.dir.write("Library/Saved Application State/com.Example.App.savedState/w", "s");
    auto found = f.finder.collectResources({}, "com.Example.App", "App");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].kind, Kind::preferences);
    EXPECT_EQ(found[1].kind, Kind::savedState);
}

TEST(LeftoverFinderTest, CollectingStopsWhenCancelled) {
    Fixture f;
    f.dir.write("Library/Caches/com.example.app/x", "1");
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(f.finder.collectResources(source.get_token(), "com.example.app", "App"), Cancelled);
}

TEST(LeftoverFinderTest, ScanTurnsFlaggedRowsIntoGroupedFindings) {
    Fixture f;
    auto present = f.dir.write("Library/Application Support/a.one/state", "abc").parent_path().string();
    // b.two: every file gone, so no group; its position still counts.
    f.leftover("b.two", f.library("Caches/b.two"));
    // c.three: an ignored application; its vanished row stays.
    f.leftover("c.three", f.library("Caches/c.three"));
    f.ignore("bundle_id", "c.three");
    // d.four: folder, file with capital extension, file without extension, a denied path, an
    // ignored folder whose item is gone, and a locked cache name.
    auto folder = f.dir.mkdir("Library/Application Support/Data.bundle").string();
    auto capital = f.dir.write("Library/Preferences/d.four.PLIST", "p").string();
    auto plain = f.dir.write("Library/Logs/README", "r").string();
    auto locked = f.dir.mkdir("Library/Caches/Google").string();
    f.ignore("path", f.library("Ignored"));
    for (const auto& path :
         {folder, capital, plain, locked, std::string("/etc/d.four"), f.library("Ignored/gone")})
        f.leftover("d.four", path, Kind::cache);
    f.leftover("a.one", present, Kind::support);
    // e.five claims a.one's path again: the earlier identifier keeps it.
    f.leftover("e.five", present);
    // An identifier with a quote and a backslash.
    auto odd = f.dir.write("Library/Caches/odd/x", "o").parent_path().string();
    f.leftover("f\"six\\", odd, Kind::cache);
    // Rows that are no leftovers play no part.
    f.db->write({}, [&](Connection& c) {
        c.insert(test::resourceRow("a.zero", present + "-live", Kind::cache, 1, false));
    });

    f.finder.scanLeftovers({}, f.session);

    auto groups = f.groups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "a.one");
    EXPECT_EQ(groups[0].sortOrder, 0);
    EXPECT_EQ(groups[1].name, "d.four");
    EXPECT_EQ(groups[1].sortOrder, 3);
    EXPECT_EQ(groups[1].itemCount, 4);
    EXPECT_EQ(groups[2].name, "f\"six\\");
    EXPECT_EQ(groups[2].sortOrder, 5);
    for (const auto& group : groups) {
        EXPECT_EQ(group.category, FindingCategory::leftover);
        EXPECT_FALSE(group.representativePath);
        EXPECT_EQ(group.sessionId, f.session.id);
    }

    auto findings = f.findings();
    ASSERT_EQ(findings.size(), 6u);
    std::map<std::string, Finding> byPath;
    int64_t dFourBytes = 0;
    for (const auto& finding : findings) {
        byPath[finding.path] = finding;
        if (finding.groupId == groups[1].id)
            dFourBytes += finding.bytes;
    }
    EXPECT_EQ(groups[1].totalBytes, dFourBytes);
    EXPECT_EQ(byPath[present].metadata, R"({"bundle_id":"a.one","resource_kind":"support"})");
    EXPECT_EQ(byPath[present].kind, "folder");
    EXPECT_EQ(byPath[present].displayName, "a.one");
    EXPECT_TRUE(byPath[present].selected);
    EXPECT_EQ(byPath[present].selectionReason, Finding::SelectionReason::smart);
    EXPECT_TRUE(byPath[present].inode);
    EXPECT_TRUE(byPath[present].mtime);
    EXPECT_EQ(byPath[folder].kind, "folder");
    EXPECT_EQ(byPath[capital].kind, "PLIST");
    EXPECT_EQ(byPath[plain].kind, "file");
    EXPECT_TRUE(byPath[locked].locked);
    EXPECT_FALSE(byPath[locked].selected);
    EXPECT_EQ(byPath[locked].selectionReason, Finding::SelectionReason::smart);
    auto oddMeta = nlohmann::json::parse(byPath[odd].metadata);
    EXPECT_EQ(oddMeta["bundle_id"], "f\"six\\");
    EXPECT_EQ(oddMeta["resource_kind"], "cache");

    // Only the vanished row that passed every test is gone.
    auto remaining = f.resourcePaths();
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), f.library("Caches/b.two")), 0);
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), f.library("Caches/c.three")), 1);
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), f.library("Ignored/gone")), 1);
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), "/etc/d.four"), 1);
}

TEST(LeftoverFinderTest, AReinstalledApplicationsFilesAreNoLeftovers) {
    Fixture f;
    auto live = f.dir.write("Library/Caches/com.example.back/x", "live").parent_path().string();
    f.leftover("com.example.back", live, Kind::cache);
    f.leftover("com.example.back", f.library("Caches/com.example.back-gone"), Kind::cache);
    auto app = test::appRow("com.example.back", "Back", "/Applications/Back.app");
    f.db->write({}, [&](Connection& c) { c.insert(app); });

    f.finder.scanLeftovers({}, f.session);

    EXPECT_TRUE(f.groups().empty());
    EXPECT_TRUE(f.findings().empty());
    EXPECT_EQ(f.resourcePaths().size(), 2u);
}

TEST(LeftoverFinderTest, CancelledScanWritesAndDeletesNothing) {
    Fixture f;
    f.leftover("a.gone", f.library("Caches/a.gone"));
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(f.finder.scanLeftovers(source.get_token(), f.session), Cancelled);
    EXPECT_EQ(f.resourcePaths().size(), 1u);
    EXPECT_TRUE(f.groups().empty());

    // With no leftover rows at all the scan stores nothing.
    Fixture empty;
    empty.finder.scanLeftovers({}, empty.session);
    EXPECT_TRUE(empty.groups().empty());
}

TEST(LeftoverFinderTest, MetadataIsValidJsonForAnyIdentifier) {
    struct Case {
        std::string bundleId;
        std::string text;
    };
    const std::vector<Case> cases{
        {"com.example.app", R"({"bundle_id":"com.example.app","resource_kind":"saved_state"})"},
        {"a\"b\\c", R"({"bundle_id":"a\"b\\c","resource_kind":"saved_state"})"},
        {"caf\u00e9/x", "{\"bundle_id\":\"caf\u00e9/x\",\"resource_kind\":\"saved_state\"}"},
        {"line\nbreak", R"({"bundle_id":"line\u000abreak","resource_kind":"saved_state"})"},
    };
    for (const auto& c : cases) {
        auto text = LeftoverFinder::metadata(c.bundleId, Kind::savedState);
        EXPECT_EQ(text, c.text);
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << text;
        EXPECT_EQ(parsed["bundle_id"], c.bundleId);
    }
}
