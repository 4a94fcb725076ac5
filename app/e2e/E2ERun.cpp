/*
 * Drives a running AppStore through scans, removals, settings changes and a restart over planted
 * files, and records a named pass or fail for each behaviour it looks at. One harness object
 * carries the store, the folders and the results from step to step, and some steps judge what an
 * earlier one left behind, so their order is fixed. A step calls the store, lets the event loop
 * run until a phase is reached or the jobs are done, then compares the snapshot, the database rows
 * and the files on disk. Cleanup of the planted folders and the report follow even when a step
 * throws. The process ends with status 0 when no check failed and 1 otherwise.
 */
#include "e2e/E2ERun.h"

#include "e2e/E2EFixtures.h"
#include "e2e/E2EGuard.h"
#include "e2e/E2EIsolation.h"
#include "e2e/E2EReport.h"
#include "e2e/E2ESystemApps.h"
#include "e2e/E2EText.h"
#include "e2e/E2EWait.h"
#include "models/IgnoreRuleModel.h"
#include "screens/module/ModuleScreenText.h"
#include "screens/module/RunViews.h"
#include "screens/omnisweep/OmnisweepText.h"
#include "screens/omnisweep/OmnisweepTiles.h"
#include "state/AppEnvironment.h"
#include "state/AppStore.h"
#include "state/ModuleRun.h"
#include "state/ModuleSpec.h"
#include "state/JobPool.h"
#include "state/MonitorStore.h"
#include "state/UserDefaults.h"

#include "apps/AppInventory.h"
#include "cleanup/Format.h"
#include "database/AppDatabase.h"
#include "database/EnumText.h"
#include "files/DirectoryWalker.h"
#include "files/SafetyRules.h"
#include "platform/SystemFolders.h"
#include "models/CleanupLog.h"
#include "models/CleanupRun.h"
#include "models/IgnoreRule.h"
#include "models/InstalledApp.h"
#include "models/SessionSnapshot.h"
#include "platform/Trash.h"
#include "removal/MustStay.h"
#include "removal/RunJournal.h"
#include "startup/PerformanceScanner.h"
#include "startup/PerformanceService.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kestrova::app::E2EMode {
namespace {

namespace fs = std::filesystem;
using design::AppModule;
using Phase = ModuleRun::Phase;
using Category = FindingCategory;
using namespace E2EFixtures;
using E2EText::boolean;
using E2EText::list;

// How long an operation that is awaited (a selection change, a map level, a definitions update) may
// take before the run goes on and lets the next check judge what came of it.
constexpr double settleLimit = 60;

// There is no default case, so a compiler that checks switches over enums can point at a newly
// added phase. The text after the switch answers for a value outside the enum.
std::string phaseName(Phase phase) {
    switch (phase) {
    case Phase::idle:
        return "idle";
    case Phase::scanning:
        return "scanning";
    case Phase::results:
        return "results";
    case Phase::manager:
        return "manager";
    case Phase::running:
        return "running";
    case Phase::done:
        return "done";
    }
    return "unknown";
}

std::vector<std::string> displayNames(const std::vector<Finding>& findings) {
    std::vector<std::string> names;
    for (const auto& finding : findings)
        names.push_back(finding.displayName);
    return names;
}

// The settings' Ignore List, changed as its Add File… and Reset buttons change it; each change is
// awaited until the list has loaded it.
class IgnoreListSettings {
public:
    // The signal is connected before the store is handed over, so the load that setStore brings
    // about is counted as number 1 even if it ends before the wait begins.
    explicit IgnoreListSettings(AppStore& store) {
        QObject::connect(&model_, &DatabaseListModel::loaded, [this] { ++loads_; });
        model_.setStore(&store);
        loaded(1);
    }
    void add(const fs::path& path) {
        // The number to wait for is fixed before the change is made. With one load behind it this
        // waits for the second, and a load that finishes within the call still counts.
        const int next = loads_ + 1;
        model_.add(QString::fromStdString(path.string()));
        loaded(next);
    }
    void reset() {
        const int next = loads_ + 1;
        model_.reset();
        loaded(next);
    }

private:
    // Compares with >= because a further load may push the counter past the wanted number before
    // it is looked at. The answer of the wait is dropped: after settleLimit the run goes on, and
    // the check that follows shows whether the rule was in force.
    void loaded(int count) {
        E2EWait::until(
            settleLimit, &model_, &DatabaseListModel::loaded, [&] { return loads_ >= count; }, 20);
    }

    IgnoreRuleModel model_;
    int loads_ = 0;
};

// The rows a removal run wrote, in the order it wrote them; empty when they cannot be read.
std::vector<CleanupLog> logRows(const std::shared_ptr<AppDatabase>& db, const std::string& runId) {
    if (!db)
        return {};
    try {
        // The database and the id are captured by value, so the shared pointer keeps the database
        // alive for as long as the read takes on the other thread. The inner lambda can use a
        // reference, as it runs within the outer one.
        return E2EWait::offThread([db, runId] {
            return db->read([&](Connection& connection) {
                return connection.fetchAll<CleanupLog>("WHERE run_id = ? ORDER BY rowid", runId);
            });
        });
    } catch (const std::exception&) {
        return {};
    }
}

// Gives one row as path, action, bytes and outcome, for example "/h/a.log deleted 120 ok". A row
// that is ok can carry an error text too: F02-H1d expects a note there about a file the Ignore
// List kept, so the text is shown whatever the outcome.
std::string rowText(const CleanupLog& row) {
    return row.path + " " + row.action + " " + std::to_string(row.bytes) + (row.ok ? " ok" : " not ok") +
           (row.error ? " (" + *row.error + ")" : std::string());
}

std::vector<std::string> rowTexts(const std::vector<CleanupLog>& rows) {
    std::vector<std::string> texts;
    for (const auto& row : rows)
        texts.push_back(rowText(row));
    return texts;
}

// Holds what the steps share: the store, the planted folders, the results so far and a few
// observations that are judged later. The steps are no independent tests. They rebuild the home
// when they need fresh files, but the store, its settings and its database carry over from one to
// the next.
class Harness {
public:
    // The store is held by reference and must outlive the harness. The scan home is left unset
    // here, as execute has to agree to it first.
    Harness(AppStore& store, fs::path directory) : store_(store), directory_(std::move(directory)) {}

    int execute();

private:
    // ---- the services every step uses ----------------------------------------------------
    void check(std::string name, bool ok, std::string detail) {
        // Results stay in the order in which they were recorded, and the report and the console
        // lines keep that order. A failed check does not stop the step it belongs to.
        results_.push_back({std::move(name), ok, std::move(detail)});
    }
    // The pointer is used without a test, so the store must have a run for each module asked for
    // here.
    ModuleRun& runOf(AppModule module) { return *store_.run(module); }
    Phase phase(AppModule module) { return runOf(module).phase(); }
    std::string phaseText(AppModule module) { return phaseName(phase(module)); }
    bool wait(double seconds, const std::function<bool()>& condition) {
        return E2EWait::until(seconds, condition);
    }
    // A time-out is no error by itself. The steps drop the answer and read the phase again in the
    // check that follows, so a scan that hangs shows up there with the phase it was stuck in.
    bool waitForPhase(AppModule module, Phase wanted, double seconds) {
        return wait(seconds, [&] { return phase(module) == wanted; });
    }
    // The run's current snapshot; kept alive by the harness until the next read replaces it.
    const SessionSnapshot* snapshot(AppModule module) {
        // The pointer handed out, and a Finding pointer that findByName takes from it, may end
        // with the next call for any module, since that call replaces held_. Steps that need a row
        // for longer copy it.
        held_ = runOf(module).snapshot();
        return held_.get();
    }
    std::shared_ptr<AppDatabase> database() { return store_.db(); }
    // The store's operations start their work and return; this lets the event loop run until every
    // job they started and every result those jobs posted back has been handled.
    void settle() {
        E2EWait::until(
            settleLimit, [] { return JobPool::shared().idle(); }, 5);
    }
    // A done view's headline and statistic lines as the user reads them.
    static std::string doneWords(const DoneView& view) {
        // Builds one line such as "headline; first (second); first (second)". The policy checks
        // search this string for words, so it must hold both parts of each statistic line, not the
        // headline alone.
        std::string words = view.headline;
        for (const auto& line : view.stats)
            words += "; " + line.primary + " (" + line.secondary + ")";
        return words;
    }
    // Returns the first row with exactly this display name, or null when there is no snapshot or
    // no such row. The pointer lies inside the held snapshot and is good until the next snapshot
    // read.
    const Finding* findByName(AppModule module, std::string_view name) {
        const auto* snap = snapshot(module);
        if (!snap)
            return nullptr;
        for (const auto& finding : snap->findings)
            if (finding.displayName == name)
                return &finding;
        return nullptr;
    }

    // Lets the event loop run for `seconds`, or only until the module's scan has finished its
    // first part. A scan of the small fixture home can end within the pause, and a Stop after its
    // end would test nothing: this way the Stop lands while the later parts still run.
    void pauseWhileScanning(AppModule module, double seconds) {
        auto* run = &runOf(module);
        QEventLoop loop;
        // The timer bounds the pause, so a scan that reports no progress cannot hold the run here:
        // 0.3 seconds become 300 ms.
        QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        // The loop is the context object of this connection, so the connection ends with the loop
        // and the lambda's reference to it cannot be used later. Each change looks through all
        // parts, so a part that had finished before the connection was made is noticed at the next
        // change.
        QObject::connect(run, &ModuleRun::moduleProgressChanged, &loop, [run, &loop] {
            for (const auto& [part, state] : run->moduleProgress())
                if (state == AppStore::doneText)
                    loop.quit();
        });
        loop.exec();
    }

    // The question the screens ask before a removal of these categories, under the policy in force.
    std::string question(AppModule module, std::span<const Category> categories) {
        // The policy and the Ignore List are read at the moment of the call. The question must
        // therefore be asked while the policy under test is set, after the ticking and before the
        // clean, which is where the callers place it.
        return RunViews::runQuestion(snapshot(module), categories, store_.cleanupPolicy(),
                                     store_.keptByIgnoreList().get());
    }
    // A Cleanup scan of a freshly planted home with only the user log ticked, then a run of it;
    // `beforeClean` runs between the ticking and the run. Leaves the run in its done phase.
    void cleanUserLogAlone(const std::function<void()>& beforeClean);

    // One Cleanup run of the user log with the Trash policy on: whether the log went to the
    // Trash with its record.
    struct Verdict {
        bool ok = false;
        std::string detail;
    };
    Verdict trashPolicyRun();
    // One Cleanup run of the user log with the delete policy on, nothing of the Trash or the system
    // ticked: whether it asked the plain question of deleting it for good, and did.
    Verdict deletePolicyRun();
    // One Cleanup run whose only item was saved over after the scan, so it skips everything:
    // whether its done view says nothing was done.
    Verdict nothingDoneRun();

