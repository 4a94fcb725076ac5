/*
 * Builds temporary homes, scans them, uninstalls from them and checks which paths go to the trash
 * and which stay because another application uses them or the ignore list keeps them. An in-memory
 * database carries the state: a scan writes findings under a new session, ticking them sets their
 * selected column, and the uninstall works from that same session, so the scan has to come first.
 * The results are then read from the disk, the run's counters and its log rows. The final test
 * asks FilesInUse directly, with literal paths and owners.
 */
#include "AppFixtures.h"
#include "apps/ApplicationsScanner.h"
#include "apps/FilesInUse.h"
#include "apps/UninstallService.h"
#include "files/DirectoryWalker.h"
#include "models/CleanupLog.h"
#include "models/IgnoreRule.h"
#include "removal/MustStay.h"
#include "platform/Trash.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace kestrova;
using namespace std::chrono_literals;
using test::writeEntry;

namespace {

// A home with its own system folder, scanned and then uninstalled from as the window does.
struct Home {
    // Declared first, so it is destroyed last, after the database and the session that go with its
    // paths.
    test::TempDir dir{"appshome"};
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    // Every scan() replaces this session. findings() and uninstall() go by the current one, so
    // they see the latest scan alone.
    ScanSession session{Module::applications, std::nullopt, true};
    // A fixed clock for the scanner, later than the 2026-01-01 stamps scan() writes, so the order
    // of old and new rows does not depend on when the tests run.
    Date now = *Clock::date("2026-06-01T12:00:00Z");

    // The overrides are set by static calls on AppInventory, so they belong to the process and not
    // to this object. Two homes alive at once would share the folders of the one built last.
    Home() {
        dir.mkdir("user/applications");
        dir.mkdir("share/applications");
        dir.mkdir("system/usr/share/icons");
        AppInventory::overrideHomeFolder(dir.path().string());
        AppInventory::overrideSystemFolder((dir / "system").string());
    }
    // Without this reset the next test in the process would still look into the folders of a
    // finished one.
    ~Home() {
        AppInventory::overrideHomeFolder(std::nullopt);
        AppInventory::overrideSystemFolder(std::nullopt);
    }

