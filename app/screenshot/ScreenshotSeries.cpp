/*
 * Leads the store through a fixed sequence of modules and phases and takes a picture at each stop.
 * run() makes two real scans, the one-scan and the disk map; the review screens show the
 * one-scan's session and snapshot, handed on by adopt(), and the running and done screens show
 * figures staged by the helpers at the top. Each picture goes through render(), which saves it and
 * logs the outcome; shot() adds the settling pause before it. The one-scan has to come first,
 * because the later stops draw on its results.
 */
#include "screenshot/ScreenshotSeries.h"

#include "e2e/E2EFixtures.h"
#include "e2e/E2EWait.h"
#include "screenshot/ScreenshotReport.h"
#include "state/AppStore.h"
#include "state/ModuleRun.h"
#include "state/UpdaterStore.h"

#include "removal/CleanProgressEvent.h"
#include "files/SafetyRules.h"
#include "models/CleanupRun.h"

#include <QUrl>

#include <array>

namespace kestrova::app::ScreenshotMode {
namespace {

using design::AppModule;
using Phase = ModuleRun::Phase;
using Category = FindingCategory;

// The modules whose review is staged from the one-scan's results, with the category their
// finding manager opens on and the base of their images' names.
struct Review {
    AppModule module;
    Category category;
    const char* name;
};
constexpr std::array<Review, 4> reviews{{
    {AppModule::cleanup, Category::systemJunk, "S10-cleanup"},
    {AppModule::performance, Category::loginItem, "S17-performance"},
    {AppModule::applications, Category::app, "S20-applications"},
    {AppModule::heapwise, Category::largeOld, "S24-clutter"},
}};

// The staged removal: a run that freed a little over 4 GB, with two items skipped.
CleanupRun stagedRemoval(const std::optional<ScanSession>& session) {
    const std::array categories{Category::systemJunk, Category::trash};
    // The id falls back to "x" when the scan left no session, so the done screens can still be
    // staged.
    CleanupRun run(session ? session->id : std::string("x"), categories, CleanupRun::Action::clean,
                   CleanupRun::Policy::trash);
    run.status = CleanupRun::Status::partial;
    run.bytesFreed = 4'321'000'000;
    run.itemsRemoved = 38;
    // Matches the two rows of stagedLeftItems(), which run() sets next to this removal.
    run.itemsSkipped = 2;
    return run;
}

// The staged uninstall, under the delete policy: its applications went to the Trash all the same,
// as its one line says.
CleanupRun stagedUninstall(const std::optional<ScanSession>& session) {
    const std::array categories{Category::app, Category::leftover};
    CleanupRun run(session ? session->id : std::string("x"), categories, CleanupRun::Action::clean,
                   CleanupRun::Policy::delete_);
    run.status = CleanupRun::Status::done;
    // The same bytes and item count as in stagedUninstallPart(); change them together, or the
    // breakdown no longer adds up to the run's total.
    run.bytesFreed = 328'000;
    run.itemsRemoved = 10;
    return run;
}

RunPart stagedUninstallPart() {
    RunPart part{std::string(applicationsPartLabel), 10, 328'000};
    part.toTrash = true;
    return part;
}

// The two items the staged removal left, each with why.
std::vector<LeftItem> stagedLeftItems() {
    const std::filesystem::path home(SafetyRules::home());
    return {{(home / ".cache/thumbnails").string(), "skipped", "changed since scan"},
            {"/var/log/syslog", "skipped", "protected path"}};
}

// A removal under way, a third of the way through the fixture application's cache.
CleanProgressEvent stagedProgress() {
    return {(std::filesystem::path(SafetyRules::home()) / E2EFixtures::cacheFolder(E2EFixtures::fixtureAppId))
                .string(),
            1'234'567'890, 12, 40};
}

// What the running view lists as finished before the staged event: the last items the removal
// handled, taken from the scan's own findings so the paths are this home's, then the event itself.
std::vector<CleanProgressEvent> stagedProgressLog(const SessionSnapshot* snapshot) {
    const CleanProgressEvent last = stagedProgress();
    std::vector<std::string> paths;
    // One place under progressLogLimit is kept free for the staged event itself, and a finding
    // with that event's path is passed over so that it is not listed twice.
    if (snapshot)
        for (const auto& finding : snapshot->findings)
            if (paths.size() + 1 < ModuleRun::progressLogLimit && !finding.path.empty() && finding.path != last.path)
                paths.push_back(finding.path);
    std::vector<CleanProgressEvent> log;
    // Counts backwards from the staged event so that the log ends on it. With three paths, done
    // starts at 12 - 3 = 9 and the entries carry 9, 10 and 11 of 40, followed by the event's 12.
    // Bytes grow in proportion: the first entry has 1'234'567'890 * 9 / 12 = 925'925'917. Up to
    // twelve paths keep the count from falling below zero.
    int64_t done = last.done - static_cast<int64_t>(paths.size());
    for (const auto& path : paths) {
        log.push_back({path, last.bytesFreed * done / last.done, done, last.total});
        ++done;
    }
    log.push_back(last);
    return log;
}

std::string phaseText(const ModuleRun& run) {
    return ModuleRun::phaseName(run.phase()).toStdString();
}

} // namespace

// The names stand in the order in which run() takes the pictures, 5 + 4 * 3 + 13 = 30 of them.
// run() does not read this list, so a picture added, renamed or moved there has to be changed here
// as well.
const std::vector<std::string>& imageNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list{"S04-omnisweep-start", "S05-omnisweep-scanning",
                                      "S06-omnisweep-results", "S07-omnisweep-running", "S08-omnisweep-done"};
        for (const auto& review : reviews)
            for (const char* suffix : {"-start", "-summary", "-manager"})
                list.push_back(std::string(review.name) + suffix);
        for (const char* name :
             {"S11b-cleanup-manager-trash", "S12-cleanup-done", "S21b-applications-leftovers",
              "S22-applications-done", "S18b-performance-tasks", "S25b-clutter-duplicates",
              "S26-orbiscope-start", "S27-orbiscope-map", "S33-menu-popover", "S29-mytools", "S31-myactivity",
              "S13-protection-start", "S14-protection-summary"})
            list.emplace_back(name);
        return list;
    }();
    return names;
}

// The store and the camera are held by reference and must outlive the series.
ScreenshotSeries::ScreenshotSeries(AppStore& store, ScreenshotCamera& camera, std::filesystem::path directory,
                                   ScreenshotTimings timings)
    : store_(store), camera_(camera), directory_(std::move(directory)), timings_(timings) {}

ModuleRun& ScreenshotSeries::runOf(AppModule module) {
    return *store_.run(module);
}

void ScreenshotSeries::select(AppModule module) {
    store_.setSelection(module);
}

void ScreenshotSeries::shot(const std::string& name) {
    // A settle time of zero skips the pause altogether.
    if (timings_.settle > 0)
        E2EWait::pause(timings_.settle);
    render(camera_.rootView(), name);
}

void ScreenshotSeries::render(const QImage& image, const std::string& name) {
    // A picture that could not be written counts as failed: the report must not claim an image
    // that is not there.
    const auto path = directory_ / (name + ".png");
    const bool ok = !image.isNull() && image.save(QString::fromStdString(path.string()), "PNG");
    log_.push_back(imageLine(name, ok));
}

// Puts a module on its results screen without a scan of its own, by giving it the one-scan's
// session and snapshot. Before run() has set sourceTaken_ there is nothing to hand on, and both
// are cleared instead. The category has no bearing on the phase set here; it is what the finding
// manager opens on once the caller moves the run to the manager phase.
void ScreenshotSeries::adopt(AppModule module, Category category) {
    ModuleRun& target = runOf(module);
    if (sourceTaken_) {
        const ModuleRun& source = runOf(AppModule::omnisweep);
        target.setSession(source.session());
        target.setSnapshot(source.snapshot());
    } else {
        target.setSession(std::nullopt);
        target.setSnapshot(nullptr);
    }
    target.setPhase(Phase::results);
    target.setManagerCategory(category);
}

void ScreenshotSeries::scanAndWait(AppModule module) {
    // Seconds to whole milliseconds: 0.25 becomes 250, and anything under 0.001 becomes 0.
    const int poll = static_cast<int>(timings_.scanPoll * 1000);
    if (E2EWait::until(
            timings_.scanLimit, [&] { return runOf(module).phase() != Phase::scanning; }, poll))
        return;
    // A scan that does not end would hold the run for ever: put it on record, stop it so it cannot
    // overwrite the staged state later, and go on.
    log_.push_back(waitFailedLine(design::AppModules::rawValue(module), timings_.scanLimit));
    store_.cancelScan(module);
}

std::vector<std::string> ScreenshotSeries::run() {
    // The log belongs to the object, so it is emptied in case run() is called again.
    log_.clear();

    select(AppModule::omnisweep);
    shot("S04-omnisweep-start");
    store_.scan(AppModule::omnisweep);
    // Taken with render() and not shot(): the scan has just been started, and a settling pause
    // could let a short one end before the picture.
    render(camera_.rootView(), "S05-omnisweep-scanning");
    scanAndWait(AppModule::omnisweep);
    {
        ModuleRun& omnisweep = runOf(AppModule::omnisweep);
        log_.push_back(scanLine(omnisweep.snapshot().get(), phaseText(omnisweep)));
    }
    shot("S06-omnisweep-results");

    // Set only after the wait, so adopt() hands on a finished scan, or whatever the run holds when
    // the wait ran out.
    sourceTaken_ = true;
    ModuleRun& source = runOf(AppModule::omnisweep);
    // No removal is started. The running and done screens are posed by setting the run's fields,
    // so the findings stay on disk.
    source.setPhase(Phase::running);
    source.setProgressLog(stagedProgressLog(source.snapshot().get()));
    source.setCleanProgress(stagedProgress());
    shot("S07-omnisweep-running");

    // Kept in a variable because the cleanup module's done screen shows the same removal further
    // down.
    const CleanupRun removal = stagedRemoval(runOf(AppModule::omnisweep).session());
    runOf(AppModule::omnisweep).setLeftItems(stagedLeftItems());
    runOf(AppModule::omnisweep).setLastRun(removal);
    runOf(AppModule::omnisweep).setPhase(Phase::done);
    shot("S08-omnisweep-done");

    for (const auto& review : reviews) {
        select(review.module);
        // Each module passes through three phases: idle for the start picture, results for the
        // summary, manager for the list. adopt() sets the phase to results, so it has to come
        // before the switch to manager.
        runOf(review.module).setPhase(Phase::idle);
        shot(std::string(review.name) + "-start");
        adopt(review.module, review.category);
        shot(std::string(review.name) + "-summary");
        runOf(review.module).setPhase(Phase::manager);
        shot(std::string(review.name) + "-manager");
    }

    select(AppModule::cleanup);
    // The module is still in the manager phase from the loop above, so a change of category is
    // enough.
    runOf(AppModule::cleanup).setManagerCategory(Category::trash);
    shot("S11b-cleanup-manager-trash");
    runOf(AppModule::cleanup).setLeftItems(stagedLeftItems());
    runOf(AppModule::cleanup).setLastRun(removal);
    runOf(AppModule::cleanup).setPhase(Phase::done);
    shot("S12-cleanup-done");

    const std::array managers{
        std::tuple{AppModule::applications, Category::leftover, "S21b-applications-leftovers"},
        std::tuple{AppModule::performance, Category::maintenanceTask, "S18b-performance-tasks"},
        std::tuple{AppModule::heapwise, Category::duplicate, "S25b-clutter-duplicates"},
    };
    for (const auto& [module, category, name] : managers) {
        select(module);
        runOf(module).setManagerCategory(category);
        runOf(module).setPhase(Phase::manager);
        shot(name);
        // Only the applications module goes on to a done picture. It is taken inside the loop,
        // while that module is still selected.
        if (module != AppModule::applications)
            continue;
        // The staged uninstall skipped nothing, so the list of left items is emptied to agree with
        // it.
        runOf(module).setLeftItems({});
        runOf(module).setBreakdown({stagedUninstallPart()});
        runOf(module).setLastRun(stagedUninstall(runOf(module).session()));
        runOf(module).setPhase(Phase::done);
        shot("S22-applications-done");
    }

    const auto code = std::filesystem::path(SafetyRules::home()) / "Desktop/code";
    // Set before the module is selected and scanned, so that both the start picture and the scan
    // use the planted clutter folder.
    store_.setOrbiscopeLocation(QUrl::fromLocalFile(QString::fromStdString(code.string())));
    select(AppModule::orbiscope);
    shot("S26-orbiscope-start");
    store_.scan(AppModule::orbiscope);
    scanAndWait(AppModule::orbiscope);
    E2EWait::pause(timings_.afterDiskMap);
    {
        ModuleRun& orbiscope = runOf(AppModule::orbiscope);
        // Logged even when the scan was given up; the phase in the line then shows where it stood.
        log_.push_back(diskMapLine(orbiscope.spaceTotal(),
                                   store_.orbiscopeLocation().toLocalFile().toStdString(),
                                   phaseText(orbiscope)));
    }
    shot("S27-orbiscope-map");

    store_.startMonitorLoop();
    // Gives the monitor loop time to gather readings before the popover is drawn.
    E2EWait::pause(timings_.monitor);
    render(camera_.popover(), "S33-menu-popover");

    select(AppModule::myTools);
    shot("S29-mytools");
    select(AppModule::myActivity);
    E2EWait::pause(timings_.activity);
    shot("S31-myactivity");

    select(AppModule::protection);
    runOf(AppModule::protection).setPhase(Phase::idle);
    shot("S13-protection-start");
    // Protection has no scan of its own in this series either; its summary shows what the one-scan
    // found.
    adopt(AppModule::protection, Category::malware);
    shot("S14-protection-summary");

    log_.push_back(
        statusLine(store_.helperStatusName().toStdString(), UpdaterStore::shared().hasController()));
    return log_;
}

} // namespace kestrova::app::ScreenshotMode