    // ---- the steps -------------------------------------------------------------------------
    void oneScanRunAndClean();
    // Needs oneScanRunAndClean before it, whose log actions, done words and question it judges
    // together with its own runs. Later it goes through a stopped scan, a partial clean and an
    // ignored row.
    void stopRestartPolicySelectionIgnore();
    void leftoversClutterDiskMap();
    // Called from within leftoversClutterDiskMap, between the planted leftover and the clutter
    // scan. It plants its applications anew and takes its Ignore List entries back at its end.
    void uninstallTakesOnlyTheAppsOwn();
    // Works on two stores of its own over a database file, apart from store_, and does its own
    // scans.
    void interruptedRunRecovered();
    // Judges the Protection scan that leftoversClutterDiskMap leaves in its results phase, so
    // nothing between the two steps may start that module over.
    void protectionExclusionsPerformanceMonitors();

    AppStore& store_;
    fs::path directory_;
    // Stays empty until execute has accepted the scan home. This folder is emptied and removed
    // whole, so it must not be set from anything the guard has refused.
    fs::path home_;
    // Lies inside the run's directory, not in the scan home, so rebuilding the home leaves it
    // alone. It is removed at the end, while the directory around it stays for the report.
    fs::path clutter_;
    std::vector<Result> results_;
    // The actions of the first removal's log rows; absent when they were not read.
    std::optional<std::vector<std::string>> logActions_;
    // The words of that removal's done view, which deleted what it removed.
    std::string deletedRunWords_;
    // The questions asked before that removal (the delete policy) and before the Trash policy's.
    std::string deleteQuestion_;
    std::string trashQuestion_;
    std::shared_ptr<const SessionSnapshot> held_;
};

// Goes through four stages: agree to the folders, run the steps, undo and remove what was set up,
// and give out the results. Later stages do not depend on earlier success, so a refused or aborted
// run still ends with console lines and a status.
int Harness::execute() {
    auto inputs = E2EGuard::fromEnvironment();
    // The comparison below uses inputs.scanHome without a test, which relies on the guard refusing
    // when it is not set. Both paths are normalised as text first, so "/a/x/../b" and "/a/b" count
    // as the same, while links on disk are not followed.
    auto refusal = E2EGuard::refusal(inputs);
    // The store takes its scan home from the same variable; a store that read it differently
    // must not have its home emptied either.
    if (!refusal &&
        fs::path(store_.scanHome()).lexically_normal() != fs::path(*inputs.scanHome).lexically_normal())
        refusal =
            "refused to start: the scan home in use (" + store_.scanHome() + ") is not KESTROVA_E2E_HOME";

    // Tells the cleanup further down whether the folders and overrides were set at all. After a
    // refusal it stays false, so no scan home is removed.
    bool ranSteps = false;
    if (refusal) {
        // The refusal is recorded as a failed check because an empty list counts as passed;
        // without it a refused run would end with status 0.
        check("HARNESS", false, *refusal);
    } else {
        std::error_code ignored;
        fs::create_directories(directory_, ignored);
        home_ = fs::path(store_.scanHome());
        clutter_ = directory_ / "clutter";
        // The steps begin with the Trash policy off, so the first removal deletes for good.
        // trashPolicyRun turns it on for its one run and off again, and the checks after it rely
        // on that.
        UserDefaults::standard().setVolatileDomain(
            {{std::string(UserDefaults::cleanupPolicyTrashKey), false}});
        ranSteps = true;
        // The system applications' folders stand below the scan home, where the run may write, and
        // so do the system caches and logs: with the helper enabled, a Cleanup run would otherwise
        // tick and remove this machine's own.
        AppInventory::overrideSystemFolder((home_ / std::string(E2ESystemApps::systemFolder)).string());
        // The inventory must look into the planted home as well, before the first scan. Set
        // together with the other overrides, this lasts until the steps are over and is taken back
        // below.
        AppInventory::overrideHomeFolder(home_.string());
        SafetyRules::JunkRoot::overrideSystemFolder(SafetyRules::JunkRoot::systemCaches,
                                                    (home_ / std::string(systemCaches)).string());
        SafetyRules::JunkRoot::overrideSystemFolder(SafetyRules::JunkRoot::systemLogs,
                                                    (home_ / std::string(systemLogs)).string());
        // An exception ends the remaining steps but not this method: the checks recorded so far
        // are kept, one more failed check names the error, and the folders are still cleaned up.
        // Steps catch the database errors they can judge themselves, so what arrives here is
        // unexpected.
        try {
            oneScanRunAndClean();
            stopRestartPolicySelectionIgnore();
            leftoversClutterDiskMap();
            protectionExclusionsPerformanceMonitors();
            interruptedRunRecovered();
        } catch (const std::exception& error) {
            check("HARNESS", false, std::string("threw ") + error.what());
        } catch (...) {
            check("HARNESS", false, "threw an unknown error");
        }
    }

    if (ranSteps) {
        // The overrides are global state that points into the scan home, so they are taken back
        // before that folder is removed.
        AppInventory::overrideSystemFolder(std::nullopt);
        AppInventory::overrideHomeFolder(std::nullopt);
        SafetyRules::JunkRoot::overrideSystemFolder(SafetyRules::JunkRoot::systemCaches, std::nullopt);
        SafetyRules::JunkRoot::overrideSystemFolder(SafetyRules::JunkRoot::systemLogs, std::nullopt);
        std::error_code ignored;
        // Removal with an error code does not throw, and a folder that could not be removed does
        // not change the outcome of the run.
        fs::remove_all(home_, ignored);
        fs::remove_all(clutter_, ignored);
    }
    // Stands outside the block above because the private folder was made at the start of the
    // process, whether or not the steps ran. It must come after them: the Trash and the database
    // file of the restart step are in there while they run.
    if (auto isolated = isolatedFolder()) {
        std::error_code ignored;
        fs::remove_all(*isolated, ignored);
    }
    // A refused run directory receives nothing; a usable one gets the report even when the run
    // was refused for its home, so the refusal is on record.
    if (E2EGuard::runDirectoryUsable(inputs)) {
        std::error_code ignored;
        // After a refusal over the home the directory has not been created above, so it is made
        // here. When it exists already, the call changes nothing.
        fs::create_directories(directory_, ignored);
        writeReport(directory_, results_);
    }
    auto lines = consoleLines(results_);
    // The text is written by length and not as a format or a zero-ended string, so percent signs
    // or zero bytes in a detail cannot cut or change it. The flush brings it out before the
    // process is told to end.
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
    return allPassed(results_) ? 0 : 1;
}

// The first scan and removal, from an untouched home to a done view. It judges what was listed,
// what was ticked and what went, and stores the log actions, the questions and the words that
// stopRestartPolicySelectionIgnore compares with a run under the Trash policy.
void Harness::oneScanRunAndClean() {
    // Step 1: scan.
    rebuildHome(home_);
    E2ESystemApps::write((home_ / std::string(E2ESystemApps::systemFolder)).string());
    writeApplications(SystemFolders::applicationSupport(), home_);
    rebuildClutter(clutter_);
    // Set before the scan, as the duplicates this step expects lie in the clutter folder and not
    // in the home.
    store_.setClutterLocation(QUrl::fromLocalFile(QString::fromStdString(clutter_.string())));
    store_.setSelection(AppModule::omnisweep);
    store_.scan(AppModule::omnisweep);
    // No event loop runs between the scan call and this line, so the phase must have changed
    // within the call itself, as a user sees it change on the click.
    check("F01-H1a", phase(AppModule::omnisweep) == Phase::scanning,
          "phase after Scan: " + phaseText(AppModule::omnisweep));
    waitForPhase(AppModule::omnisweep, Phase::results, 240);

    // Step 2: results and selection, all judged on one snapshot.
    std::set<std::string> names;
    size_t findingCount = 0;
    // Apps and the CloudKit row are kept as copies, because a pointer into the snapshot would be
    // good only until the next snapshot read.
    std::vector<Finding> apps;
    std::optional<Finding> cloud;
    // What is in the Trash was put there by the user, who empties it when they choose.
    int64_t trashTicked = 0;
    if (const auto* snap = snapshot(AppModule::omnisweep)) {
        findingCount = snap->findings.size();
        for (const auto& finding : snap->findings) {
            if (finding.category == Category::trash && finding.selected)
                ++trashTicked;
            names.insert(finding.displayName);
            // An item in the Trash is shown by where it came from; the row is known by its name.
            if (finding.category == Category::trash)
                names.insert(std::filesystem::path(finding.path).filename().string());
            if (finding.category == Category::app)
                apps.push_back(finding);
            if (!cloud && finding.displayName == "CloudKit")
                cloud = finding;
        }
    }
    // Collects the wanted rows that were found, so a failure names those present. The check asks
    // for all three by comparing the size with 3.
    std::vector<std::string> present;
    for (std::string_view wanted : {fixtureAppId, std::string_view("app.log"), std::string_view("old.zip")})
        if (names.contains(std::string(wanted)))
            present.emplace_back(wanted);
    bool cafe = std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return E2EText::startsWithCanonically(name, "Caf\u00e9");
    });
    check("F01-H1b", phase(AppModule::omnisweep) == Phase::results && present.size() == 3 && cafe,
          "phase " + phaseText(AppModule::omnisweep) + ", " + std::to_string(findingCount) +
              " findings, fixture rows present: " + list(present));
    check("X-A3",
          std::any_of(names.begin(), names.end(),
                      [](const std::string& name) { return E2EText::characterCount(name) > 200; }),
          "200-char name listed");
    {
        // What the scan's inventory found, hidden ones included, against what it listed.
        std::vector<E2ESystemApps::App> listed, found;
        for (const auto& app : apps) {
            // An app counts as a system one only when the value is there, is a boolean and is
            // true. The type is tested before the value is taken, since taking a bool from another
            // JSON type throws.
            auto system = app.metaValue("is_system");
            listed.push_back({app.path, system && system->is_boolean() && system->get<bool>(), app.locked});
        }
        if (auto db = database()) {
            try {
                // The table is read in addition to the snapshot, because it also has applications
                // the scan found but did not list. The check needs both sides: what is shown, and
                // what was known. A failed read leaves the second side empty.
                found = E2EWait::offThread([db] {
                    std::vector<E2ESystemApps::App> rows;
                    for (const auto& app :
                         db->read([](Connection& connection) { return connection.fetchAll<InstalledApp>(); }))
                        rows.push_back({app.path, app.isSystem});
                    return rows;
                });
            } catch (const std::exception&) {
                found.clear();
            }
        }
        auto verdict = E2ESystemApps::check(listed, found);
        check("F03-E2", verdict.ok, verdict.detail);
    }
    // With no CloudKit row the text says "selected true", so the detail of a failure cannot be
    // mistaken for the good case of a locked and unticked row.
    check("F02-E2", cloud && cloud->locked && !cloud->selected && trashTicked == 0,
          "CloudKit locked " + boolean(cloud && cloud->locked) + " selected " +
              boolean(cloud ? cloud->selected : true) + ", Trash rows ticked " + std::to_string(trashTicked));
    // The screen's own tiles, in screen order: unticking all of them must leave nothing selected.
    for (const auto& tile : OmnisweepTiles::tiles) {
        // Each tile is unticked by exactly the categories it shows, and settled before the next
        // one. A category that can be ticked but belongs to no tile would stay selected and be
        // counted by F01-E3.
        store_.setModuleTile(std::vector<Category>(tile.shown.begin(), tile.shown.end()), false);
        settle();
    }
    const auto* afterUntick = snapshot(AppModule::omnisweep);
    // The -1 in the text stands for no snapshot, which fails the check and cannot be read as a
    // count of zero.
    check("F01-E3", afterUntick && afterUntick->selectedCount() == 0,
          "selected after unticking every tile: " +
              std::to_string(afterUntick ? afterUntick->selectedCount() : -1));
    // Ticks the categories the run will clean: junk and Trash as a whole, duplicates by the rule
    // that leaves a copy. Nothing outside those categories is ticked after the untick above, and
    // the count of removed items in F01-H1c depends on it.
    store_.setModuleTile({Category::systemJunk, Category::trash}, true);
    settle();
    store_.smartSelect(AppModule::omnisweep, Category::duplicate);
    settle();

    // Step 3: clean. One ticked item is saved over after the scan (a new file renamed over it, as
    // an editor saves): the run must tell it from the item scanned and leave it.
    const auto* beforeClean = snapshot(AppModule::omnisweep);
    // Taken as a number before the run. With 12 items ticked the run must report 11 removed and 1
    // skipped, the skipped one being the log that is saved over next.
    int64_t selectedBefore = beforeClean ? beforeClean->selectedCount() : 0;
    const fs::path changedItem = home_ / std::string(userLog);
    const std::string changedText = "saved after the scan";
    saveOver(changedItem, changedText);
    const std::array cleaned{Category::systemJunk, Category::trash, Category::duplicate};
    // Asked after the ticking and before the clean, while the snapshot still lists what is about
    // to go. F02-E8 compares it later with the question under the Trash policy.
    deleteQuestion_ = question(AppModule::omnisweep, cleaned);
    store_.clean(AppModule::omnisweep, {cleaned.begin(), cleaned.end()});
    waitForPhase(AppModule::omnisweep, Phase::done, 60);
    auto lastRun = runOf(AppModule::omnisweep).lastRun();
    {
        const auto& run = runOf(AppModule::omnisweep);
        // The done view is put into words now, since starting the module over or scanning again
        // replaces the run it describes. F02-E7 reads the words in the next step.
        deletedRunWords_ =
            doneWords(OmnisweepText::done(lastRun, run.breakdown(), run.leftItems(), home_.string()));
    }
    // Both the presence and the text are tested: the file must be there, and it must be the one
    // saved after the scan.
    bool changedKept = E2EFixtures::exists(changedItem) && readText(changedItem) == changedText;
    bool blobGone = !E2EFixtures::exists(home_ / cacheFolder(fixtureAppId) / "blob.bin");
    // A ticked cache folder is emptied but stays itself, so its blob must be gone while the folder
    // remains. Testing the folder alone would not tell an emptied one from one never touched.
    bool folderKept = E2EFixtures::exists(home_ / cacheFolder(fixtureAppId));
    bool cloudKept = E2EFixtures::exists(home_ / std::string(cloudKitCache));
    bool trashGone = !E2EFixtures::exists(home_ / std::string(trashItem));
    bool copyGone = !E2EFixtures::exists(clutter_ / "photo copy.jpg");
    bool newestKept = E2EFixtures::exists(clutter_ / "photo.jpg");
    check("F01-H1c",
          phase(AppModule::omnisweep) == Phase::done && lastRun &&
              lastRun->itemsRemoved == selectedBefore - 1 && lastRun->itemsSkipped == 1 &&
              lastRun->itemsFailed == 0 && changedKept && blobGone && folderKept && cloudKept && trashGone &&
              copyGone && newestKept,
          "phase " + phaseText(AppModule::omnisweep) + ", removed " +
              std::to_string(lastRun ? lastRun->itemsRemoved : -1) + "/" + std::to_string(selectedBefore) +
              ", failed " + std::to_string(lastRun ? lastRun->itemsFailed : -1) + ", skipped " +
              std::to_string(lastRun ? lastRun->itemsSkipped : -1) + " changedKept " + boolean(changedKept) +
              ", blobGone " + boolean(blobGone) + " folderKept " + boolean(folderKept) + " cloudKept " +
              boolean(cloudKept) + " trashGone " + boolean(trashGone) + " dupCopyGone " + boolean(copyGone) +
              " newestKept " + boolean(newestKept));
    if (auto db = database(); db && lastRun) {
        std::string runId = lastRun->id;
        try {
            // The value is set only when there is a database and a finished run. While it is
            // absent, the next step leaves out the two checks that compare the policies.
            logActions_ = E2EWait::offThread([db, runId] {
                return db->read([&](Connection& connection) {
                    // The rows of the items removed: the one saved over is F01-H1c's, skipped.
                    return connection.column<std::string>(
                        "SELECT action FROM cleanup_log WHERE run_id = ? AND action <> 'skipped'", runId);
                });
            });
        } catch (const std::exception&) {
            // An empty list, unlike an absent one, still lets F02-E7 run, and there it fails. A
            // read that went wrong is thus reported and not passed over.
            logActions_ = std::vector<std::string>{};
        }
    }
}