    // The name may hold a subfolder, as in "Obsidian/Obsidian-1.5.3.AppImage", which then lies one
    // level below Applications. The ELF content and the 0755 mode make the file look like a
    // program that can be run.
    std::filesystem::path appImage(const std::string& name) {
        auto path = dir.write("Applications/" + name, test::elfBytes(2, true));
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // The user's own launcher of a program in the home.
    void launcher(const std::string& id, const std::string& name, const std::string& exec,
                  const std::string& icon = {}) {
        test::EntryKeys keys{{"Name", name}, {"Exec", exec}};
        // An entry without an icon gets no Icon key at all, rather than an empty one.
        if (!icon.empty())
            keys.emplace_back("Icon", icon);
        writeEntry(dir, "user/applications/" + id + ".desktop", keys);
    }
    // A later scan: a new session, and the earlier stamps made older than the new ones.
    void scan(const std::set<FindingCategory>& excluded = {}) {
        // Ageing the rows and storing the new session happen in one write before the scanner
        // starts. A row the scanner does not come across again keeps its January stamp, which is
        // how the case of a replaced AppImage gets something that was recorded earlier but is no
        // longer there.
        db->write({}, [&](Connection& c) {
            c.execute("UPDATE installed_app SET seen_at = '2026-01-01T00:00:00Z'");
            c.execute("UPDATE app_resource SET seen_at = '2026-01-01T00:00:00Z'");
            // The session row has to be stored before the scan, because the findings are looked up
            // by its id afterwards.
            session = ScanSession(Module::applications, std::nullopt, true);
            c.insert(session);
        });
        // The "no-dpkg" path is created nowhere in the home, so the packages of the machine
        // running the test stay out of the result.
        ApplicationsScanner(
            db, test::fixtureRoots(dir), std::nullopt, dir.path(), [this] { return now; },
            Packages(dir / "no-dpkg"))
            .scan({}, session, excluded);
    }
    std::vector<Finding> findings() {
        return db->read(
            [&](Connection& c) { return c.fetchAll<Finding>("WHERE session_id = ?", session.id); });
    }
    CleanupRun uninstall(const std::function<bool(const Finding&)>& tick) {
        for (const auto& finding : findings())
            db->write({}, [&](Connection& c) {
                // Writes 0 as well as 1, so tick alone decides: a finding the scan had already
                // selected is cleared when tick turns it down.
                c.execute("UPDATE finding SET selected = ? WHERE id = ?", tick(finding) ? 1 : 0, finding.id);
            });
        // The trash folder lies inside the temporary home, so files removed by a test do not end
        // up in the trash of the user running it.
        auto trash = std::make_shared<Trash>((dir / "Trash").string(), ::getuid(),
                                             [](const std::string&) { return std::string(); });
        // The engines point at programs and a bus address under names the fixture never creates,
        // so no Flatpak, PackageKit, dpkg or snap of the machine takes part.
        UninstallService::Engines engines{Flatpak(dir / "no-flatpak"),
                                          PackageKit(std::string("unix:path=/nonexistent")),
                                          Packages(dir / "no-dpkg"), dir / "no-snap"};
        return UninstallService(db, trash, 300ms, engines).uninstall({}, session);
    }
    // As the settings window's Add File… and Add Folder… put it on the ignore list.
    void ignore(const std::string& relative) {
        // The rule carries "system_junk" although these runs belong to Module::applications, and
        // the cases expect it to hold all the same. The path is handed over as spelled, links
        // included, which the link cases below depend on.
        db->write({}, [&](Connection& c) {
            c.insert(IgnoreRule("system_junk", "path", (dir / relative).string(), "settings"));
        });
    }
    std::vector<CleanupLog> logs(const std::string& runId) {
        return db->read([&](Connection& c) { return c.fetchAll<CleanupLog>("WHERE run_id = ?", runId); });
    }
};

// Expected sizes come from the walker's own count instead of the lengths written, so they hold
// however it counts folders and disk blocks.
int64_t measured(const std::filesystem::path& path) {
    return DirectoryWalker::size(path.string()).bytes;
}

std::function<bool(const Finding&)> leftovers() {
    return [](const Finding& finding) { return finding.category == FindingCategory::leftover; };
}
// The lambda outlives this call because a Case stores it, so the name is captured by copy; a
// reference would dangle.
std::function<bool(const Finding&)> app(const std::string& displayName) {
    return [=](const Finding& finding) {
        return finding.category == FindingCategory::app && finding.displayName == displayName;
    };
}

} // namespace

// What an uninstall or a leftover run takes is the application's alone: a folder another version
// or another copy of it uses, another theme's or another entry's icon, an interpreter's own folder
// and what the ignore list keeps stay.
TEST(FilesInUseTest, WhatGoesToTheTrashAndWhatStays) {
    // Rows are filled by position, so a field inserted in the middle shifts the values of every
    // row. The fields from ignored onwards have defaults and may be left off.
    struct Case {
        const char* label;
        std::function<void(Home&)> before;
        // Between a first and a second scan; none: one scan.
        std::function<void(Home&)> between;
        // Goes to the second scan alone; the first one runs with nothing excluded, so this has no
        // effect in a case without a between step.
        std::set<FindingCategory> excluded;
        // Used twice: to pick the findings whose sizes are checked, and to select what the
        // uninstall takes.
        std::function<bool(const Finding&)> tick;
        // Paths that must be gone. The length of this list is also the expected number of removed
        // items, so a folder taken whole is listed once. A folder taken in part is represented by
        // one file that went: data.bin stands for the krita folder, and soft.kpp is not listed
        // beside it.
        std::vector<std::string> trashed;
        // Paths that must still exist after the run and that no leftover finding may cover before
        // it.
        std::vector<std::string> stay;
        // Put on the ignore list before the scans, and after them.
        std::vector<std::string> ignored = {};
        // Rules added here are unknown to the scan, so the uninstall itself has to notice them.
        // That is why these cases expect a skipped item and a kept row, where a rule on the same
        // folder made before the scan expects neither.
        std::vector<std::string> ignoredLater = {};
        // Rows of the run and the first path the ignore list kept of each.
        std::vector<std::pair<std::string, std::string>> kept = {};
        // Counts items left whole. A folder that loses some files and keeps an ignored one counts
        // as removed, so it adds nothing here.
        int64_t skipped = 0;
        // What the scan counts of the ticked application's files, measured before the run.
        std::function<int64_t(const Home&)> filesBytes = {};
    };
    // Krita's own folder: a file of its own and what the user keeps in it.
    auto krita = [](Home& h) {
        // The three files differ in length, so leaving the wrong one out of the sum shows up in
        // the byte checks.
        h.appImage("Krita-5.2.AppImage");
        h.dir.write(".local/share/krita/data.bin", std::string(20000, 'd'));
        h.dir.write(".local/share/krita/keep.kra", std::string(9000, 'k'));
        h.dir.write(".local/share/krita/brushes/soft.kpp", std::string(7000, 'b'));
    };
    const std::vector<Case> cases{
        {"an AppImage replaced by a newer version",
         [](Home& h) {
             // The first scan ties the obsidian folder to 1.5.3. By the second, that image is gone
             // and 1.6.0 is there, so the folder has a new user and must not be offered, although
             // the application it was recorded for has disappeared.
             h.appImage("Obsidian-1.5.3.AppImage");
             h.dir.write(".config/obsidian/obsidian.json", "{}");
         },
         [](Home& h) {
             h.appImage("Obsidian-1.6.0.AppImage");
             std::filesystem::remove(h.dir / "Applications/Obsidian-1.5.3.AppImage");
         },
         {},
         leftovers(),
         {},
         {".config/obsidian/obsidian.json", "Applications/Obsidian-1.6.0.AppImage"}},
        {"an AppImage replaced by a newer version, scanned for leftovers only",
         [](Home& h) {
             h.appImage("Obsidian-1.5.3.AppImage");
             h.dir.write(".config/obsidian/obsidian.json", "{}");
         },
         [](Home& h) {
             // With applications excluded from the second scan, the newer image still has to be
             // recognised as a user of the folder. The "-x86_64" in its name must not hide that it
             // is the same program.
             h.appImage("Obsidian-1.6.0-x86_64.AppImage");
             std::filesystem::remove(h.dir / "Applications/Obsidian-1.5.3.AppImage");
         },
         {FindingCategory::app},
         leftovers(),
         {},
         {".config/obsidian/obsidian.json"}},
        {"an AppImage removed with nothing like it installed",
         [](Home& h) {
             // The counterpart of the two cases above: no other image remains, so the recorded
             // folder is a true leftover and goes whole, as one item.
             h.appImage("Lumenpad-1.0.AppImage");
             h.dir.write(".config/lumenpad/settings.ini", "s");
         },
         [](Home& h) { std::filesystem::remove(h.dir / "Applications/Lumenpad-1.0.AppImage"); },
         {},
         leftovers(),
         {".config/lumenpad"},
         {}},
        {"two versions side by side",
         [](Home& h) {
             h.appImage("Obsidian-1.4.16.AppImage");
             h.appImage("Obsidian-1.5.3.AppImage");
             h.dir.write(".config/obsidian/obsidian.json", "{}");
         },
         {},
         {},
         [](const Finding& finding) {
             // Selects by path, so that 1.5.3 stays unticked whatever display names the two
             // versions carry.
             return finding.category == FindingCategory::app &&
                    finding.path.ends_with("Obsidian-1.4.16.AppImage");
         },
         {"Applications/Obsidian-1.4.16.AppImage"},
         {".config/obsidian/obsidian.json", "Applications/Obsidian-1.5.3.AppImage"}},
        {"a user icon theme holding the app's icon name",
         [](Home& h) {
             auto image = h.appImage("Obsidian-1.5.3.AppImage");
             // The entry is tied to the image by its Exec line, so it goes together with the image
             // even though its file name starts with a prefix of its own.
             writeEntry(h.dir, "user/applications/appimagekit_0a1b-Obsidian.desktop",
                        {{"Name", "Obsidian"}, {"Exec", image.string() + " %U"}, {"Icon", "obsidian"}});
             // hicolor is the fallback theme into which applications install their own icons, so
             // this file goes with the application. The files of the same name in the two Papirus
             // folders are part of those themes and stay.
             h.dir.write(".local/share/icons/hicolor/256x256/apps/obsidian.png", "png");
             h.dir.write(".local/share/icons/Papirus/48x48/apps/obsidian.svg", "svg");
             h.dir.write(".local/share/icons/Papirus-Dark/64x64/apps/obsidian.svg", "svg");
         },
         {},
         {},
         app("Obsidian"),
         {"Applications/Obsidian-1.5.3.AppImage", "user/applications/appimagekit_0a1b-Obsidian.desktop",
          ".local/share/icons/hicolor/256x256/apps/obsidian.png"},
         {".local/share/icons/Papirus/48x48/apps/obsidian.svg",
          ".local/share/icons/Papirus-Dark/64x64/apps/obsidian.svg"}},
        {"two launchers sharing a stock icon",
         [](Home& h) {
             auto notes = test::installProgram(h.dir / "bin/pocket-notes");
             auto pad = test::installProgram(h.dir / "bin/scratchpad");
             h.launcher("pocket-notes", "Pocket Notes", notes.string(), "accessories-text-editor");
             // The second launcher names the same icon, so the hicolor file is still needed after
             // Pocket Notes has gone. The configuration folder is named after Pocket Notes alone
             // and goes.
             h.launcher("scratchpad", "Scratchpad", pad.string(), "accessories-text-editor");
             h.dir.write(".local/share/icons/hicolor/48x48/apps/accessories-text-editor.png", "png");
             h.dir.write(".local/share/icons/Papirus/48x48/apps/accessories-text-editor.svg", "svg");
             h.dir.write(".config/pocket-notes/notes.db", "n");
         },
         {},
         {},
         app("Pocket Notes"),
         {"user/applications/pocket-notes.desktop", "bin/pocket-notes", ".config/pocket-notes"},
         {".local/share/icons/hicolor/48x48/apps/accessories-text-editor.png",
          ".local/share/icons/Papirus/48x48/apps/accessories-text-editor.svg",
          "user/applications/scratchpad.desktop", "bin/scratchpad"}},
        {"a launcher whose icon the system's theme carries",
         [](Home& h) {
             auto notes = test::installProgram(h.dir / "bin/pocket-notes");
             h.launcher("pocket-notes", "Pocket Notes", notes.string(), "accessories-text-editor");
             // No second launcher shares the icon here. That the system's own theme has an icon of
             // this name is enough to keep the user's hicolor copy. The path lies below the folder
             // Home passes to overrideSystemFolder.
             h.dir.write("system/usr/share/icons/Adwaita/scalable/apps/accessories-text-editor.svg", "svg");
             h.dir.write(".local/share/icons/hicolor/48x48/apps/accessories-text-editor.png", "png");
         },
         {},
         {},
         app("Pocket Notes"),
         {"user/applications/pocket-notes.desktop", "bin/pocket-notes"},
         {".local/share/icons/hicolor/48x48/apps/accessories-text-editor.png"}},
        {"a bash script.sh launcher beside ~/.local/state/bash",
         [](Home& h) {
             auto script = h.dir.write("bin/backup-docs.sh", "#!/bin/sh\n");
             // The Exec line begins with the interpreter, so taking its first word for the
             // application's name would claim the shell's own history folder. The cache folder
             // carries the name of the launcher and of the script and goes, while the script
             // itself stays.
             h.launcher("backup-docs", "Backup", "bash " + script.string());
             h.dir.write(".local/state/bash/history", "ls\n");
             h.dir.write(".cache/backup-docs/last-run", "x");
         },
         {},
         {},
         app("Backup"),
         {"user/applications/backup-docs.desktop", ".cache/backup-docs"},
         {".local/state/bash/history", "bin/backup-docs.sh"}},
        {"an ignored file inside the app's own folder",
         krita,
         {},
         {},
         app("Krita"),
         {"Applications/Krita-5.2.AppImage", ".local/share/krita/data.bin"},
         {".local/share/krita/keep.kra"},
         {".local/share/krita/keep.kra"},
         {},
         {{".local/share/krita", ".local/share/krita/keep.kra"}},
         0,
         [](const Home& h) {
             // The ignored file stays on disk, so it must not count as space gained: the expected
             // figure is the whole folder less keep.kra.
             return measured(h.dir / ".local/share/krita") - measured(h.dir / ".local/share/krita/keep.kra");
         }},
        {"an ignored file inside the app's own folder, put on the list by a link to that folder",
         [krita](Home& h) {
             krita(h);
             // A relative link target is resolved from the folder holding the link, here the home,
             // so KritaData leads to the krita folder. The rule names the file through the link,
             // yet the log row is expected to give its real path.
             std::filesystem::create_directory_symlink(".local/share/krita", h.dir / "KritaData");
         },
         {},
         {},
         app("Krita"),
         {"Applications/Krita-5.2.AppImage", ".local/share/krita/data.bin"},
         {".local/share/krita/keep.kra"},
         {"KritaData/keep.kra"},
         {},
         {{".local/share/krita", ".local/share/krita/keep.kra"}},
         0,
         [](const Home& h) {
             return measured(h.dir / ".local/share/krita") - measured(h.dir / ".local/share/krita/keep.kra");
         }},
        {"an ignored folder inside the app's own folder",
         krita,
         {},
         {},
         app("Krita"),
         {"Applications/Krita-5.2.AppImage", ".local/share/krita/data.bin"},
         {".local/share/krita/brushes/soft.kpp"},
         {".local/share/krita/brushes"},
         {},
         {{".local/share/krita", ".local/share/krita/brushes"}},
         0,
         [](const Home& h) {
             // The whole ignored folder is left out of the sum, and the log row names that folder
             // rather than soft.kpp inside it.
             return measured(h.dir / ".local/share/krita") - measured(h.dir / ".local/share/krita/brushes");
         }},
        {"the app's own folder on the ignore list",
         krita,
         {},
         {},
         app("Krita"),
         {"Applications/Krita-5.2.AppImage"},
         {".local/share/krita/data.bin", ".local/share/krita/keep.kra"},
         {".local/share/krita"},
         {},
         {},
         0,
         [](const Home&) { return int64_t{0}; }},
        {"the app's own folder put on the ignore list after the scan",
         krita,
         {},
         {},
         app("Krita"),
         {"Applications/Krita-5.2.AppImage"},
         {".local/share/krita/data.bin", ".local/share/krita/keep.kra"},
         {},
         {".local/share/krita"},
         {{".local/share/krita", ".local/share/krita"}},
         1},
        {"the app's own folder put on the ignore list as a link to it",
         [krita](Home& h) {
             krita(h);
             // Ignoring the link must protect the folder it leads to, and the link itself must
             // stay as well. Since the rule is there before the scan, the application's files
             // count as 0 bytes and only the image is removed.
             std::filesystem::create_directory_symlink(".local/share/krita", h.dir / "PaintData");
         },
         {},
         {},
         app("Krita"),
         {"Applications/Krita-5.2.AppImage"},
         {".local/share/krita/data.bin", ".local/share/krita/keep.kra", "PaintData"},
         {"PaintData"},
         {},
         {},
         0,
         [](const Home&) { return int64_t{0}; }},
        {"the app's own folder put on the ignore list as a link to it after the scan",
         [krita](Home& h) {
             krita(h);
             // Same link, but the rule arrives after the scan: the folder is then skipped during
             // the run, and its row names the real folder instead of PaintData.
             std::filesystem::create_directory_symlink(".local/share/krita", h.dir / "PaintData");
         },
         {},
         {},
         app("Krita"),
         {"Applications/Krita-5.2.AppImage"},
         {".local/share/krita/data.bin", ".local/share/krita/keep.kra", "PaintData"},
         {},
         {"PaintData"},
         {{".local/share/krita", ".local/share/krita"}},
         1},
        {"an ignored file put on the list through a link removed since",
         [krita](Home& h) {
             krita(h);
             std::filesystem::create_directory_symlink(".local/share/krita", h.dir / "KritaData");
             // The rule is added here and not through the ignored list, because the link has to
             // exist when the rule is stored and be gone before the scan. By then the link can no
             // longer be followed, and keep.kra must be kept all the same.
             h.ignore("KritaData/keep.kra");
             std::filesystem::remove(h.dir / "KritaData");
         },
         {},
         {},
         app("Krita"),
         {"Applications/Krita-5.2.AppImage", ".local/share/krita/data.bin"},
         {".local/share/krita/keep.kra"},
         {},
         {},
         {{".local/share/krita", ".local/share/krita/keep.kra"}},
         0,
         [](const Home& h) {
             return measured(h.dir / ".local/share/krita") - measured(h.dir / ".local/share/krita/keep.kra");
         }},
        {"one AppImage file name in two folders",
         [](Home& h) {
             h.appImage("Obsidian-1.5.3.AppImage");
             h.appImage("Obsidian/Obsidian-1.5.3.AppImage");
             h.dir.write(".config/obsidian/obsidian.json", "{}");
         },
         {},
         {},
         [](const Finding& finding) {
             // The suffix includes "Applications/", so the copy in the subfolder, which ends in
             // "Obsidian/Obsidian-1.5.3.AppImage", does not match.
             return finding.category == FindingCategory::app &&
                    finding.path.ends_with("Applications/Obsidian-1.5.3.AppImage");
         },
         {"Applications/Obsidian-1.5.3.AppImage"},
         {".config/obsidian/obsidian.json", "Applications/Obsidian/Obsidian-1.5.3.AppImage"}},
    };
    for (const auto& c : cases) {
        // A new home for every case, so neither rows, rules nor files carry over from the one
        // before.
        Home h;
        c.before(h);
        for (const auto& path : c.ignored)
            h.ignore(path);
        h.scan();
        if (c.between) {
            c.between(h);
            h.scan(c.excluded);
        }
        if (c.filesBytes) {
            // Has to be measured before the uninstall, while the files are still in place.
            const int64_t expected = c.filesBytes(h);
            for (const auto& finding : h.findings())
                if (c.tick(finding)) {
                    EXPECT_EQ(finding.metaValue("resources_bytes"), nlohmann::json(expected)) << c.label;
                    // A finding's bytes are the image plus its counted files, so taking the files'
                    // share away must leave exactly bundle_bytes.
                    EXPECT_EQ(nlohmann::json(finding.bytes - expected), finding.metaValue("bundle_bytes"))
                        << c.label;
                }
        }
        for (const auto& path : c.ignoredLater)
            h.ignore(path);
        // Nothing that stays is offered as a leftover in the first place.
        for (const auto& finding : h.findings()) {
            if (finding.category != FindingCategory::leftover)
                continue;
            for (const auto& path : c.stay) {
                // A finding covers a path when it is that path or a folder above it: an offered
                // ".config/obsidian" would take obsidian.json along, so it fails here.
                EXPECT_FALSE((h.dir / path).string().starts_with(finding.path))
                    << c.label << ": " << finding.path << " offered";
            }
        }
        auto run = h.uninstall(c.tick);
        EXPECT_EQ(run.itemsFailed, 0) << c.label;
        EXPECT_EQ(run.itemsSkipped, c.skipped) << c.label;
        const auto logs = h.logs(run.id);
        for (const auto& log : logs) {
            auto kept = std::find_if(c.kept.begin(), c.kept.end(), [&](const auto& row) {
                return (h.dir / row.first).string() == log.path;
            });
            // A row listed in kept must carry keptText followed by the full path of what was kept,
            // such as keep.kra for the krita row. The other rows must have no error at all.
            EXPECT_EQ(log.error, kept == c.kept.end()
                                     ? std::nullopt
                                     : std::optional(MustStay::keptText + (h.dir / kept->second).string()))
                << c.label << ": " << log.path;
        }
        // The loop above judges only rows that were logged, so a kept row missing altogether would
        // pass it; this one catches that.
        for (const auto& [row, keptPath] : c.kept)
            EXPECT_TRUE(
                std::any_of(logs.begin(), logs.end(),
                            [&](const CleanupLog& log) { return log.path == (h.dir / row).string(); }))
                << c.label << ": no row for " << row;
        for (const auto& path : c.trashed)
            EXPECT_FALSE(std::filesystem::exists(h.dir / path)) << c.label << ": " << path << " stayed";
        // exists() follows links, so PaintData passes only while both the link and the folder
        // behind it are there.
        for (const auto& path : c.stay)
            EXPECT_TRUE(std::filesystem::exists(h.dir / path)) << c.label << ": " << path << " went";
        EXPECT_EQ(run.itemsRemoved, static_cast<int64_t>(c.trashed.size())) << c.label;
    }
}

// The scan says how many of an application's files another application uses: they stay with it,
// and what removing the application frees leaves them out.
TEST(FilesInUseTest, SharedFilesAreCountedAndLeftOutOfTheBytes) {
    Home h;
    h.appImage("Obsidian-1.4.16.AppImage");
    h.appImage("Obsidian-1.5.3.AppImage");
    h.dir.write(".config/obsidian/obsidian.json", std::string(9000, 's'));
    h.scan();
    auto apps = h.findings();
    // Exactly the two versions and no leftover finding. The test stops here otherwise, as the
    // checks below take every finding for an application.
    ASSERT_EQ(apps.size(), 2u);
    for (const auto& finding : apps) {
        // The one shared entry is the obsidian folder, reported for both versions. Since neither
        // would free it alone, its 9000 characters add nothing and a finding's bytes equal its
        // image's.
        EXPECT_EQ(ApplicationsScanner::sharedFiles(finding), 1) << finding.path;
        EXPECT_EQ(finding.metaValue("resources_bytes"), nlohmann::json(0)) << finding.path;
        EXPECT_EQ(finding.bytes, finding.metaValue("bundle_bytes")) << finding.path;
    }

    // Both versions in one run: once neither is left, the folder goes with the second.
    auto run = h.uninstall([](const Finding& finding) { return finding.category == FindingCategory::app; });
    // Two images and the shared folder make three. The folder is free only after both images have
    // gone, so the scan's answer that it is shared cannot simply be reused during the run.
    EXPECT_EQ(run.itemsRemoved, 3);
    EXPECT_FALSE(std::filesystem::exists(h.dir / ".config/obsidian"));
}

// The second argument of usedByOther names the owners to disregard, typically those being removed.
// A path counts as used when an owner outside that set has recorded it, a folder above it or
// something below it.
TEST(FilesInUseTest, APathIsInUseWhenAnotherAppRecordsItOrWhatIsAboveOrBelowIt) {
    FilesInUse used;
    used.add("a", "/h/.config/shared");
    used.add("b", "/h/.config/shared");
    used.add("b", "/h/.cache/b/inner");
    // No data path is recorded for this image, so the match rests on its name: "Tool", without
    // version and architecture, claims entries called tool in any case, but not toolbox.
    used.addAppImage("Tool-2.0.AppImage", "/h/Applications/Tool-2.0-x86_64.AppImage");
    struct Case {
        const char* path;
        std::set<std::string> apart;
        bool used;
    };
    // For /h/.config/shared, setting "a" apart still leaves "b", so it is used; setting both apart
    // frees it. /h/.cache/b is used because "b" recorded the inner folder below it, while
    // /h/.cache/bb merely starts with the same letters, so whole path components have to match.
    const std::vector<Case> cases{
        {"/h/.config/shared", {"a"}, true},
        {"/h/.config/shared", {"a", "b"}, false},
        {"/h/.config/shared/sub", {"a"}, true},
        {"/h/.cache/b", {"a"}, true},
        {"/h/.cache/b", {"b"}, false},
        {"/h/.cache/bb", {}, false},
        {"/h/.config/tool", {}, true},
        {"/h/.local/share/icons/hicolor/48x48/apps/Tool.png", {}, true},
        {"/h/.config/tool", {"Tool-2.0.AppImage"}, false},
        {"/h/.config/toolbox", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(used.usedByOther(c.path, c.apart), c.used) << c.path;
}