// Brings the Cleanup module into one known state for the policy runs: a new home, a new scan, one
// row ticked. If the log's row is not found, the clean goes ahead with nothing ticked here, and
// the caller's check fails on the result.
void Harness::cleanUserLogAlone(const std::function<void()>& beforeClean) {
    rebuildHome(home_);
    store_.startOver(AppModule::cleanup);
    store_.setSelection(AppModule::cleanup);
    store_.scan(AppModule::cleanup);
    waitForPhase(AppModule::cleanup, Phase::results, 60);
    // toggle turns a row's tick over and does not set it. Everything must be unticked and settled
    // first, or a log that the scan had ticked would end up unticked.
    store_.setAll(AppModule::cleanup, Category::systemJunk, false);
    store_.setAll(AppModule::cleanup, Category::trash, false);
    settle();
    const fs::path log = home_ / std::string(userLog);
    if (const auto* row = findByName(AppModule::cleanup, log.filename().string())) {
        Finding finding = *row;
        store_.toggle(AppModule::cleanup, finding);
        settle();
    }
    // The one moment at which the scan is over, the tick is set and nothing has been removed.
    // Callers use it to ask the question or to save over the file behind the scan's back.
    beforeClean();
    store_.clean(AppModule::cleanup, {Category::systemJunk});
    waitForPhase(AppModule::cleanup, Phase::done, 60);
}

// Runs with the Trash policy on and looks at four things: the action in the log, the file in the
// Trash, the record beside it and the words of the done view. The question is kept in
// trashQuestion_ for F02-E8, so that check must come after this call.
Harness::Verdict Harness::trashPolicyRun() {
    Verdict verdict;
    UserDefaults::standard().setVolatileDomain({{std::string(UserDefaults::cleanupPolicyTrashKey), true}});
    const std::array cleaned{Category::systemJunk};
    cleanUserLogAlone([&] { trashQuestion_ = question(AppModule::cleanup, cleaned); });
    const fs::path log = home_ / std::string(userLog);
    std::vector<std::string> actions;
    auto run = runOf(AppModule::cleanup).lastRun();
    const auto words =
        doneWords(ModuleScreenText::done(AppModule::cleanup, run, runOf(AppModule::cleanup).breakdown(),
                                         runOf(AppModule::cleanup).leftItems(), home_.string()));
    const bool toldTrashed = words.find("moved to the Trash") != std::string::npos;
    if (auto db = database(); db && run) {
        try {
            // The id is copied into the lambda and the database is held by its shared pointer, so
            // the other thread does not touch the run that belongs to this one.
            actions = E2EWait::offThread([db, id = run->id] {
                return db->read([&](Connection& connection) {
                    return connection.column<std::string>("SELECT action FROM cleanup_log WHERE run_id = ?",
                                                          id);
                });
            });
        } catch (const std::exception&) {
            actions.clear();
        }
    }
    // The log in the Trash this program uses, with a record that names where it was.
    const fs::path trash = Trash::homeTrashLocation();
    const fs::path inTrash = trash / "files" / log.filename();
    // The Trash keeps the item under files and its record under info, with the item's name plus
    // ".trashinfo". Both are looked up by the log's plain name, so no other item of that name may
    // be there already.
    const fs::path record = trash / "info" / (log.filename().string() + ".trashinfo");
    const std::string info = readText(record);
    const bool moved = !E2EFixtures::exists(log) && E2EFixtures::exists(inTrash);
    // The newlines on both sides make it a whole line: a record of "/h/app.log.1" does not match
    // "/h/app.log". The leading one can be asked for because the record begins with its group
    // header.
    const bool recorded = info.find("\nPath=" + log.string() + "\n") != std::string::npos;
    // Exactly one row is expected. A second item in the run, or a row with any other action, makes
    // the lists differ and fails the verdict.
    verdict.ok = actions == std::vector<std::string>{"trashed"} && moved && recorded && toldTrashed;
    verdict.detail = "log actions " + list(actions) + ", in the Trash " + boolean(moved) +
                     ", with its record " + boolean(recorded) + ", done view: " + words;
    std::error_code ignored;
    // Item and record are taken out again because deletePolicyRun later removes a file of the same
    // name and takes its presence in the Trash as a failure.
    fs::remove(inTrash, ignored);
    fs::remove(record, ignored);
    // Back to deleting for good, which nothingDoneRun, deletePolicyRun and the checks after them
    // expect.
    UserDefaults::standard().setVolatileDomain({{std::string(UserDefaults::cleanupPolicyTrashKey), false}});
    store_.startOver(AppModule::cleanup);
    return verdict;
}

// The counterpart of trashPolicyRun, for the user's own file alone. It must run with the Trash
// policy off and with no earlier log of the same name left in the Trash, both of which
// trashPolicyRun sees to before it returns.
Harness::Verdict Harness::deletePolicyRun() {
    Verdict verdict;
    const std::array cleaned{Category::systemJunk};
    const fs::path log = home_ / std::string(userLog);
    std::string asked;
    // Set only when the log's row is there and ticked. Without a value the question cannot be
    // judged, so askedDelete is false and the text says that no log was ticked.
    std::optional<int64_t> bytes;
    cleanUserLogAlone([&] {
        // The question and the row come from two separate snapshot reads, so the row's size is
        // copied before anything else can read a snapshot.
        asked = question(AppModule::cleanup, cleaned);
        if (const auto* row = findByName(AppModule::cleanup, log.filename().string()); row && row->selected)
            bytes = row->bytes;
    });
    const auto& run = runOf(AppModule::cleanup);
    const auto last = run.lastRun();
    std::vector<std::string> actions;
    // Without a finished run the id is empty; no rows are expected for it, and the comparison with
    // a single deleted action fails.
    for (const auto& row : logRows(database(), last ? last->id : std::string()))
        actions.push_back(row.action);
    const auto words = doneWords(
        ModuleScreenText::done(AppModule::cleanup, last, run.breakdown(), run.leftItems(), home_.string()));
    // The question the user meets before deleting their own files: how many, how much, and that they
    // go for good; nothing about the Trash.
    const bool askedDelete =
        bytes && asked.starts_with("Delete 1 item") && asked.ends_with(" permanently?") &&
        asked.find("(" + Format::bytes(*bytes) + ")") != std::string::npos &&
        asked.find("Trash") == std::string::npos && asked.find("for good") == std::string::npos;
    // Gone from its place is not enough: a file that moved to the Trash is gone as well, so the
    // Trash is looked at too. Only both together show that it was deleted for good.
    const bool gone = !E2EFixtures::exists(log);
    const bool inTrash = E2EFixtures::exists(fs::path(Trash::homeTrashLocation()) / "files" / log.filename());
    const bool toldDeleted =
        words.find("freed") != std::string::npos && words.find("Trash") == std::string::npos;
    verdict.ok = askedDelete && actions == std::vector<std::string>{CleanupLog::deleted} && gone &&
                 !inTrash && toldDeleted;
    verdict.detail = "asked \"" + asked + "\" of " +
                     (bytes ? Format::bytes(*bytes) : std::string("no ticked log")) + ", log actions " +
                     list(actions) + ", gone " + boolean(gone) + ", in the Trash " + boolean(inTrash) +
                     ", done view: " + words;
    store_.startOver(AppModule::cleanup);
    return verdict;
}

// Replaces the single ticked item after the scan, so the run has nothing it may remove. The skip
// has to show in the counts, in the file that stays and in the words the user reads.
Harness::Verdict Harness::nothingDoneRun() {
    Verdict verdict;
    const fs::path log = home_ / std::string(userLog);
    const std::string savedText = "saved after the scan";
    cleanUserLogAlone([&] { saveOver(log, savedText); });
    const auto& run = runOf(AppModule::cleanup);
    const auto last = run.lastRun();
    const auto view =
        ModuleScreenText::done(AppModule::cleanup, last, run.breakdown(), run.leftItems(), home_.string());
    // The text tells the saved-over file from the one planted at the start: presence alone would
    // also pass if the old file had been put back.
    const bool kept = E2EFixtures::exists(log) && readText(log) == savedText;
    const bool skippedAll =
        last && last->itemsSkipped == 1 && last->itemsRemoved == 0 && last->itemsFailed == 0;
    // Neither the heading nor the first line may read as a success when everything is where it was.
    const bool toldNothing = view.headline.starts_with("Nothing was done.") && !view.stats.empty() &&
                             view.stats.front().primary == "0 items done";
    verdict.ok = phase(AppModule::cleanup) == Phase::done && skippedAll && kept && toldNothing;
    verdict.detail = "phase " + phaseText(AppModule::cleanup) + ", removed " +
                     std::to_string(last ? last->itemsRemoved : -1) + ", skipped " +
                     std::to_string(last ? last->itemsSkipped : -1) + ", failed " +
                     std::to_string(last ? last->itemsFailed : -1) + ", saved-over log kept " +
                     boolean(kept) + ", done view: " + doneWords(view);
    store_.startOver(AppModule::cleanup);
    return verdict;
}

// First the policy runs, then a stopped and restarted scan, then one Cleanup session that goes
// through unticking, cleaning, Smart Selection and ignoring. That last part builds on itself: each
// check counts on the rows the one before it left.
void Harness::stopRestartPolicySelectionIgnore() {
    // Policy: the run deletes instead of using the Trash; with the policy on, it uses the Trash.
    if (logActions_) {
        // Many rows with the same action collapse to one entry. Two deleted rows give {deleted}
        // and pass, while a single trashed row among them gives two entries and fails.
        std::set<std::string> distinct(logActions_->begin(), logActions_->end());
        bool allDeleted = !logActions_->empty() && distinct == std::set<std::string>{"deleted"};
        // What was deleted must not be said to be in the Trash, where the user would look for it.
        const bool toldDeleted = deletedRunWords_.find("moved to the Trash") == std::string::npos &&
                                 deletedRunWords_.find("in the Trash") == std::string::npos &&
                                 deletedRunWords_.find("freed") != std::string::npos;
        // Runs before F02-E8 is judged, as it is the call that fills trashQuestion_, and before
        // the later Cleanup runs, as it leaves the delete policy in force.
        auto trashSide = trashPolicyRun();
        check("F02-E7", allDeleted && toldDeleted && trashSide.ok,
              "policy off \u2192 log actions " +
                  list(std::vector<std::string>(distinct.begin(), distinct.end())) +
                  ", done view: " + deletedRunWords_ + "; policy on \u2192 " + trashSide.detail);
        // The question before a removal names what it does: deleting for good under the delete
        // policy, and nothing to confirm when everything goes to the Trash, where it can be had back.
        const bool askedDelete = deleteQuestion_.starts_with("Delete ") &&
                                 deleteQuestion_.find(" permanently") != std::string::npos &&
                                 deleteQuestion_.find("to the Trash") == std::string::npos;
        // Under the Trash policy no question is the right answer, so an empty string is asked for
        // here and not a certain wording.
        check("F02-E8", askedDelete && trashQuestion_.empty(),
              "policy off \u2192 asked \"" + deleteQuestion_ + "\"; policy on \u2192 asked \"" +
                  trashQuestion_ + "\"");
    }
    {
        auto nothing = nothingDoneRun();
        check("F02-E9", nothing.ok, nothing.detail);
    }
    {
        auto deleted = deletePolicyRun();
        check("F02-E10", deleted.ok, "policy off, the user's own file alone \u2192 " + deleted.detail);
    }

    // Stop and restart.
    store_.startOver(AppModule::omnisweep);
    rebuildHome(home_);
    store_.scan(AppModule::omnisweep);
    pauseWhileScanning(AppModule::omnisweep, 0.3);
    // Taken before the cancel, while the run still has the session being stopped. Its id is needed
    // later to look up the stored status and to tell it from the session of the restarted scan.
    auto stopped = runOf(AppModule::omnisweep).session();
    store_.cancelScan(AppModule::omnisweep);
    // Read straight after the call with no event loop in between, so Stop itself must put the
    // phase back and not leave that to the ending scan.
    check("F01-E1a", phase(AppModule::omnisweep) == Phase::idle,
          "phase right after Stop: " + phaseText(AppModule::omnisweep));
    // Started at once on purpose, while the cancelled scan may still be winding down. The results
    // of the old scan must not touch the phase of the new one.
    store_.scan(AppModule::omnisweep);
    // Every phase change is watched as well as read every 20 ms: a stopped scan's unwinding that
    // puts the restarted one back to idle for a moment, before a small scan reaches its results
    // within the same 20 ms, is seen all the same.
    bool flipped = E2EWait::until(
        3.0, &runOf(AppModule::omnisweep), &ModuleRun::phaseChanged,
        [&] { return phase(AppModule::omnisweep) == Phase::idle; }, 20);
    // Here a true answer from the wait is the failure. A scan that gets to its results within the
    // three seconds is not idle, so it passes, and the wait then runs its full length.
    check("F01-E2", !flipped,
          flipped ? "second scan was flipped back to idle by the cancelled one"
                  : "second scan stayed scanning");
    waitForPhase(AppModule::omnisweep, Phase::results, 240);

    // The stopped scan's session.
    if (auto db = database(); db && stopped) {
        // Stays without a value when the session is not stored or the read fails. It then differs
        // from cancelled, so the check fails and the text says nil.
        std::optional<ScanSession::Status> status;
        std::string id = stopped->id;
        try {
            status = E2EWait::offThread([db, id] {
                return db->read([&](Connection& connection) -> std::optional<ScanSession::Status> {
                    auto session = connection.fetchOne<ScanSession>(id);
                    return session ? std::optional(session->status) : std::nullopt;
                });
            });
        } catch (const std::exception&) {
            status.reset();
        }
        const auto& current = runOf(AppModule::omnisweep).session();
        // The database must say cancelled for the old id while the run shows results under another
        // one. Were the ids equal, the restarted scan would have taken over the stopped session.
        check("F01-E1b",
              status == ScanSession::Status::cancelled && phase(AppModule::omnisweep) == Phase::results &&
                  (!current || current->id != stopped->id),
              "cancelled session status " + (status ? std::string(rawValue(*status)) : std::string("nil")) +
                  ", new session is results: " + phaseText(AppModule::omnisweep));
    }
    store_.startOver(AppModule::cleanup);
    rebuildHome(home_);
    // Files put on the Ignore List in the settings: one inside the ticked cache folder, which the
    // run empties and keeps, and one inside a ticked item that goes whole. Both stay.
    const auto pinned = writePinned(home_);
    const auto pinnedInWhole = writePinnedInWholeItem(home_);
    // This object lives to the end of the method, so its reset below can take back both rules.
    // They are added before the scan, and each add is awaited, so that the scan and the run see
    // them.
    IgnoreListSettings pinnedRules(store_);
    pinnedRules.add(pinned);
    pinnedRules.add(pinnedInWhole);
    store_.setSelection(AppModule::cleanup);
    store_.scan(AppModule::cleanup);
    waitForPhase(AppModule::cleanup, Phase::results, 60);

    // Untick one row, clean the category: exactly that item stays.
    runOf(AppModule::cleanup).setPhase(Phase::manager);
    if (const auto* kept = findByName(AppModule::cleanup, keptAppId)) {
        // A copy, since the row found lies in the snapshot the harness holds, and that is replaced
        // by the next read a few lines down.
        Finding row = *kept;
        store_.toggle(AppModule::cleanup, row);
        settle();
    }
    // Read again, because the row found above comes from the snapshot before the toggle and would
    // still show its old tick.
    const auto* kept = findByName(AppModule::cleanup, keptAppId);
    check("F02-H1a", kept && !kept->selected,
          "unticked row selected = " + boolean(kept ? kept->selected : true));
    store_.clean(AppModule::cleanup, {Category::systemJunk});
    waitForPhase(AppModule::cleanup, Phase::done, 60);
    bool keptExists = E2EFixtures::exists(home_ / cacheFolder(keptAppId) / "blob.bin");
    bool tickedExists = E2EFixtures::exists(home_ / cacheFolder(fixtureAppId) / "blob.bin");
    // The group is copied out after the clean. Two rows are expected: the locked CloudKit one and
    // the one unticked above. The ticked cache folder must have left the group although the folder
    // itself stays on disk because of the file pinned inside it.
    std::optional<FindingGroup> cacheGroup;
    if (const auto* snap = snapshot(AppModule::cleanup))
        for (const auto& group : snap->groups)
            if (group.name == "User Cache Files") {
                cacheGroup = group;
                break;
            }
    check("F02-H1b",
          phase(AppModule::cleanup) == Phase::done && keptExists && !tickedExists && cacheGroup &&
              cacheGroup->itemCount == 2,
          "phase " + phaseText(AppModule::cleanup) + ", kept file exists " + boolean(keptExists) +
              ", ticked file gone " + boolean(!tickedExists) + ", cache group now " +
              std::to_string(cacheGroup ? cacheGroup->itemCount : -1) + " rows (CloudKit + " +
              std::string(keptAppId) + ")");
    check("F02-H1c", E2EFixtures::exists(pinned),
          "file on the Ignore List inside the cleaned folder still there: " +
              boolean(E2EFixtures::exists(pinned)));
    {
        // The item went around the ignored file, and its row says what the list kept.
        const fs::path whole = home_ / std::string(wholeItemPath);
        const bool keptStays = E2EFixtures::exists(pinnedInWhole);
        const bool otherGone = !E2EFixtures::exists(home_ / std::string(wholeItemOther));
        auto run = runOf(AppModule::cleanup).lastRun();
        std::vector<CleanupLog> rows;
        // Other items of the run have rows too, so the list is narrowed to the one item under
        // test. Its row must be ok and deleted and still carry the note that one file was kept,
        // and there must be exactly one such row.
        for (auto& row : logRows(database(), run ? run->id : std::string()))
            if (row.path == whole.string())
                rows.push_back(std::move(row));
        const bool noted = rows.size() == 1 && rows[0].ok && rows[0].action == CleanupLog::deleted &&
                           rows[0].error == MustStay::keptNote(1, pinnedInWhole.string());
        check("F02-H1d", keptStays && otherGone && noted,
              "ignored file inside " + std::string(wholeItemPath) + " still there " + boolean(keptStays) +
                  ", the rest of it gone " + boolean(otherGone) + ", its rows " + list(rowTexts(rows)));
    }
    // Gone again before the rule count below, which counts the rules added from the results.
    pinnedRules.reset();
    // Clears the category after the clean, so that whatever is ticked afterwards comes from Smart
    // Selection alone.
    store_.setAll(AppModule::cleanup, Category::systemJunk, false);
    settle();

    // Deselect All, then Smart Selection.
    int64_t selectedAfterClear = -1;
    // The starting value -1 remains when there is no snapshot, so cleared is false then. Only junk
    // rows are counted, as the Trash rows were not part of the unticking.
    if (const auto* snap = snapshot(AppModule::cleanup))
        selectedAfterClear =
            std::count_if(snap->findings.begin(), snap->findings.end(), [](const Finding& finding) {
                return finding.category == Category::systemJunk && finding.selected;
            });
    bool cleared = selectedAfterClear == 0;
    // What is left to pick is the row unticked earlier; CloudKit is locked. Exactly this one name
    // is expected, so both an empty choice and a ticked CloudKit row fail.
    store_.smartSelect(AppModule::cleanup, Category::systemJunk);
    settle();
    std::vector<std::string> picked;
    if (const auto* snap = snapshot(AppModule::cleanup))
        for (const auto& finding : snap->findings)
            if (finding.category == Category::systemJunk && finding.selected)
                picked.push_back(finding.displayName);
    check("F02-E1", cleared && picked == std::vector<std::string>{std::string(keptAppId)},
          "after Deselect All: " + std::to_string(selectedAfterClear) +
              "; after Smart Selection: " + list(picked));

    // Ignore a row: gone now, gone next scan, one custom rule.
    if (const auto* row = findByName(AppModule::cleanup, keptAppId)) {
        Finding finding = *row;
        store_.ignore(AppModule::cleanup, finding);
        settle();
    }
    // No snapshot counts as still listed. Otherwise a module that had lost its results would look
    // as if the row had gone.
    bool listedAfterIgnore = !snapshot(AppModule::cleanup) || findByName(AppModule::cleanup, keptAppId);
    store_.startOver(AppModule::cleanup);
    // The second scan shows that the rule was stored and is followed by a scan, and that the row
    // was not merely dropped from the shown list.
    store_.scan(AppModule::cleanup);
    waitForPhase(AppModule::cleanup, Phase::results, 60);
    bool listedAfterRescan = !snapshot(AppModule::cleanup) || findByName(AppModule::cleanup, keptAppId);
    std::vector<IgnoreRule> rules;
    if (auto db = database()) {
        try {
            // Rules that came with the program are left out by is_default. One custom rule is
            // right only because the two pinned files were reset above; they would be counted here
            // too.
            rules = E2EWait::offThread([db] {
                return db->read([](Connection& connection) {
                    return connection.fetchAll<IgnoreRule>("WHERE is_default = 0");
                });
            });
        } catch (const std::exception&) {
            rules.clear();
        }
    }
    std::vector<std::string> ruleTexts;
    for (const auto& rule : rules)
        ruleTexts.push_back(rule.module + ":" + E2EText::lastCharacters(rule.value, 20));
    check("F02-E3",
          !listedAfterIgnore && !listedAfterRescan && rules.size() == 1 && rules[0].module == "system_junk",
          "gone now " + boolean(!listedAfterIgnore) + ", gone next scan " + boolean(!listedAfterRescan) +
              ", rules " + list(ruleTexts));
}

// Goes through the Applications, clutter and disk map modules in turn and ends with a finished
// Protection scan for protectionExclusionsPerformanceMonitors. It puts the planted threats into
// the home last, after the scans that would otherwise meet them.
void Harness::leftoversClutterDiskMap() {
    // An AppImage updated by hand: the older of two versions goes, and the settings folder both
    // used is the newer one's, never offered as a leftover.
    if (auto db = database()) {
        // Plants both versions and gives back the settings folder they share. The first scan must
        // see the two of them, or the second would have no older version to find gone.
        const fs::path settings = writeAppImageVersions(home_);
        // Used twice and starts the module over each time, so the second round shows a full new
        // scan and not the first one's results.
        auto scanApplications = [&] {
            store_.startOver(AppModule::applications);
            store_.setSelection(AppModule::applications);
            store_.scan(AppModule::applications);
            waitForPhase(AppModule::applications, Phase::results, 120);
        };
        scanApplications();
        std::error_code ignored;
        fs::remove(home_ / std::string(olderAppImagePath), ignored);
        // The next scan's stamp must be later than this one's for the older version to count as gone.
        E2EWait::offThread([db] {
            // An exception here is not caught in this step. It reaches execute, because without
            // the changed stamp the scan below would prove nothing.
            db->write({}, [](Connection& connection) {
                connection.execute("UPDATE installed_app SET seen_at = '2000-01-01T00:00:00Z'");
            });
            return true;
        });
        scanApplications();
        std::vector<std::string> offered;
        bool newerListed = false;
        if (const auto* snap = snapshot(AppModule::applications))
            for (const auto& finding : snap->findings) {
                if (finding.category == Category::leftover)
                    offered.push_back(finding.path);
                if (finding.category == Category::app && finding.path == (home_ / newerAppImagePath).string())
                    newerListed = true;
            }
        const bool settingsOffered =
            std::any_of(offered.begin(), offered.end(), [&](const std::string& path) {
                // The added slash keeps neighbours apart: for "/h/viewer" it matches "/h/viewer/a"
                // but not "/h/viewer2". The folder itself is compared separately, as its path has
                // no slash at the end.
                return path == settings.string() || path.starts_with(settings.string() + "/");
            });
        // The settings file must also still be on disk, so the check covers a folder that was
        // taken away without being offered.
        check("F03-H3",
              phase(AppModule::applications) == Phase::results && newerListed && !settingsOffered &&
                  E2EFixtures::exists(settings / "settings.ini"),
              "phase " + phaseText(AppModule::applications) + ", newer version listed " +
                  boolean(newerListed) + ", leftovers offered " + list(offered));
    }

    // Leftovers: a planted finding of the Applications module, removed through its run.
    if (auto db = database()) {
        auto folder = writeLeftover(home_);
        // The finding is written to the database directly and does not come from a scan. This
        // tests the removal by itself, free of the rules by which a scan decides what is a
        // leftover.
        auto session = E2EWait::offThread([db, folder] { return insertLeftoverRows(*db, folder); });
        auto& applications = runOf(AppModule::applications);
        // Session, snapshot and phase are set in this order to give the run the state a finished
        // scan leaves. All three must be in place before clean is called, as it works from the
        // run's results.
        applications.setSession(session);
        auto loaded = E2EWait::offThread([db, id = session.id] { return SessionSnapshot::load(*db, id); });
        // The loaded value is moved into a shared, constant snapshot. If the session could not be
        // loaded the run gets none, and F03-H2 then fails with the folder still there.
        applications.setSnapshot(loaded ? std::make_shared<const SessionSnapshot>(std::move(*loaded))
                                        : nullptr);
        applications.setPhase(Phase::results);
        store_.setSelection(AppModule::applications);
        store_.clean(AppModule::applications, {Category::leftover});
        waitForPhase(AppModule::applications, Phase::done, 30);
        auto lastRun = runOf(AppModule::applications).lastRun();
        bool folderGone = !E2EFixtures::exists(folder);
        check("F03-H2",
              phase(AppModule::applications) == Phase::done && folderGone && lastRun &&
                  lastRun->itemsRemoved == 1,
              "phase " + phaseText(AppModule::applications) + ", folder gone " + boolean(folderGone) +
                  ", removed " + std::to_string(lastRun ? lastRun->itemsRemoved : -1));
    }

    uninstallTakesOnlyTheAppsOwn();

    // Clutter: nothing pre-selected, the duplicate rule picks the older copy.
    rebuildClutter(clutter_);
    store_.startOver(AppModule::heapwise);
    store_.setSelection(AppModule::heapwise);
    store_.scan(AppModule::heapwise);
    waitForPhase(AppModule::heapwise, Phase::results, 120);
    {
        const auto* snap = snapshot(AppModule::heapwise);
        // Uses the snapshot pointer taken above, which stays good within this block because
        // nothing in it reads another snapshot. With none it counts zero, and the check fails on
        // the pointer.
        auto count = [&](Category category) -> int64_t {
            if (!snap)
                return 0;
            return std::count_if(snap->findings.begin(), snap->findings.end(),
                                 [&](const Finding& finding) { return finding.category == category; });
        };
        int64_t selected = snap ? snap->selectedCount() : -1;
        // Both files of the pair must be listed as duplicates, hence 2, while no row may be ticked
        // before the user has asked for it.
        check("F04-E1",
              phase(AppModule::heapwise) == Phase::results && snap && selected == 0 &&
                  count(Category::duplicate) == 2 && count(Category::largeOld) >= 1,
              "phase " + phaseText(AppModule::heapwise) + ", selected " + std::to_string(selected) +
                  ", duplicates " + std::to_string(count(Category::duplicate)) + ", large&old " +
                  std::to_string(count(Category::largeOld)));
    }
    store_.clutterSelect(AppModule::heapwise, Category::duplicate, ClutterSelection::Rule::smartly);
    settle();
    // Read before the clean, since a removed row no longer has to be listed afterwards. Names and
    // files are then compared in one check: what was picked, and what really went.
    std::vector<Finding> pickedDuplicates;
    if (const auto* snap = snapshot(AppModule::heapwise))
        for (const auto& finding : snap->findings)
            if (finding.category == Category::duplicate && finding.selected)
                pickedDuplicates.push_back(finding);
    store_.clean(AppModule::heapwise, {Category::duplicate});
    waitForPhase(AppModule::heapwise, Phase::done, 30);
    {
        auto picked = displayNames(pickedDuplicates);
        bool copyGone = !E2EFixtures::exists(clutter_ / "photo copy.jpg");
        bool newestKept = E2EFixtures::exists(clutter_ / "photo.jpg");
        check("F04-H1",
              picked == std::vector<std::string>{"photo copy.jpg"} &&
                  phase(AppModule::heapwise) == Phase::done && copyGone && newestKept,
              "smart pick " + list(picked) + ", phase " + phaseText(AppModule::heapwise) +
                  ", older copy gone " + boolean(copyGone) + ", newest kept " + boolean(newestKept));
    }

    // Disk map: drill into the first folder and come back to the top.
    store_.setOrbiscopeLocation(QUrl::fromLocalFile(QString::fromStdString(clutter_.string())));
    // The map's location is set above, before the scan, so that its top level is the clutter
    // folder and the sizes can be measured on disk.
    store_.setSelection(AppModule::orbiscope);
    store_.scan(AppModule::orbiscope);
    waitForPhase(AppModule::orbiscope, Phase::results, 60);
    // The run reports results before it loads the map's top level.
    E2EWait::pause(0.3);
    auto nodeNames = [](const std::vector<SpaceNode>& nodes) {
        std::vector<std::string> names;
        for (const auto& node : nodes)
            names.push_back(node.name);
        return names;
    };
    // One crumb is the top level alone. The same number is expected again after the way down and
    // back up.
    size_t crumbsBefore = store_.spaceTrail().size();
    auto rootNames = nodeNames(store_.spaceChildren());
    // The first folder in the store's own order is copied, because going down a level replaces the
    // list it comes from.
    std::optional<SpaceNode> folderChild;
    for (const auto& node : store_.spaceChildren())
        if (node.isDir) {
            folderChild = node;
            break;
        }
    // A level is loaded by id, so a folder without one cannot be opened. The check then fails at
    // once and lists the names that were there.
    if (!folderChild || !folderChild->id) {
        check("F05-H1", false, "no folder child to drill into: " + list(rootNames));
    } else {
        std::string drilledName = folderChild->name;
        store_.loadSpace(folderChild->id);
        settle();
        // After one step down the trail has two entries, the top and the opened folder. It is
        // turned into plain names now, as the way back changes it.
        auto drilledTrail = nodeNames(store_.spaceTrail());
        // The drilled level against the folder itself, each child's size as du counts it.
        const fs::path drilledFolder = clutter_ / drilledName;
        // Each child becomes a text of name and size, such as "a.bin 4096". Both lists are sorted
        // before they are compared, since the store and the directory listing each have an order
        // of their own.
        std::vector<std::string> shown, counted;
        for (const auto& node : store_.spaceChildren())
            shown.push_back(node.name + " " + std::to_string(node.bytes));
        std::error_code listError;
        // With the error code a folder that cannot be listed gives no entries instead of an
        // exception. The check asks for no error and for at least one entry, so two empty lists do
        // not pass as equal.
        for (const auto& entry : fs::directory_iterator(drilledFolder, listError))
            counted.push_back(entry.path().filename().string() + " " + std::to_string(duBytes(entry.path())));
        std::sort(shown.begin(), shown.end());
        std::sort(counted.begin(), counted.end());
        const int64_t duDrilled = duBytes(drilledFolder);
        if (!store_.spaceTrail().empty() && store_.spaceTrail().front().id) {
            // The id is copied before the call, because loading a level changes the trail it was
            // taken from.
            auto top = store_.spaceTrail().front().id;
            store_.loadSpace(top);
            settle();
        }
        int64_t total = runOf(AppModule::orbiscope).spaceTotal();
        size_t crumbsAfter = store_.spaceTrail().size();
        const int64_t duTotal = duBytes(clutter_);
        // The total and the opened folder must match the disk to the byte. The lower limit of 60
        // million bytes keeps an empty or half-written clutter folder from passing, where the map
        // and the disk would agree as well.
        check("F05-H1",
              crumbsBefore == 1 &&
                  std::find(rootNames.begin(), rootNames.end(), "Downloads") != rootNames.end() &&
                  drilledTrail.size() == 2 && drilledTrail.back() == drilledName && crumbsAfter == 1 &&
                  total > 60'000'000 && total == duTotal && folderChild->bytes == duDrilled && !listError &&
                  !counted.empty() && shown == counted,
              "root children " + list(rootNames) + ", drilled trail " + list(drilledTrail) + ", back to " +
                  std::to_string(crumbsAfter) + " crumb, total " + Format::bytes(total) + " (du " +
                  std::to_string(total) + "/" + std::to_string(duTotal) + "), drilled " +
                  std::to_string(folderChild->bytes) + "/" + std::to_string(duDrilled) + ", children " +
                  list(shown) + " (du " + list(counted) + ")");
    }

    // Hand-over: the threats for the Protection scan, and the feed's signatures to know them by.
    writeProtection(home_);
    // The signatures must be in place before the scan starts, so the update is settled first. A
    // scan begun earlier might not know the planted files.
    store_.updateDefinitions(true);
    settle();
    store_.startOver(AppModule::protection);
    store_.setSelection(AppModule::protection);
    store_.scan(AppModule::protection);
    // Left in this phase on purpose: F09-H1 reads these results in a later step, without a scan of
    // its own.
    waitForPhase(AppModule::protection, Phase::results, 120);
}

// Uninstalls two applications in one run and checks what must stay: the folder of a shell that
// merely runs the launcher's script, and files on the Ignore List, one of them named by way of a
// link. It returns without a check when there is no database.
void Harness::uninstallTakesOnlyTheAppsOwn() {
    auto db = database();
    if (!db)
        return;
    // A launcher of a shell script beside the shell's own folder, and the AppImage viewer's data
    // folder holding two files the user put on the Ignore List, one by a link to that folder.
    const fs::path entries = SystemFolders::applicationSupport() / "applications";
    // The fresh homes of the steps before took the AppImage away with the rest.
    writeApplications(SystemFolders::applicationSupport(), home_);
    writeShellLauncher(SystemFolders::applicationSupport(), home_);
    const fs::path shell = home_ / std::string(shellFolder);
    const fs::path kept = writeViewerData(home_);
    const fs::path keptByLink = linkViewerData(home_);
    // Both paths are put on the list before the scan. The second goes in as the link spells it, so
    // the text of the rule differs from the path at which the uninstall meets the file.
    IgnoreListSettings ignoreList(store_);
    ignoreList.add(kept);
    ignoreList.add(keptByLink);
    store_.startOver(AppModule::applications);
    store_.setSelection(AppModule::applications);
    store_.scan(AppModule::applications);
    waitForPhase(AppModule::applications, Phase::results, 120);

    // The launcher is known by its display name and the viewer by the path of its image. Both are
    // copied, as they are toggled after further work on the store.
    std::optional<Finding> launcher, viewer;
    std::vector<std::string> leftovers;
    if (const auto* snap = snapshot(AppModule::applications))
        for (const auto& finding : snap->findings) {
            if (finding.category == Category::leftover)
                leftovers.push_back(finding.path);
            if (finding.category == Category::app && finding.displayName == shellLauncherName)
                launcher = finding;
            if (finding.category == Category::app &&
                finding.path == (home_ / std::string(appImagePath)).string())
                viewer = finding;
        }
    // What the scan took for the launcher's own files.
    std::vector<std::string> launcherFiles;
    // The inventory keeps an app's files under its id, so the rows are looked up with the id from
    // the finding. Without a launcher or a text id the list stays empty, and F03-E3 still fails on
    // the launcher itself.
    if (auto id = launcher ? launcher->metaValue("bundle_id") : std::nullopt; id && id->is_string()) {
        try {
            launcherFiles = E2EWait::offThread([db, id = id->get<std::string>()] {
                return db->read([&](Connection& connection) {
                    return connection.column<std::string>(
                        "SELECT path FROM app_resource WHERE app_bundle_id = ? ORDER BY path", id);
                });
            });
        } catch (const std::exception&) {
            launcherFiles.clear();
        }
    }
    // The folder itself or anything below it counts; with the slash added, a neighbour whose name
    // only begins the same does not.
    auto inShellFolder = [&](const std::string& path) {
        return path == shell.string() || path.starts_with(shell.string() + "/");
    };
    // The shell's folder could be offered in two ways, as a file of the launcher or as a leftover.
    // Both lists are searched, since either one would put it within reach of a removal.
    const bool shellOffered = std::any_of(launcherFiles.begin(), launcherFiles.end(), inShellFolder) ||
                              std::any_of(leftovers.begin(), leftovers.end(), inShellFolder);

    // Both applications alone are ticked, and uninstalled together.
    store_.setAll(AppModule::applications, Category::app, false);
    store_.setAll(AppModule::applications, Category::leftover, false);
    settle();
    for (const auto& app : {launcher, viewer})
        if (app) {
            store_.toggle(AppModule::applications, *app);
            settle();
        }
    store_.clean(AppModule::applications, {Category::app});
    waitForPhase(AppModule::applications, Phase::done, 60);
    const auto run = runOf(AppModule::applications).lastRun();
    // The same numbers end the details of all three checks below, as they judge different sides of
    // one run.
    const std::string removed = ", removed " + std::to_string(run ? run->itemsRemoved : -1) + ", failed " +
                                std::to_string(run ? run->itemsFailed : -1);

    const bool entryGone = !E2EFixtures::exists(entries / std::string(shellLauncherEntry));
    const bool scriptCacheGone = !E2EFixtures::exists(home_ / std::string(shellScriptCache));
    // A file inside the shell's folder is looked at and not just the folder, which would also be
    // there if it had been emptied.
    const bool shellKept = E2EFixtures::exists(shell / "aliases");
    // Two sides are asked for together: the script's own cache must go while the shell's folder
    // stays. A run that removed too little would pass the second part alone.
    check("F03-E3",
          phase(AppModule::applications) == Phase::done && launcher && !shellOffered && entryGone &&
              scriptCacheGone && shellKept,
          "launcher of a bash script listed " + boolean(launcher.has_value()) + ", its files " +
              list(launcherFiles) + ", leftovers offered " + list(leftovers) +
              "; after the uninstall its entry gone " + boolean(entryGone) + ", its script's cache gone " +
              boolean(scriptCacheGone) + ", " + std::string(shellFolder) + " kept " + boolean(shellKept) +
              removed);

    const bool imageGone = !E2EFixtures::exists(home_ / std::string(appImagePath));
    // The data folder cannot go whole because it holds kept files. That the rest was removed shows
    // on data.bin.
    const bool dataGone = !E2EFixtures::exists(home_ / std::string(viewerDataFolder) / "data.bin");
    const bool keptStays = E2EFixtures::exists(kept);
    check("F03-H4",
          phase(AppModule::applications) == Phase::done && viewer && imageGone && dataGone && keptStays,
          "AppImage listed " + boolean(viewer.has_value()) + ", gone " + boolean(imageGone) +
              "; in its data folder the rest gone " + boolean(dataGone) +
              ", the file on the Ignore List kept " + boolean(keptStays) + removed);
    // The path on the list leads through the link, so the file's own place is put together from
    // the data folder and the file name. Looking there shows that the file itself survived.
    const fs::path keptThere = home_ / std::string(viewerDataFolder) / keptByLink.filename();
    const bool keptByLinkStays = E2EFixtures::exists(keptThere);
    check("F03-H5", phase(AppModule::applications) == Phase::done && viewer && dataGone && keptByLinkStays,
          "the file put on the Ignore List as " + keptByLink.string() + " kept at " + keptThere.string() +
              " " + boolean(keptByLinkStays) + removed);
    // Takes the rules back for the modules scanned afterwards, which share this store.
    ignoreList.reset();
}

// Builds a run that broke off halfway, starts a second store over the same file and compares five
// things: the log rows, the run's totals, its log file, the lists of the session and the journal.
// Each of the two stores lives in a block of its own, so the first is gone before the second
// opens.
void Harness::interruptedRunRecovered() {
    // Two starts of the program over one database file, as the program keeps its own: the first
    // scans and is killed in a Cleanup run, the next sets the run right. The file lies only in the
    // folders this run made for itself.
    const auto isolated = isolatedFolder();
    const fs::path folder = AppDatabase::folder().lexically_normal();
    // The slash at the end makes it a real parent: "/tmp/run" does not count as the parent of
    // "/tmp/run2". Otherwise the step ends here, before any database file is opened.
    if (!isolated || !folder.string().starts_with(isolated->lexically_normal().string() + "/")) {
        check("F10-E2", false, "no folder of this run's own for a database file: " + folder.string());
        return;
    }
    rebuildHome(home_);
    auto environment = AppEnvironment::system();
    // Replaces only the way the database is opened; everything else stays as the system gives it.
    // The lambda ignores its argument, so both stores open the file on disk.
    environment.openDatabase = [](bool) { return AppDatabase::onDisk(); };
    auto boot = [&](AppStore& store) {
        store.boot();
        // A start ends either with a database or with an error, and the wait takes both, so a
        // failed start is not waited out in full. The settle after it lets the work begun at the
        // start end before anything is read.
        wait(settleLimit, [&] { return store.db() != nullptr || store.bootError().has_value(); });
        settle();
    };

    // Three ticked rows with a part each: one that was removed, one that was being emptied, one
    // the run never got to. The copies outlive the first store and are compared with what the
    // second one finds.
    std::optional<Finding> removed, emptying, untouched;
    std::string runId, sessionId, killError;
    {
        AppStore killed(environment);
        boot(killed);
        killed.setSelection(AppModule::cleanup);
        killed.scan(AppModule::cleanup);
        // Asks the local store for its phase. waitForPhase would look at store_, which has nothing
        // to do with this scan.
        wait(60, [&] { return killed.run(AppModule::cleanup)->phase() == Phase::results; });
        const auto snap = killed.run(AppModule::cleanup)->snapshot();
        if (snap)
            for (const auto& finding : snap->findings) {
                // Rows that are not ticked would not have been part of a removal, so they cannot
                // take any of the three parts.
                if (!finding.selected)
                    continue;
                if (finding.displayName == fs::path(userLog).filename().string())
                    removed = finding;
                else if (finding.displayName == fixtureAppId)
                    emptying = finding;
                else if (finding.displayName == keptAppId)
                    untouched = finding;
            }
        if (auto db = killed.db(); db && snap && removed && emptying && untouched) {
            try {
                // Leaves on disk and in the database what a killed run leaves, from the session
                // and the first two rows. The third row is only asked for beforehand, as proof
                // that something was still to be done.
                runId = E2EWait::offThread([db, session = snap->session, removed, emptying] {
                    return leaveKilledRun(*db, session, *removed, *emptying);
                });
                sessionId = snap->session.id;
            } catch (const std::exception& error) {
                killError = error.what();
            }
        }
        // Lets the jobs of this store finish before the block ends and takes it down.
        settle();
    }
    // No id means that the scan, the rows or the planting failed. Past this point all three rows
    // are known to be set, and the code below uses them without a test.
    if (runId.empty()) {
        check("F10-E2", false,
              "no killed run left: ticked log " + boolean(removed.has_value()) + ", ticked cache folders " +
                  boolean(emptying.has_value()) + "/" + boolean(untouched.has_value()) + " " + killError);
        return;
    }

    // The next start.
    std::optional<CleanupRun> run;
    std::vector<CleanupLog> rows;
    std::vector<std::string> listed;
    std::vector<std::string> miscounted;
    {
        AppStore next(environment);
        // The repair belongs to the start itself, so no scan or clean follows here: what the
        // database says next is what starting the program made of it.
        boot(next);
        if (auto db = next.db()) {
            rows = logRows(db, runId);
            try {
                // The run and its session are read in one trip to the other thread and come back
                // as a pair. If either read throws, the run stays without a value and the check
                // fails on it.
                auto [stored, loaded] = E2EWait::offThread([db, runId, sessionId] {
                    auto row = db->read(
                        [&](Connection& connection) { return connection.fetchOne<CleanupRun>(runId); });
                    return std::pair(row, SessionSnapshot::load(*db, sessionId));
                });
                run = stored;
                if (loaded) {
                    for (const auto& finding : loaded->findings)
                        if (finding.category == Category::systemJunk)
                            listed.push_back(finding.displayName);
                    // Each group's figures are those of the findings it still lists.
                    for (const auto& group : loaded->groups) {
                        // The figures are added up again from the rows. A group that still says 3
                        // items when only 2 are listed is named in the check's detail.
                        int64_t count = 0, bytes = 0;
                        for (const auto& finding : loaded->findingsIn(group)) {
                            ++count;
                            bytes += finding.bytes;
                        }
                        if (group.itemCount != count || group.totalBytes != bytes)
                            miscounted.push_back(group.name);
                    }
                }
            } catch (const std::exception&) {
                run.reset();
            }
        }
        settle();
    }
    // The journal is named after the run, so the path can be put together from the id. It must be
    // gone once the run has been set right.
    const fs::path journal = folder / RunJournal::folderName / (runId + RunJournal::suffix);
    const bool journalGone = !E2EFixtures::exists(journal);
    // Gives the first row for this item's path, or null. The count of exactly two rows is tested
    // beside it, so a doubled row cannot hide behind the first.
    auto rowOf = [&](const Finding& finding) -> const CleanupLog* {
        for (const auto& row : rows)
            if (row.path == finding.path)
                return &row;
        return nullptr;
    };
    // The row the killed run had written in its journal, and one for the folder it was emptying.
    const CleanupLog* logged = rowOf(*removed);
    const CleanupLog* emptied = rowOf(*emptying);
    // What went is what the scan saw less what is left: the emptied folder's own block stays.
    int64_t leftOfEmptying = 0;
    try {
        // Measuring can throw, for example when the folder is gone altogether. The remainder then
        // stays 0 and everything the scan saw counts as gone.
        leftOfEmptying = DirectoryWalker::size(emptying->path).bytes;
    } catch (const std::exception&) {
    }
    // If the scan saw 12288 bytes and 4096 are left, 8192 went. With a removed log of 100 bytes
    // the run must then report 8292 bytes freed.
    const int64_t emptyingWent = emptying->bytes - leftOfEmptying;
    const bool rowsRight = rows.size() == 2 && logged && logged->ok &&
                           logged->action == CleanupLog::deleted && logged->bytes == removed->bytes &&
                           emptied && emptied->ok && emptied->action == CleanupLog::deleted &&
                           emptied->bytes == emptyingWent;
    // Interrupted is the right status even though both items ended well, since the run never got
    // to the third one. Both must be counted as removed and none as failed.
    const bool runRight = run && run->status == CleanupRun::Status::interrupted && run->itemsRemoved == 2 &&
                          run->itemsFailed == 0 && run->bytesFreed == removed->bytes + emptyingWent;
    // Its run-log file, as a run that ended has.
    const bool logWritten = run && run->logPath && E2EFixtures::exists(*run->logPath);
    auto isListed = [&](const Finding& finding) {
        return std::find(listed.begin(), listed.end(), finding.displayName) != listed.end();
    };
    // The emptied folder may still exist on disk but must not be listed, while the row never
    // reached must be. The groups have to agree with that as well.
    const bool listRight =
        !isListed(*removed) && !isListed(*emptying) && isListed(*untouched) && miscounted.empty();
    check("F10-E2", rowsRight && runRight && logWritten && listRight && journalGone,
          "after the next start: run " +
              (run ? std::string(rawValue(run->status)) + ", removed " + std::to_string(run->itemsRemoved) +
                         ", failed " + std::to_string(run->itemsFailed) + ", " +
                         std::to_string(run->bytesFreed) + " B freed"
                   : std::string("not found")) +
              " (" + std::to_string(removed->bytes + emptyingWent) + " B went); log file " +
              (run && run->logPath ? *run->logPath : std::string("nil")) + " exists: " + boolean(logWritten) +
              "; rows " + list(rowTexts(rows)) + "; junk listed " + list(listed) + ", groups miscounted " +
              list(miscounted) + "; journal gone " + boolean(journalGone));
}

// Starts with the Protection results that are already there, then goes on to definitions,
// exclusions, the rule reset, startup items and the monitors. Settings changed on the way are put
// back before the parts that follow could be affected.
void Harness::protectionExclusionsPerformanceMonitors() {
    // Protection: the test file is a selected hit, the agent a suspicious, unselected one.
    std::optional<Finding> eicar, agent, program;
    std::string agentSuffix = "/" + agentPath().filename().string();
    if (const auto* snap = snapshot(AppModule::protection))
        for (const auto& finding : snap->findings) {
            // The slash in front makes the match begin at a folder boundary, so a file whose name
            // merely ends in the same letters is not taken. The first match of each kind is kept.
            if (!eicar && finding.path.ends_with("/" + std::string(eicarPath)))
                eicar = finding;
            if (!program && finding.path.ends_with("/" + std::string(elfThreatFolder)))
                program = finding;
            if (!agent && finding.path.ends_with(agentSuffix))
                agent = finding;
        }
    auto signature = eicar ? meta(*eicar, "signature") : std::nullopt;
    auto programSignature = program ? meta(*program, "signature") : std::nullopt;
    auto reason = agent ? meta(*agent, "reason") : std::nullopt;
    // The two hits must be ticked and the agent must not: a signature is proof enough to preselect
    // a row, while a mere suspicion is left for the user to decide.
    check("F09-H1",
          phase(AppModule::protection) == Phase::results && eicar && eicar->selected && signature &&
              signature->find("EICAR") != std::string::npos && program && program->selected &&
              programSignature == std::string(elfThreatSignature) && agent && !agent->selected &&
              reason.value_or("").find("temporary") != std::string::npos,
          "phase " + phaseText(AppModule::protection) + ", hit " + signature.value_or("none") + " selected " +
              boolean(eicar && eicar->selected) + ", program hit " + programSignature.value_or("none") +
              " selected " + boolean(program && program->selected) +
              "; suspicious agent reason: " + reason.value_or("none"));
    store_.clean(AppModule::protection, {Category::malware});
    waitForPhase(AppModule::protection, Phase::done, 30);
    {
        bool eicarGone = !E2EFixtures::exists(home_ / std::string(eicarPath));
        bool programGone = !E2EFixtures::exists(home_ / std::string(elfThreatFolder));
        bool agentKept = E2EFixtures::exists(home_ / agentPath());
        auto lastRun = runOf(AppModule::protection).lastRun();
        // Two removals are expected, the test file and the program's whole folder. The agent was
        // never ticked, so it must survive a clean of its own category.
        check("F09-H2",
              phase(AppModule::protection) == Phase::done && eicarGone && programGone && agentKept &&
                  lastRun && lastRun->itemsRemoved == 2,
              "phase " + phaseText(AppModule::protection) + ", eicar gone " + boolean(eicarGone) +
                  ", program's folder gone " + boolean(programGone) + ", unselected agent kept " +
                  boolean(agentKept) + ", removed " + std::to_string(lastRun ? lastRun->itemsRemoved : -1));
    }
    store_.updateDefinitions(true);
    settle();
    {
        const auto& status = store_.definitionsStatus();
        const auto& error = store_.definitionsError();
        // Version and count must come from the feed of the run and no error may stand. The first
        // update already ran before the Protection scan, so this also covers an update over
        // existing definitions.
        check("F09-E1",
              status && status->count > 0 && status->version && *status->version == "mock" && !error,
              "definitions after update: " + std::to_string(status ? status->count : 0) +
                  " signatures, version " +
                  (status && status->version ? *status->version : std::string("nil")) + ", error " +
                  error.value_or("none"));
    }

    // Exclusions and the run log.
    store_.setExcluded(Category::trash, true);
    store_.startOver(AppModule::cleanup);
    rebuildHome(home_);
    store_.scan(AppModule::cleanup);
    waitForPhase(AppModule::cleanup, Phase::results, 60);
    // Both begin as false, so a scan without a snapshot fails. The junk test is needed beside the
    // other: an empty list has no Trash rows either and would otherwise pass.
    bool noTrash = false, junk = false;
    if (const auto* snap = snapshot(AppModule::cleanup)) {
        noTrash = std::none_of(snap->findings.begin(), snap->findings.end(),
                               [](const Finding& finding) { return finding.category == Category::trash; });
        junk = std::any_of(snap->findings.begin(), snap->findings.end(),
                           [](const Finding& finding) { return finding.category == Category::systemJunk; });
    }
    // Switched back before the check, which also asks that the setting is really off again. An
    // exclusion left on would hide Trash rows from every later scan of this store.
    store_.setExcluded(Category::trash, false);
    check("F10-H1", noTrash && junk && !store_.excludedCategories().contains(Category::trash),
          "trash excluded \u2192 no trash rows: " + boolean(noTrash) +
              ", junk still there: " + boolean(junk));
    store_.clean(AppModule::cleanup, {Category::systemJunk});
    waitForPhase(AppModule::cleanup, Phase::done, 60);
    {
        auto lastRun = runOf(AppModule::cleanup).lastRun();
        std::optional<std::string> logPath = lastRun ? lastRun->logPath : std::nullopt;
        bool logExists = logPath && E2EFixtures::exists(*logPath);
        std::vector<std::string> parts;
        for (const auto& part : runOf(AppModule::cleanup).breakdown())
            parts.push_back(part.label + ":" + std::to_string(part.items));
        // The log file is looked for on disk and not just in the run's record, and the breakdown
        // must have at least one part.
        check("F10-H2", logExists && !parts.empty(),
              "log file " + logPath.value_or("nil") + " exists: " + boolean(logExists) + "; breakdown " +
                  list(parts));
    }
    if (auto db = database()) {
        // The Ignore List's own Reset, as the settings window's button calls it.
        {
            // A model of its own, connected before it gets the store. It waits for load 1 first,
            // so that load 2 can only come after the reset and the rules are not counted too
            // early.
            IgnoreRuleModel rules;
            int loads = 0;
            QObject::connect(&rules, &DatabaseListModel::loaded, [&loads] { ++loads; });
            rules.setStore(&store_);
            E2EWait::until(
                settleLimit, &rules, &DatabaseListModel::loaded, [&] { return loads >= 1; }, 20);
            rules.reset();
            E2EWait::until(
                settleLimit, &rules, &DatabaseListModel::loaded, [&] { return loads >= 2; }, 20);
        }
        // Returns -1 when the read fails or gives nothing. That matches neither the 0 custom rules
        // nor the 2 or more default ones, so a failed read cannot pass for a clean reset.
        auto countRules = [&](int isDefault) -> int64_t {
            try {
                return E2EWait::offThread([db, isDefault] {
                    return db->read([&](Connection& connection) {
                        return connection
                            .scalar<int64_t>("SELECT COUNT(*) FROM ignore_rule WHERE is_default = ?",
                                             isDefault)
                            .value_or(-1);
                    });
                });
            } catch (const std::exception&) {
                return -1;
            }
        };
        int64_t custom = countRules(0);
        int64_t defaults = countRules(1);
        // The defaults are counted too, because a reset that emptied the whole table would also
        // leave no custom rules.
        check("F10-E1", custom == 0 && defaults >= 2,
              "after Reset: " + std::to_string(custom) + " custom rules, " + std::to_string(defaults) +
                  " default rules kept");
    }

    // Performance: the startup items of the home, and the tasks this machine offers.
    writeStartup(home_);
    // A list of tasks never has -1 entries, so if the count below cannot be made, F06-E1 fails.
    int64_t offeredTasks = -1;
    try {
        auto db = store_.db();
        // Which tasks are listed depends on the machine, so the expected number is worked out from
        // the same places the scanner uses and is not written down here.
        const auto offer = PerformanceScanner::Places::system(home_.string()).tasks;
        offeredTasks = db ? E2EWait::offThread([db, offer] {
            return db->read([&](Connection& connection) {
                int64_t listed = 0;
                for (const auto& key : connection.column<std::string>("SELECT key FROM maintenance_task"))
                    listed += offer.offer(key).listed ? 1 : 0;
                return listed;
            });
        })
                          : -1;
    } catch (const std::exception&) {
    }
    store_.setSelection(AppModule::performance);
    store_.scan(AppModule::performance);
    waitForPhase(AppModule::performance, Phase::results, 60);
    {
        const auto* snap = snapshot(AppModule::performance);
        std::vector<Finding> tasks;
        std::vector<std::string> groupNames;
        // Begins as true only when there is a snapshot, and a single unlocked background item
        // turns it false.
        bool backgroundLocked = snap != nullptr;
        // Each entry of the home reads as turned on or off as the desktop would start it.
        std::vector<std::string> misread;
        int turnedOffSeen = 0;
        if (snap) {
            for (const auto& finding : snap->findings) {
                const bool turnedOff =
                    std::any_of(std::begin(turnedOffEntryPaths), std::end(turnedOffEntryPaths),
                                [&](std::string_view path) {
                                    return finding.path == (home_ / std::string(path)).string();
                                });
                const bool startsAtLogin = finding.path == (home_ / std::string(startupEntryPath)).string();
                if (turnedOff || startsAtLogin) {
                    turnedOffSeen += turnedOff ? 1 : 0;
                    auto disabled = finding.metaValue("disabled");
                    // A value that is absent or no boolean counts as misread, like one that says
                    // the opposite. An entry that starts at login must say false, a turned-off one
                    // must say true.
                    if (!disabled || !disabled->is_boolean() || disabled->get<bool>() != turnedOff)
                        misread.push_back(finding.displayName);
                }
                if (finding.category == Category::maintenanceTask)
                    tasks.push_back(finding);
                if (finding.category == Category::backgroundItem && !finding.locked)
                    backgroundLocked = false;
            }
            for (const auto& group : snap->groups)
                groupNames.push_back(group.name);
        }
        bool locksFollow = std::all_of(tasks.begin(), tasks.end(), [](const Finding& task) {
            std::string_view key = task.path;
            if (key.starts_with("task://"))
                key.remove_prefix(7);
            return task.locked == !PerformanceService::localTaskKeys().contains(std::string(key));
        });
        // The number seen is compared with the number planted, because an entry that is not listed
        // at all would not show up among the misread ones.
        const int turnedOffWritten = static_cast<int>(std::size(turnedOffEntryPaths));
        check("F06-H1",
              phase(AppModule::performance) == Phase::results && snap &&
                  groupNames ==
                      std::vector<std::string>{"Login Items", "Background Items", "Maintenance Tasks"} &&
                  turnedOffSeen == turnedOffWritten && misread.empty(),
              "groups " + list(groupNames) + ", turned-off entries listed " + std::to_string(turnedOffSeen) +
                  "/" + std::to_string(turnedOffWritten) + ", on/off misread " + list(misread));
        check("F06-E1",
              static_cast<int64_t>(tasks.size()) == offeredTasks && locksFollow && snap && backgroundLocked,
              "tasks " + std::to_string(tasks.size()) + ", locks follow needs_helper: " +
                  boolean(locksFollow) + ", background items locked: " + boolean(backgroundLocked));
    }
    // Read before the call, as the check is about starting with nothing to run: the phase must
    // still be results afterwards and no error may have been set.
    int available = store_.cocktailAvailable();
    store_.runCocktail();
    settle();
    check("F06-E2",
          available == 0 && phase(AppModule::performance) == Phase::results &&
              !runOf(AppModule::performance).error(),
          "cocktail available " + std::to_string(available) + ", phase " + phaseText(AppModule::performance));

    // Monitors.
    MonitorStore* monitors = store_.monitors();
    if (monitors) {
        // The callback holds a pointer to this harness, so the monitors must be stopped before it
        // goes away, which the end of this method does.
        monitors->start([this] { return MonitorStore::AppFacts{store_.lastOmnisweepAt()}; });
        // Two samples are asked for, since one would not show that the readings go on. After 12
        // seconds the check judges whatever has come in.
        wait(12, [&] { return monitors->history().size() >= 2; });
    }
    {
        size_t samples = monitors ? monitors->history().size() : 0;
        std::optional<MonitorReading> reading = monitors ? monitors->reading() : std::nullopt;
        // A reading without the value gives 0, which the check refuses, so an absent figure and a
        // zero one fail alike.
        int64_t ram = reading && reading->ramTotal ? *reading->ramTotal : 0;
        int64_t disk = reading && reading->diskTotal ? *reading->diskTotal : 0;
        std::string score = monitors ? monitors->healthScore().toStdString() : std::string("unknown");
        check("F07-H1", samples >= 2 && reading && ram > 0 && disk > 0 && score != "unknown",
              "samples " + std::to_string(samples) + ", ram " + Format::bytes(ram) + ", disk " +
                  Format::bytes(disk) + ", health " + score);
    }
    if (monitors)
        monitors->stop();
}

} // namespace

// The harness lives for this one call, so its snapshot and observations end with it and a second
// call begins with an empty list of results.
int execute(AppStore& store, const std::filesystem::path& directory) {
    return Harness(store, directory).execute();
}

void start(AppStore& store, const std::filesystem::path& directory) {
    // Waits for the event loop to start, because telling the application to exit has no effect
    // before that. The store is the context, so nothing runs once it is gone, and the directory is
    // copied, as the caller's may have ended by then.
    QTimer::singleShot(0, &store, [&store, directory] { run(store, directory); });
}

void run(AppStore& store, const std::filesystem::path& directory) {
    // Ends the application's event loop with the run's outcome as its status, after the report and
    // the console lines have been written.
    QCoreApplication::exit(execute(store, directory));
}

} // namespace kestrova::app::E2EMode
